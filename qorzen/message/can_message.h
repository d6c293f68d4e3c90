#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// A CAN or CAN FD frame; `data` holds 0 to 64 bytes.
class CANMessage : public Frame {
public:
    uint32_t arbitrationId = 0;
    // Received: the DLC code as sent. Transmit: 0 derives it from the data
    // length, anything else is the code to send.
    uint8_t dlc = 0;
    bool isRemote = false;
    bool isExtended = false;
    bool isCanFd = false;
    bool bitRateSwitch = false;
    bool errorStateIndicator = false;
    // Any of the three sets the Frame's `error`.
    bool txFault1 = false;
    bool txFault2 = false;
    bool txFault3 = false;
};

// The controller's error state, reported in place of a frame.
class CANErrorMessage : public RawMessage {
public:
    CANErrorMessage() : RawMessage(Type::CANError) {}

    uint8_t errorCountA = 0;
    uint8_t errorCountB = 0;
    bool busOff = false;
    bool errorPassive = false;
    bool errorWarning = false;
    uint8_t recordByte1 = 0;
    uint8_t recordByte0 = 0;
};

} // namespace qorzen
