#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/flexray_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// FlexRay frames and symbols; receive only.
class HardwareFlexRayPacket {
public:
    // Null when byte 23 bit 7 is clear, or the record is too short for what it
    // claims to hold (24 bytes for a symbol, 28 plus the payload for a frame).
    static std::shared_ptr<FlexRayMessage> DecodeToMessage(std::span<const uint8_t> bytes);
    // The same into `msg`, which is as a new one is; false where that gives null.
    static bool Decode(std::span<const uint8_t> bytes, FlexRayMessage& msg);

    // FlexRay cannot be sent: always false, nothing written, nothing reported.
    static bool EncodeFromMessage(const FlexRayMessage& message, std::vector<uint8_t>& out,
                                  const ReportFunction& report);
};

} // namespace qorzen
