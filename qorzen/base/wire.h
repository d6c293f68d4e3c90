/*
 * Builds and splits integers byte by byte with shifts, so the result depends on neither the host's
 * byte order nor alignment. The put functions append to the vector, while the set functions
 * overwrite bytes that must already exist.
 */
#pragma once

// Little-endian field access for the codecs. Callers check the length first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qorzen::wire {

using Bytes = std::span<const uint8_t>;

inline uint16_t u16(Bytes b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened before the shift, because a byte of 0x80 or more does not fit a signed int
// when shifted by 24.
inline uint32_t u32(Bytes b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}
inline uint64_t u64(Bytes b, size_t at) {
    return uint64_t(u32(b, at)) | (uint64_t(u32(b, at + 4)) << 32);
}
// The 60-bit device tick count of a receive record's bytes 16-23.
inline uint64_t ticks60(Bytes b) {
    // Needs at least 24 bytes; the mask clears the top four bits of byte 23.
    return u64(b, 16) & 0x0FFF'FFFF'FFFF'FFFFull;
}
inline bool bit(Bytes b, size_t at, unsigned n) {
    return (b[at] >> n) & 1;
}

inline void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// High byte first, unlike the other writers here: 0x1234 is appended as 12 34.
inline void putU16BE(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void setU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void setU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace qorzen::wire
