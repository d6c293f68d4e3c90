#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/message.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qorzen {

// The transmit descriptor: a CAN, CAN FD, LIN or Ethernet frame as the data of
// the transmit-descriptor extended command, for devices that gave us a client id.
class TransmitMessage {
public:
    // The descriptor bytes; empty when the frame is refused (the event has been
    // reported). A LIN frame gets its `protectedId` recomputed and stored back.
    static std::vector<uint8_t> EncodeFromMessage(const std::shared_ptr<Frame>& frame,
                                                  uint32_t clientId, const ReportFunction& report);
};

} // namespace qorzen
