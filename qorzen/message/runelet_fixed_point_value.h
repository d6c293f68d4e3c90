#pragma once

#include <cstdint>

namespace qorzen {

// The device script engine's fixed-point number: a signed 64-bit value with 32
// fractional bits, sent as its 8 bytes little-endian.
struct RuneletFixedPointValue {
    int64_t raw = 0;

    static constexpr RuneletFixedPointValue FromInteger(int32_t n) {
        return {static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(n)) << 32)};
    }
};

} // namespace qorzen
