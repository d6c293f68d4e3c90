#pragma once

#include <cstdint>

namespace qorzen::FlexRay {

// One message buffer of an E-Ray controller, as the host plans it.
struct MessageBuffer {
    // The `bufferIndex` of a buffer the controller has not programmed.
    static constexpr uint16_t NotProgrammed = 0xFFFF;

    bool isDynamic = false;
    bool isSync = false;
    bool isStartup = false;
    // The payload preamble indicator.
    bool isNetworkManagement = false;
    bool isTransmit = false;
    uint16_t frameID = 0; // slot
    bool channelA = false;
    bool channelB = false;
    uint8_t payloadLength = 0; // bytes
    uint8_t baseCycle = 0;
    uint8_t cycleRepetition = 0;
    bool continuousMode = false;
    // Set when the controller is configured: the data section in message-RAM
    // words, and the buffer's number in the controller.
    uint16_t dataPointer = 0;
    uint16_t bufferIndex = NotProgrammed;
};

} // namespace qorzen::FlexRay
