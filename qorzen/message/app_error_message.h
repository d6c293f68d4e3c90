#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/message.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qorzen {

// Error codes of the device firmware's own application errors.
enum class AppErrorType : uint8_t {
    RxMessageBufferFull = 0,
    TxMessageBufferFull = 1,
    TxReportBufferFull = 2,
    BadPacketFromDsp = 3,
    DriverOverflow = 4,
    PcBufferOverflow = 5,
    PcChecksumError = 6,
    PcMissedByte = 7,
    PcOverrunError = 8,
    SettingsIncorrect = 9,
    TooManySelectedNetworks = 10,
    NetworkNotEnabled = 11,
    RtcNotCorrect = 12,
    LoadedDefaultSettings = 13,
    DeviceInternalFault = 14,
    RtcCommandDropped = 15,
    TxMessageBufferFlushed = 16,
    TxMessageBufferHalfFull = 17,
    NetworkNotValid = 18,
    TxInterfaceNotImplemented = 19,
    TxMessageCommunicationDisabled = 20,
    RxFilterMatchCountExceeded = 21,
    EthernetPreemptionNotEnabled = 22,
    TxNotSupportedInMode = 23,
    JumboFramesNotSupported = 24,
    EthernetIpFragment = 25,
    TxBufferUnderrun = 26,
    DeviceFanFailure = 27,
    DeviceOvertemperature = 28,
    TxMessageIndexOutOfRange = 29,
    UndersizedFrameDropped = 30,
    OversizedFrameDropped = 31,
    WatchdogEvent = 32,
    SystemClockFailure = 33,
    SystemClockRecovered = 34,
    SystemPeripheralReset = 35,
    SystemCommunicationFailure = 36,
    TxUnsupportedSourceOrPacketId = 37,
    WbmsManagerConnectFailed = 38,
    WbmsManagerConnectBadState = 39,
    WbmsManagerConnectTimeout = 40,
    FailedToInitializeLoggerDisk = 41,
    InvalidSetting = 42,
    SystemFailureRequestedReset = 43,
    Unknown44 = 44,
    WbmsManagerKeyMismatch = 45,
    BusFailure = 46,
    TapOverflow = 47,
    EthTxNoLink = 48,
    ErrorBufferOverflow = 254,
    NoError = 255,
};

// A firmware application error, reported in 12 bytes on NetID 52:
// [error type u16][network u16][8 bytes kept as received].
class AppErrorMessage : public RawMessage {
public:
    AppErrorMessage();

    uint16_t errorType = 0;
    uint16_t errorNetworkId = 0;
    std::array<uint8_t, 8> trailingBytes{};

    // Codes of 256 and more read as NoError's 255.
    AppErrorType getAppErrorType() const;
    // English text; errors about one network start with its display name.
    std::string getAppErrorString() const;

    // Null for a report of fewer than 12 bytes, after reporting 0x2055.
    static std::shared_ptr<Message> DecodeToMessage(std::span<const uint8_t> bytes,
                                                    const ReportFunction& report);

    static constexpr size_t ReportSize = 12;
};

} // namespace qorzen
