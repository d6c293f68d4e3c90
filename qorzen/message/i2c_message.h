#pragma once

#include "qorzen/message/message.h"

#include <cstdint>
#include <vector>

namespace qorzen {

// An I2C transfer; the bytes are `controlBytes` and `dataBytes`, not the
// RawMessage `data`.
class I2CMessage : public Frame {
public:
    bool isTenBitAddress = false;
    bool byte2Bit0 = false;
    bool byte4Bit4 = false;
    bool byte4Bit3 = false;
    bool byte4Bit2 = false;
    bool byte4Bit1 = false;
    bool byte4Bit0 = false;
    // Travels where other buses carry the description.
    uint16_t tagWord = 0;
    uint16_t address = 0;
    bool byte1Bit4 = false;
    bool byte1Bit3 = false;
    // Sent by the bus master before the data (register address and the like).
    std::vector<uint8_t> controlBytes;
    std::vector<uint8_t> dataBytes;
};

} // namespace qorzen
