/*
 * Turns one device record into a FlexRay frame or symbol message; sending is refused.
 * DecodeToMessage allocates the message and Decode fills it in stages: timing, CRC status, header
 * fields, then payload. Decode can stop early and still return true, so fields behind a failed
 * header check keep the values msg came with.
 */
#include "qorzen/message/codec/hardware_flexray_packet.h"

#include "qorzen/base/wire.h"

namespace qorzen {

namespace {

constexpr double kSecondsPerTick = 1.25e-8;

} // namespace

std::shared_ptr<FlexRayMessage> HardwareFlexRayPacket::DecodeToMessage(std::span<const uint8_t> b) {
    auto msg = std::make_shared<FlexRayMessage>();
    if (!Decode(b, *msg))
        return nullptr;
    return msg;
}

bool HardwareFlexRayPacket::Decode(std::span<const uint8_t> b, FlexRayMessage& msg) {
    using namespace wire;
    if (b.size() < 24 || !bit(b, 23, 7))
        return false;
    // 0xFFFF in the place of a frame's tssLength marks a symbol. The word at offset 26 is not used
    // for it, so 24 bytes are enough.
    const bool symbolRecord = u16(b, 8) == 0xFFFF;
    if (!symbolRecord && b.size() < 28)
        return false;
    msg.timestamp = ticks60(b);
    msg.channel = bit(b, 7, 2) ? 2 : 1;
    const uint16_t lengthTicks = u16(b, 10);
    msg.frameLength = lengthTicks * kSecondsPerTick;
    if (symbolRecord) {
        // The length picks the symbol: up to 264 ticks gives 1, 265 to 480 gives 3, more gives 2.
        // At 12.5 ns a tick, 480 is 6 microseconds.
        msg.symbol = lengthTicks > 480 ? 2 : lengthTicks < 265 ? 1 : 3;
        return true;
    }

    msg.tssLength = u16(b, 8) * kSecondsPerTick;
    const size_t payloadLength = 2 * (b[2] >> 1);
    const size_t counted = u16(b, 26);
    msg.frameCrcStatus = payloadLength + 4 < counted ? 2 : bit(b, 7, 4) ? 1 : 0;
    const auto headerCrc = static_cast<uint16_t>(((b[2] & 1) << 10) | (u16(b, 4) >> 6));

    if ((u16(b, 6) & 0x1FF) <= 4) {
        msg.headerCrcStatus = 2;
        return true;
    }
    msg.headerCrc = headerCrc;
    if (bit(b, 7, 3)) {
        msg.headerCrcStatus = 1;
        return true;
    }

    const uint16_t word0 = u16(b, 0);
    msg.slotId = word0 & 0x7FF;
    msg.startup = (word0 >> 11) & 1;
    msg.sync = (word0 >> 12) & 1;
    msg.nullFrame = !((word0 >> 13) & 1);
    msg.payloadPreamble = (word0 >> 14) & 1;
    msg.reserved = (word0 >> 15) & 1;
    msg.byte7Bit1 = bit(b, 7, 1);
    msg.cycle = b[4] & 0x3F;
    // Payload is copied only when the count is exactly 4 more than its length, so 16 bytes need a
    // count of 20. With another count the frame is still accepted and data is left alone.
    if (payloadLength + 4 == counted) {
        // The record claims its payload: a record without it is not acceptable.
        if (b.size() < 28 + payloadLength)
            return false;
        msg.data.assign(b.begin() + 28, b.begin() + 28 + payloadLength);
    }
    return true;
}

bool HardwareFlexRayPacket::EncodeFromMessage(const FlexRayMessage&, std::vector<uint8_t>&,
                                              const ReportFunction&) {
    return false;
}

} // namespace qorzen
