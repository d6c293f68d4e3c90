#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// State of the device's script engine. Apart from `isRuneletRunning` the
// members are named after their place in the 66-byte reply and passed on as
// read.
class ScriptStatusMessage : public Message {
public:
    ScriptStatusMessage() : Message(Type::ScriptStatus) {}

    bool byte1Bit7 = false;
    bool isRuneletRunning = false;
    uint32_t recordWord4 = 0;
    uint32_t recordWord8 = 0;
    uint32_t recordWord12 = 0;
    uint32_t recordWord16 = 0;
    uint32_t recordWord20 = 0;
    uint32_t recordWord24 = 0;
    uint32_t recordWord28 = 0;
    uint64_t recordLong32 = 0;
    uint16_t recordHalf44 = 0;
    uint16_t recordHalf46 = 0;
    uint16_t recordHalf48 = 0;
    uint8_t recordByte58 = 0;
    uint8_t recordByte59 = 0;
    uint16_t recordHalf62 = 0;
};

} // namespace qorzen
