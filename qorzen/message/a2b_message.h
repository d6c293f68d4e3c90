#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// A2B audio traffic; `data` holds the audio bytes.
class A2BMessage : public Frame {
public:
    uint16_t recordWord4 = 0;
    uint8_t recordByte0 = 0;
    bool byte1Bit0 = false;
    bool byte2Bit0 = false;
    bool byte2Bit1 = false;
    bool byte2Bit2 = false;
    bool byte2Bit3 = false;
};

} // namespace qorzen
