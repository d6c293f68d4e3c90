/*
 * Parses a counted list of fixed-size version entries into a message. The whole size is checked
 * before the first entry is read, so the result holds either all announced entries or none.
 */
#include "qorzen/message/codec/component_version_packet.h"

#include "qorzen/base/wire.h"

namespace qorzen {

// [0x1A u16][-][count u16] then count entries of
// [valid][byte1][byte2][-][identifier u32][dot version u32][word u32]
std::shared_ptr<ComponentVersionsMessage>
ComponentVersionPacket::DecodeToMessage(std::span<const uint8_t> b) {
    auto msg = std::make_shared<ComponentVersionsMessage>();
    if (b.size() < 6)
        return msg;
    const size_t count = wire::u16(b, 4);
    // Three entries need 6 + 16 * 3 = 54 bytes; bytes beyond that are ignored.
    if (count == 0 || b.size() < 6 + EntrySize * count)
        return msg;
    msg->versions.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const auto e = b.subspan(6 + EntrySize * k, EntrySize);
        ComponentVersion& v = msg->versions.emplace_back();
        v.valid = e[0] != 0;
        v.recordByte1 = e[1];
        v.recordByte2 = e[2];
        v.identifier = wire::u32(e, 4);
        v.dotVersion = wire::u32(e, 8);
        v.recordWord12 = wire::u32(e, 12);
    }
    return msg;
}

} // namespace qorzen
