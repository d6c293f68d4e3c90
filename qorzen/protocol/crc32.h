#pragma once

#include <cstdint>

namespace qorzen {

// Reflected IEEE 802.3 CRC-32 with a running value: crc32(0, data, n) is the
// standard checksum and feeding a result back in continues it.
uint32_t crc32(uint32_t crc, const uint8_t* data, uint32_t length);

// Runs crc32 backwards over the same bytes: revcrc32(crc32(s, d, n), d, n) == s.
uint32_t revcrc32(uint32_t crc, const uint8_t* data, uint32_t length);

} // namespace qorzen
