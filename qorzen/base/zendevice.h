#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qorzen {

class Device;

// The device's plain record, byte-packed for flat interfaces.
#pragma pack(push, 1)
struct zendevice_t {
    Device* device = nullptr;
    int32_t handle = 0;
    uint32_t type = 0;
    char serial[7] = {}; // six serial characters and a NUL

    // Serial texts can be longer than the record holds (decimal serials
    // from 1000000 up): keep the first six characters, always terminated.
    void setSerial(std::string_view text) {
        std::memset(serial, 0, sizeof(serial));
        std::memcpy(serial, text.data(), std::min(text.size(), sizeof(serial) - 1));
    }
    // Never reads past the record, even when it is not terminated.
    std::string_view getSerial() const { return {serial, strnlen(serial, sizeof(serial))}; }
};
#pragma pack(pop)

} // namespace qorzen
