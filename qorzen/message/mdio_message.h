#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// One MDIO register access; `data` holds the register value (at most 2 bytes).
class MDIOMessage : public Frame {
public:
    bool byte1Bit2 = false;
    bool byte2Bit1 = false;
    bool byte2Bit0 = false;
    bool byte2Bit2 = false;
    bool byte2Bit3 = false;
    bool byte2Bit4 = false;
    bool byte2Bit5 = false;
    bool byte2Bit6 = false;
    uint8_t phyAddress = 0;
    // Clause 45 only.
    uint8_t devAddress = 0;
    uint16_t regAddress = 0;
    // 1 reads, anything else writes.
    uint8_t direction = 0;
    // 0 is Clause 45, anything else Clause 22.
    uint8_t clause = 0;
};

} // namespace qorzen
