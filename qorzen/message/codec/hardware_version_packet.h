#pragma once

#include "qorzen/message/version_message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace qorzen {

// Version replies to commands 0xA3 (main chip) and 0xA9 (the other chips).
// Both take the whole payload, command byte first.
class HardwareVersionPacket {
public:
    // [0xA3][major][minor]; null when shorter.
    static std::shared_ptr<VersionMessage> DecodeMainToMessage(std::span<const uint8_t> bytes);
    // [0xA9] then [present][major][minor] per chip; never null, a partial
    // entry at the end is ignored.
    static std::shared_ptr<VersionMessage> DecodeSecondaryToMessage(std::span<const uint8_t> bytes);
};

} // namespace qorzen
