#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/i2c_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// I2C transfers, both ways. Received records name their own network.
class HardwareI2CPacket {
public:
    // Null unless the record is exactly 28 + T bytes with 1 to T counted bytes,
    // no more control bytes than T and at most 1024 data bytes. The timestamp is
    // left in device ticks.
    static std::shared_ptr<I2CMessage> DecodeToMessage(std::span<const uint8_t> bytes);
    // The same into `msg`, which is as a new one is; false where that gives null.
    static bool Decode(std::span<const uint8_t> bytes, I2CMessage& msg);

    // Appends the transmit payload; nothing is appended on refusal.
    static bool EncodeFromMessage(const I2CMessage& message, std::vector<uint8_t>& out,
                                  const ReportFunction& report);

    static constexpr size_t MaxDataBytes = 1024;
};

} // namespace qorzen
