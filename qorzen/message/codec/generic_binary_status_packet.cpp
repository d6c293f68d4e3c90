/*
 * Builds the request that selects a binary by index, and reads its 64-bit size and 32-bit status
 * word from the reply.
 */
#include "qorzen/message/codec/generic_binary_status_packet.h"

#include "qorzen/base/wire.h"

namespace qorzen {

std::vector<uint8_t> GenericBinaryStatusPacket::EncodeArguments(uint16_t index) {
    std::vector<uint8_t> out(16, 0);
    wire::setU16(out, 12, index);
    return out;
}

std::shared_ptr<GenericBinaryStatusMessage>
GenericBinaryStatusPacket::DecodeToMessage(std::span<const uint8_t> b) {
    // The status word takes bytes 12 to 15, so 16 bytes cover both fields.
    if (b.size() < 16)
        return nullptr;
    auto msg = std::make_shared<GenericBinaryStatusMessage>();
    msg->binarySize = wire::u64(b, 4);
    msg->statusWord = wire::u32(b, 12);
    return msg;
}

} // namespace qorzen
