#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/lin_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// LIN frames, both ways.
class HardwareLINPacket {
public:
    // Null for a record under 24 bytes.
    static std::shared_ptr<LINMessage> DecodeToMessage(std::span<const uint8_t> bytes);
    // The same into `msg`, which is as a new one is; false where that gives null.
    static bool Decode(std::span<const uint8_t> bytes, LINMessage& msg);

    // Appends the transmit payload to `out` and stores the recomputed
    // `protectedId` and, for kinds that carry data, the `checksum` into `message`.
    static bool EncodeFromMessage(LINMessage& message, std::vector<uint8_t>& out,
                                  const ReportFunction& report);
};

} // namespace qorzen
