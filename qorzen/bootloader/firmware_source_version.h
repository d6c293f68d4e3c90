#pragma once

#include <cstdint>
#include <string>

namespace qorzen::Bootloader {

// The version of a whole firmware package, as the updater sees it.
struct FirmwareSourceVersion {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint8_t build = 0;

    // Exactly four dot-separated runs of digits ("1.2.3.4"); false, the
    // version untouched, for any other text. A number above 255 is logged and
    // stored as 0.
    bool load(const std::string& text);

    friend bool operator==(const FirmwareSourceVersion&, const FirmwareSourceVersion&) = default;
};

} // namespace qorzen::Bootloader
