/*
 * Computes a table-driven CRC-32 forwards and undoes it from the last byte to the first, with both
 * tables built at compile time.
 */
#include "qorzen/protocol/crc32.h"

#include <array>

namespace qorzen {

namespace {

struct Tables {
    std::array<uint32_t, 256> forward{};
    // Index of the forward entry with a given top byte; those bytes are all distinct.
    std::array<uint8_t, 256> byTopByte{};

    constexpr Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            forward[i] = c;
            byTopByte[c >> 24] = static_cast<uint8_t>(i);
        }
    }
};

constexpr Tables tables;

} // namespace

uint32_t crc32(uint32_t crc, const uint8_t* data, uint32_t length) {
    // Undoes the inversion of the previous return, so chunks chain; length 0 returns crc
    // unchanged.
    uint32_t v = ~crc;
    for (uint32_t i = 0; i < length; ++i)
        v = (v >> 8) ^ tables.forward[(v ^ data[i]) & 0xFF];
    return ~v;
}

uint32_t revcrc32(uint32_t crc, const uint8_t* data, uint32_t length) {
    uint32_t v = ~crc;
    for (uint32_t i = length; i-- > 0;) {
        // The forward step shifts a zero into the top byte before the XOR, so that byte comes from
        // the table entry alone and identifies t.
        const uint8_t t = tables.byTopByte[v >> 24];
        v = ((v ^ tables.forward[t]) << 8) | static_cast<uint8_t>(t ^ data[i]);
    }
    return ~v;
}

} // namespace qorzen
