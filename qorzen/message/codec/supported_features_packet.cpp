/*
 * Turns a feature bitmap into a set, checking the format version and the declared length before it
 * reads a bit.
 */
#include "qorzen/message/codec/supported_features_packet.h"

#include "qorzen/base/wire.h"

#include <algorithm>

namespace qorzen {

// [0x18 u16][-][format version u16 = 1][bit count N u16][ceil(N/32) words u32]
std::shared_ptr<SupportedFeaturesMessage>
SupportedFeaturesPacket::DecodeToMessage(std::span<const uint8_t> b) {
    auto msg = std::make_shared<SupportedFeaturesMessage>();
    if (b.size() < 8 || wire::u16(b, 4) != 1)
        return msg;
    const size_t bits = wire::u16(b, 6);
    // Bits round up to whole words: 33 bits need two, so 16 bytes in all.
    if (b.size() < 8 + 4 * ((bits + 31) / 32))
        return msg;
    const size_t known = std::min<size_t>(bits, SupportedFeaturesMessage::KnownFeatures);
    // A count of 0 passes with 8 bytes, where no word exists to read.
    if (known == 0)
        return msg;
    const uint32_t word = wire::u32(b, 8);
    for (size_t i = 0; i < known; ++i)
        if (word & (1u << i))
            msg->features.insert(static_cast<SupportedFeature>(i));
    return msg;
}

} // namespace qorzen
