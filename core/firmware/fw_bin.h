#pragma once

#include "core/firmware/fw_repo.h"
#include "core/fw_version.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorzen::Bootloader {
class FWBin;
}

namespace qor::core {

// The FW.bin bundle the program is locked to. Held by a shared pointer, so
// that every device's recovery adapter can share its ownership.
class fw_bin : public fw_repo, public std::enable_shared_from_this<fw_bin> {
public:
    fw_bin();
    ~fw_bin() override;
    fw_bin(fw_bin const&) = delete;
    fw_bin& operator=(fw_bin const&) = delete;

    // False when the bundle cannot be read; the version then stays 0.0.0.0.
    bool load(std::string const& path);

    bool get_fw(std::string const& image_name, std::vector<std::uint8_t>& image) const override;
    // The chip's major and minor; patch and build 0, the build type kept.
    bool get_chip_version(std::string const& image_name, fw_version& version) const override;
    fw_version const& get_version() const override { return version_; }

private:
    std::unique_ptr<qorzen::Bootloader::FWBin> bin_;
    fw_version version_;
};

} // namespace qor::core
