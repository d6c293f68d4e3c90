#pragma once

#include "qorzen/bootloader/firmware_source_version.h"
#include "qorzen/message/version_message.h"

#include <cstdint>
#include <string>

namespace qor::core {

enum class fw_build_type : std::uint8_t { release = 0, beta = 1 };

// A firmware version; the build type takes no part in comparisons.
struct fw_version {
    // How many numbers `to_string` prints: 0 major only ... 3 all four.
    enum display_level : int { level_major = 0, level_minor = 1, level_patch = 2, level_build = 3 };

    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t patch = 0;
    std::uint8_t build = 0;
    fw_build_type type = fw_build_type::release;

    // "1.2", "1.2.3.4" or "1.2.3.4 (beta)"; false for any other count of parts.
    bool load(std::string const& text);

    bool operator<(fw_version const& other) const { return key() < other.key(); }
    bool operator>(fw_version const& other) const { return key() > other.key(); }
    bool operator==(fw_version const& other) const { return key() == other.key(); }
    bool operator!=(fw_version const& other) const { return key() != other.key(); }

    std::string to_string(int level) const;
    std::string to_string() const { return to_string(level_build); }

    // The device library's forms: a chip's major and minor, a package's four numbers.
    qorzen::DeviceAppVersion to_device_app_version() const { return {major, minor}; }
    qorzen::Bootloader::FirmwareSourceVersion to_source_version() const {
        return {major, minor, patch, build};
    }

private:
    std::uint32_t key() const {
        return (std::uint32_t{major} << 24) | (std::uint32_t{minor} << 16) |
               (std::uint32_t{patch} << 8) | build;
    }
};

} // namespace qor::core
