/*
 * Wraps the device library's bundle reader as a core package: load copies its version into the
 * core type, and lookups by image name go to the reader.
 */
#include "core/firmware/fw_bin.h"

#include "qorzen/bootloader/fw_bin.h"

namespace qor::core {

fw_bin::fw_bin() : bin_(std::make_unique<qorzen::Bootloader::FWBin>()) {}

// Defined here, where FWBin is complete: the header only declares it, and unique_ptr must see the
// whole type to delete it.
fw_bin::~fw_bin() = default;

bool fw_bin::load(std::string const& path) {
    if (!bin_->load(path)) {
        return false;
    }
    auto const& loaded = bin_->getVersion();
    version_.major = loaded.major;
    version_.minor = loaded.minor;
    version_.patch = loaded.patch;
    version_.build = loaded.build;
    return true;
}

bool fw_bin::get_fw(std::string const& image_name, std::vector<std::uint8_t>& image) const {
    return bin_->getFW(image_name, image);
}

bool fw_bin::get_chip_version(std::string const& image_name, fw_version& version) const {
    auto const chip = bin_->getChipVersion(image_name);
    if (!chip) {
        return false;
    }
    version.major = chip->major;
    version.minor = chip->minor;
    version.patch = 0;
    version.build = 0;
    return true;
}

} // namespace qor::core
