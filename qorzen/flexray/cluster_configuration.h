#pragma once

#include <cstdint>

namespace qorzen::FlexRay::Cluster {

// The cluster-wide parameters a controller is programmed with, named as the
// FlexRay protocol names them.
struct Configuration {
    uint32_t speed = 0; // baud rate prescaler
    uint32_t strobePointPosition = 0;
    uint8_t gdActionPointOffset = 0;
    uint8_t gdCASRxLowMax = 0;
    uint8_t gColdStartAttempts = 0;
    uint8_t gdDynamicSlotIdlePhase = 0;
    uint8_t gListenNoise = 0;
    uint16_t gMacroPerCycle = 0;
    uint8_t gMaxWithoutClockCorrectionFatal = 0;
    uint8_t gMaxWithoutClockCorrectionPassive = 0;
    uint8_t gdMinislotActionPointOffset = 0;
    uint8_t gdMinislot = 0;
    uint16_t gdNIT = 0;
    uint8_t gNetworkManagementVectorLength = 0;
    uint16_t gNumberOfMinislots = 0;
    uint16_t gNumberOfStaticSlots = 0;
    uint16_t gOffsetCorrectionStart = 0;
    // In 2-byte words.
    uint8_t gPayloadLengthStatic = 0;
    uint16_t gdStaticSlot = 0;
    uint8_t gSyncNodeMax = 0;
    uint8_t gdTSSTransmitter = 0;
    uint8_t gdWakeupSymbolRxIdle = 0;
    uint8_t gdWakeupSymbolRxLow = 0;
    uint16_t gdWakeupSymbolRxWindow = 0;
    uint8_t gdWakeupSymbolTxLow = 0;
    uint8_t gdWakeupSymbolTxIdle = 0;
};

} // namespace qorzen::FlexRay::Cluster
