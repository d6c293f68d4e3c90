#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/live_data_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// Live-data requests and replies, carried by extended command 0x35.
class HardwareLiveDataPacket {
public:
    // Replaces `out` with the whole extended command (0x0B, length, 0xF0,
    // 0x35, ...) of the request. Subscribe and set-value requests without a
    // handle get a new one, stored into `message`.
    static bool EncodeFromMessage(LiveDataMessage& message, std::vector<uint8_t>& out,
                                  const ReportFunction& report);

    // `bytes` is the whole extended reply, command word first. Gives a
    // LiveDataStatusMessage or a LiveDataValueMessage; null after reporting why.
    static std::shared_ptr<LiveDataMessage> DecodeToMessage(std::span<const uint8_t> bytes,
                                                            const ReportFunction& report);

    static constexpr uint32_t FormatVersion = 1;
};

} // namespace qorzen
