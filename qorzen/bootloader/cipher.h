#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qorzen::Bootloader {

using Key128 = std::array<uint32_t, 4>;

// The handshake's block cipher works on 64-bit blocks held as two 32-bit
// halves, with the XTEA round function: each half-round adds to one half
// ((other << 4) ^ (other >> 5)) + other, XORed with a running sum plus the
// key word the sum selects.
struct CipherSchedule {
    // XTEA's own schedule runs 32 cycles; a key file may ask up to eight
    // times that, no more, so a block never costs billions of cycles.
    static constexpr uint32_t MaxCycles = 256;

    uint32_t cycles = 32;
    uint32_t delta = 0x9E3779B9;
    uint32_t startSum = 0;
};

class Cipher {
public:
    static void Encipher(uint32_t block[2], const Key128& key, const CipherSchedule& schedule);
    static void Decipher(uint32_t block[2], const Key128& key, const CipherSchedule& schedule);

    // One cycle whose sum-plus-key terms are given words instead.
    static void EncipherWithTerms(uint32_t block[2], uint32_t firstTerm, uint32_t secondTerm);
    static void DecipherWithTerms(uint32_t block[2], uint32_t firstTerm, uint32_t secondTerm);

    // Enciphers `length` bytes in place, 8 at a time as two little-endian
    // words; a tail shorter than 8 bytes is left as it is.
    static void EncipherBytes(uint8_t* bytes, size_t length, const Key128& key,
                              const CipherSchedule& schedule);
    static void DecipherBytes(uint8_t* bytes, size_t length, const Key128& key,
                              const CipherSchedule& schedule);
};

} // namespace qorzen::Bootloader
