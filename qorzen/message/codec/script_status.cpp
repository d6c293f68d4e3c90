/*
 * Copies a fixed-size record into a message, field by field, skipping the bytes it has no field
 * for.
 */
#include "qorzen/message/codec/script_status.h"

#include "qorzen/base/wire.h"

namespace qorzen {

std::shared_ptr<ScriptStatusMessage> ScriptStatus::DecodeToMessage(std::span<const uint8_t> b) {
    using namespace wire;
    // This one check covers the reads below, which end at byte 63.
    if (b.size() != Size)
        return nullptr;
    auto msg = std::make_shared<ScriptStatusMessage>();
    msg->byte1Bit7 = bit(b, 1, 7);
    msg->isRuneletRunning = bit(b, 0, 2);
    msg->recordWord4 = u32(b, 4);
    msg->recordWord8 = u32(b, 8);
    msg->recordWord12 = u32(b, 12);
    msg->recordWord16 = u32(b, 16);
    msg->recordWord20 = u32(b, 20);
    msg->recordWord24 = u32(b, 24);
    msg->recordWord28 = u32(b, 28);
    // The word at 32 is the upper half: words 1 and 2 give 0x100000002. Widening must precede the
    // shift.
    msg->recordLong32 = (uint64_t(u32(b, 32)) << 32) | u32(b, 36);
    msg->recordHalf44 = u16(b, 44);
    msg->recordHalf46 = u16(b, 46);
    msg->recordHalf48 = u16(b, 48);
    msg->recordByte58 = b[58];
    msg->recordByte59 = b[59];
    msg->recordHalf62 = u16(b, 62);
    return msg;
}

} // namespace qorzen
