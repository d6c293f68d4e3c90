/*
 * Computes the two derived bytes of a LIN frame; the enhanced checksum reads `protectedId`, so
 * that must be set first.
 */
#include "qorzen/message/lin_message.h"

namespace qorzen {

namespace {

// Sum with end-around carry, as the LIN checksum adds.
unsigned addCarry(unsigned sum, unsigned byte) {
    sum += byte;
    // Subtracting 255 drops the carry out of bit 7 and adds it back as 1: 0xF0 + 0x20 = 0x110
    // becomes 0x11.
    return sum >= 256 ? sum - 255 : sum;
}

} // namespace

void LINMessage::calcChecksum(LINMessage& message) {
    unsigned sum = 0;
    for (uint8_t b : message.data)
        sum = addCarry(sum, b);
    if (message.isEnhancedChecksum)
        sum = addCarry(sum, message.protectedId);
    message.checksum = static_cast<uint8_t>(~sum);
}

uint8_t LINMessage::calcProtectedID(const uint8_t& id) {
    const unsigned v = id & 0x3F;
    auto b = [v](unsigned n) {
        return (v >> n) & 1u;
    };
    const unsigned p0 = b(0) ^ b(1) ^ b(2) ^ b(4);
    // This parity is inverted, unlike p0: id 0x01 gives p0 = 1 and p1 = 1, so 0xC1.
    const unsigned p1 = ~(b(1) ^ b(3) ^ b(4) ^ b(5)) & 1u;
    return static_cast<uint8_t>(v | (p0 << 6) | (p1 << 7));
}

} // namespace qorzen
