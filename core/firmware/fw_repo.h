#pragma once

#include "core/fw_version.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorzen::Bootloader {
class FWRepo;
}

namespace qor::core {

// A firmware package of the core layer: one image per chip, by image name.
class fw_repo {
public:
    virtual ~fw_repo() = default;
    // False when the package has no image of that name.
    virtual bool get_fw(std::string const& image_name, std::vector<std::uint8_t>& image) const = 0;
    // False, `version` untouched, when the package has no image of that name.
    virtual bool get_chip_version(std::string const& image_name, fw_version& version) const = 0;
    virtual fw_version const& get_version() const = 0;

    // The package as the device library's updater asks for it; refers to
    // this package, which must outlive it.
    std::unique_ptr<qorzen::Bootloader::FWRepo> to_qorzen_repo() const;
};

// Packages read from the local firmware store and the locked FW.bin bundle.
class fw_extract;
class fw_bin;

} // namespace qor::core
