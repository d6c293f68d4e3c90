#pragma once

#include "core/firmware/fw_repo.h"
#include "qorzen/bootloader/bootloader.h"

#include <memory>

namespace qor::core {

// A core firmware package as the library's updater asks for it. It refers to
// the package, which must outlive it, unless `keep` shares the package's
// ownership with it.
class qorzen_repo_adapter : public qorzen::Bootloader::FWRepo {
public:
    explicit qorzen_repo_adapter(fw_repo const& package,
                                 std::shared_ptr<fw_repo const> keep = nullptr);

    std::optional<std::vector<std::uint8_t>> getImage(std::string const& image_name) const override;
    std::optional<Version> getChipVersion(std::string const& image_name) const override;
    Version getPackageVersion() const override;

private:
    std::shared_ptr<fw_repo const> keep;
    fw_repo const& package;
};

} // namespace qor::core
