#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/mdio_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// MDIO register accesses, both ways. Received records name their own network.
class HardwareMDIOPacket {
public:
    // Null unless the record is exactly 28 bytes with a zero count at 26. The
    // timestamp is left in device ticks.
    static std::shared_ptr<MDIOMessage> DecodeToMessage(std::span<const uint8_t> bytes);
    // The same into `msg`, which is as a new one is; false where that gives null.
    static bool Decode(std::span<const uint8_t> bytes, MDIOMessage& msg);

    // Appends the transmit payload; more than 2 data bytes are refused.
    static bool EncodeFromMessage(const MDIOMessage& message, std::vector<uint8_t>& out,
                                  const ReportFunction& report);
};

} // namespace qorzen
