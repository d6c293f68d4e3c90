#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// A FlexRay frame or symbol as the device saw it; `data` is the payload.
class FlexRayMessage : public Frame {
public:
    uint16_t slotId = 0;
    // Seconds.
    double tssLength = 0;
    double frameLength = 0;
    // 0 a frame; a symbol: 1 under 265 ticks, 3 from 265 to 480, 2 above 480
    // (wakeup).
    uint32_t symbol = 0;
    // 0 good, 1 CRC error reported, 2 no frame header received.
    uint32_t headerCrcStatus = 0;
    uint16_t headerCrc = 0;
    // 0 good, 1 CRC error reported, 2 more bytes than the payload length accounts for.
    uint32_t frameCrcStatus = 0;
    uint32_t frameCrc = 0;
    // 1 or 2.
    uint32_t channel = 0;
    bool nullFrame = false;
    bool reserved = false;
    bool payloadPreamble = false;
    bool sync = false;
    bool startup = false;
    bool byte7Bit1 = false;
    uint8_t cycle = 0;
};

} // namespace qorzen
