#pragma once

#include "core/firmware/fw_repo.h"
#include "qorzen/bootloader/bootloader.h"

#include <memory>

// A core firmware package as the library's updater asks for it. It refers to
// the package, which must outlive it, unless `keep` shares the package's
// ownership with it (the recovery firmware a library device keeps across
// rediscoveries).
class qorzen_repo : public qorzen::Bootloader::FWRepo {
public:
    explicit qorzen_repo(qor::core::fw_repo const& package,
                         std::shared_ptr<qor::core::fw_repo const> keep = nullptr);

    bool getFW(std::string const& image_name, std::vector<std::uint8_t>& image) const override;
    std::optional<qorzen::DeviceAppVersion>
    getChipVersion(std::string const& image_name) const override;
    // Refreshed from the package on every call.
    qorzen::Bootloader::FirmwareSourceVersion const& getVersion() const override;

private:
    qor::core::fw_repo const* package;
    mutable qorzen::Bootloader::FirmwareSourceVersion version;
    std::shared_ptr<qor::core::fw_repo const> keep;
};
