/*
 * Runs 64-bit blocks through a keyed cipher whose cycle count, step and starting sum come from a
 * schedule. Byte buffers are split into little-endian word pairs and worked on in place, each
 * block by itself. A decipher routine undoes its partner only when given the same key and
 * schedule, or the same terms.
 */
#include "qorzen/bootloader/cipher.h"

#include "qorzen/bootloader/communication.h"

namespace qorzen::Bootloader {

namespace {

// Shifts and sum wrap at 32 bits: Mix(32) is (512 ^ 1) + 32 = 545.
uint32_t Mix(uint32_t v) {
    return ((v << 4) ^ (v >> 5)) + v;
}

template <class Fn> void EachBlock(uint8_t* bytes, size_t length, Fn&& fn) {
    // For 20 bytes the blocks start at 0 and 8; 16 + 8 exceeds 20, so the last 4 bytes stay.
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint32_t block[2] = {Communication::readLE32(bytes + at),
                             Communication::readLE32(bytes + at + 4)};
        fn(block);
        Communication::writeLE32(bytes + at, block[0]);
        Communication::writeLE32(bytes + at + 4, block[1]);
    }
}

} // namespace

void Cipher::Encipher(uint32_t block[2], const Key128& key, const CipherSchedule& schedule) {
    uint32_t v0 = block[0], v1 = block[1], sum = schedule.startSum;
    for (uint32_t i = 0; i < schedule.cycles; ++i) {
        // With the default schedule the first cycle takes key[0], as sum is 0, then key[3], as sum
        // is 0x9E3779B9.
        v0 += Mix(v1) ^ (sum + key[sum & 3]);
        sum += schedule.delta;
        v1 += Mix(v0) ^ (sum + key[(sum >> 11) & 3]);
    }
    block[0] = v0;
    block[1] = v1;
}

void Cipher::Decipher(uint32_t block[2], const Key128& key, const CipherSchedule& schedule) {
    uint32_t v0 = block[0], v1 = block[1];
    // Starts at the sum Encipher ended with, modulo 2^32, and takes the steps backwards; v1 has to
    // go first because it was changed last.
    uint32_t sum = schedule.startSum + schedule.delta * schedule.cycles;
    for (uint32_t i = 0; i < schedule.cycles; ++i) {
        v1 -= Mix(v0) ^ (sum + key[(sum >> 11) & 3]);
        sum -= schedule.delta;
        v0 -= Mix(v1) ^ (sum + key[sum & 3]);
    }
    block[0] = v0;
    block[1] = v1;
}

void Cipher::EncipherWithTerms(uint32_t block[2], uint32_t firstTerm, uint32_t secondTerm) {
    block[0] += Mix(block[1]) ^ firstTerm;
    block[1] += Mix(block[0]) ^ secondTerm;
}

void Cipher::DecipherWithTerms(uint32_t block[2], uint32_t firstTerm, uint32_t secondTerm) {
    block[1] -= Mix(block[0]) ^ secondTerm;
    block[0] -= Mix(block[1]) ^ firstTerm;
}

void Cipher::EncipherBytes(uint8_t* bytes, size_t length, const Key128& key,
                           const CipherSchedule& schedule) {
    EachBlock(bytes, length, [&](uint32_t block[2]) { Encipher(block, key, schedule); });
}

void Cipher::DecipherBytes(uint8_t* bytes, size_t length, const Key128& key,
                           const CipherSchedule& schedule) {
    EachBlock(bytes, length, [&](uint32_t block[2]) { Decipher(block, key, schedule); });
}

} // namespace qorzen::Bootloader
