/*
 * Converts received A2B records to messages and messages to transmit payloads. The two layouts
 * differ: received audio follows a 28-byte record header, transmitted audio a 6-byte one, so an
 * encoded payload can't be fed back to Decode.
 */
#include "qorzen/message/codec/hardware_a2b_packet.h"

#include "qorzen/base/wire.h"

#include <algorithm>

namespace qorzen {

std::shared_ptr<A2BMessage> HardwareA2BPacket::DecodeToMessage(std::span<const uint8_t> b) {
    auto msg = std::make_shared<A2BMessage>();
    if (!Decode(b, *msg))
        return nullptr;
    return msg;
}

bool HardwareA2BPacket::Decode(std::span<const uint8_t> b, A2BMessage& msg) {
    using namespace wire;
    if (b.size() <= 28)
        return false;
    msg.recordByte0 = b[0];
    msg.byte1Bit0 = bit(b, 1, 0);
    msg.byte2Bit0 = bit(b, 2, 0);
    msg.byte2Bit1 = bit(b, 2, 1);
    msg.byte2Bit2 = bit(b, 2, 2);
    msg.byte2Bit3 = bit(b, 2, 3);
    msg.recordWord4 = u16(b, 4);
    msg.timestamp = ticks60(b);
    msg.data.assign(b.begin() + 28, b.end());
    return true;
}

bool HardwareA2BPacket::EncodeFromMessage(const A2BMessage& m, std::vector<uint8_t>& out) {
    const size_t n = m.data.size();
    // Zeroes the header too; bytes 0 and 1 are not set later and stay 0.
    out.assign(6 + n, 0);
    wire::setU16(out, 2, static_cast<uint16_t>(n));
    // High byte first: a description of 0x1234 is sent as 0x12, 0x34.
    out[4] = static_cast<uint8_t>(m.description >> 8);
    out[5] = static_cast<uint8_t>(m.description);
    std::copy(m.data.begin(), m.data.end(), out.begin() + 6);
    return true;
}

} // namespace qorzen
