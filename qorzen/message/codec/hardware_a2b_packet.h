#pragma once

#include "qorzen/message/a2b_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// A2B audio traffic, both ways.
class HardwareA2BPacket {
public:
    // Null for a record of 28 bytes or fewer (it carries no audio).
    static std::shared_ptr<A2BMessage> DecodeToMessage(std::span<const uint8_t> bytes);
    // The same into `msg`, which is as a new one is; false where that gives null.
    static bool Decode(std::span<const uint8_t> bytes, A2BMessage& msg);

    // Replaces the content of `out` with the transmit payload. The length field
    // holds the low 16 bits of the data length.
    static bool EncodeFromMessage(const A2BMessage& message, std::vector<uint8_t>& out);
};

} // namespace qorzen
