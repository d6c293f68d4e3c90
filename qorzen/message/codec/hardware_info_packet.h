#pragma once

#include "qorzen/message/hardware_info_message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace qorzen {

// The reply to command 0xB7, command byte first.
class HardwareInfoPacket {
public:
    // Null for 10 bytes or fewer.
    static std::shared_ptr<HardwareInfo> DecodeToMessage(std::span<const uint8_t> bytes);
};

} // namespace qorzen
