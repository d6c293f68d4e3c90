#pragma once

#include "qorzen/message/logical_disk_info_message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace qorzen {

// The payload of a NetID 187 packet.
class LogicalDiskInfoPacket {
public:
    // Null for 13 bytes or fewer.
    static std::shared_ptr<LogicalDiskInfoMessage> DecodeToMessage(std::span<const uint8_t> bytes);
};

} // namespace qorzen
