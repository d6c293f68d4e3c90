#pragma once

#include "qorzen/event/event_source.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qorzen {

// Fixed-layout copy of an event that can be handed unchanged to a flat interface.
struct EventRecord {
    const char* description = nullptr; // static text of the type, never null once initialised
    int64_t timestamp = 0;             // whole seconds since the Unix epoch
    uint32_t type = 0;
    uint8_t severity = 0;
    char serial[7] = {}; // six serial characters and a NUL; all zero without a device
    uint8_t reserved[4] = {};
};

class APIEvent {
public:
    enum class Type : uint32_t {
        Any = 0, // no event; matches every type in a filter

        // Misuse of the library's interface.
        InvalidDeviceRecord = 0x1000,
        RequiredParameterNull = 0x1001,
        BufferInsufficient = 0x1002,
        OutputTruncated = 0x1003,
        ParameterOutOfRange = 0x1004,
        DeviceCurrentlyOpen = 0x1005,
        DeviceCurrentlyClosed = 0x1006,
        DeviceCurrentlyOnline = 0x1007,
        DeviceCurrentlyOffline = 0x1008,
        DeviceCurrentlyPolling = 0x1009,
        DeviceNotCurrentlyPolling = 0x1010,
        UnsupportedTXNetwork = 0x1011,
        MessageMaxLengthExceeded = 0x1012,
        ValueNotYetPresent = 0x1013,
        Timeout = 0x1014,
        WirelessNotSupported = 0x1015,
        RestrictedEntryFlag = 0x1016,
        NotSupported = 0x1017,
        FixedPointOverflow = 0x1018,
        FixedPointPrecision = 0x1019,
        SyscallError = 0x1020,
        SecYLimitExceeded = 0x1021,
        SALimitExceeded = 0x1022,
        RuleLimitExceeded = 0x1023,
        InvalidSecYIndex = 0x1024,
        InvalidSAIndex = 0x1025,
        InvalidRuleIndex = 0x1026,
        RekeyNotEnabled = 0x1027,
        MACsecNotSupported = 0x1028,
        MACsecConfigDeviceMismatch = 0x1029,

        // Conditions reported by or about a device.
        PollingMessageOverflow = 0x2000,
        NoSerialNumberFW = 0x2001,
        IncorrectSerialNumber = 0x2002,
        SettingsReadError = 0x2003,
        SettingsVersionError = 0x2004,
        SettingsLengthError = 0x2005,
        SettingsChecksumError = 0x2006,
        SettingsNotAvailable = 0x2007,
        SettingsReadOnly = 0x2008,
        CANSettingsNotAvailable = 0x2009,
        CANFDSettingsNotAvailable = 0x2010,
        LSFTCANSettingsNotAvailable = 0x2011,
        SWCANSettingsNotAvailable = 0x2012,
        BaudrateNotFound = 0x2013,
        UnexpectedNetworkType = 0x2014,
        DeviceFirmwareOutOfDate = 0x2015,
        SettingsStructureMismatch = 0x2016,
        SettingsStructureTruncated = 0x2017,
        NoDeviceResponse = 0x2018,
        MessageFormattingError = 0x2019,
        CANFDNotSupported = 0x2020,
        RTRNotSupported = 0x2021,
        DeviceDisconnected = 0x2022,
        OnlineNotSupported = 0x2023,
        TerminationNotSupportedDevice = 0x2024,
        TerminationNotSupportedNetwork = 0x2025,
        AnotherInTerminationGroupEnabled = 0x2026,
        NoSerialNumber = 0x2027,
        NoSerialNumberFW12V = 0x2028,
        NoSerialNumber12V = 0x2029,
        EthPhyRegisterControlNotAvailable = 0x2030,
        DiskNotSupported = 0x2031,
        EOFReached = 0x2032,
        SettingsDefaultsUsed = 0x2033,
        AtomicOperationRetried = 0x2034,
        AtomicOperationCompletedNonatomically = 0x2035,
        WirelessCommunicationError = 0x2036,
        WirelessUploadOverflow = 0x2037,
        I2CMessageExceedsMaxLength = 0x2038,
        A2BMessageIncompleteFrame = 0x2039,
        RuneletVersionMismatch = 0x2040,
        DiskNotConnected = 0x2041,
        UnexpectedResponse = 0x2042,
        LiveDataInvalidHandle = 0x2043,
        LiveDataInvalidCommand = 0x2044,
        LiveDataInvalidArgument = 0x2045,
        LiveDataVersionMismatch = 0x2046,
        LiveDataNoDeviceResponse = 0x2047,
        LiveDataMaxSignalsReached = 0x2048,
        LiveDataCommandFailed = 0x2049,
        LiveDataEncoding = 0x2050,
        LiveDataDecoding = 0x2051,
        LiveDataNotSupported = 0x2052,
        LINSettingsNotAvailable = 0x2053,
        ModeNotFound = 0x2054,
        AppErrorParsingFailure = 0x2055,
        GPTPNotSupported = 0x2056,
        SettingNotAvailable = 0x2057,
        DiskFormatNotSupported = 0x2058,
        DiskFormatInvalidCount = 0x2059,

        // Transport (driver) failures.
        FailedToRead = 0x3000,
        FailedToWrite = 0x3001,
        DriverFailedToOpen = 0x3002,
        DriverFailedToClose = 0x3003,
        PacketChecksumError = 0x3004,
        TransmitBufferFull = 0x3005,
        DeviceInUse = 0x3006,

        // Raw-Ethernet capture, sockets, MDIO.
        PCAPCouldNotStart = 0x3102,
        PCAPCouldNotFindDevices = 0x3103,
        PacketDecodingError = 0x3104,
        SocketFailedToOpen = 0x3105,
        FailedToBind = 0x3106,
        ErrorSettingSocketOption = 0x3107,
        GetIfAddrsError = 0x3108,
        SendToError = 0x3109,
        MDIOMessageExceedsMaxLength = 0x3110,

        // Logged-record (BRX) reading.
        BRXRecordBufferCorrupted = 0x5000,
        BRXNoValidTimestamp = 0x5001,
        BRXBufferFormat = 0x5002,
        BRXMaxReadAttempts = 0x5003,
        BRXRecordParse = 0x5004,
        BRXExtendedSequenceParse = 0x5005,
        BRXUnknownError = 0x5006,

        // Tetherd daemon transport.
        TetherdSocketBind = 0x6000,
        TetherdSocketNonblocking = 0x6001,
        TetherdSendReceive = 0x6002,
        TetherdVersionTooOld = 0x6003,
        TetherdUnexpectedResponse = 0x6004,
        TetherdMutexLock = 0x6005,
        TetherdSend = 0x6006,
        TetherdReceive = 0x6007,
        TetherdPoll = 0x6008,
        TetherdNoData = 0x6009,
        TetherdMulticastJoin = 0x600A,
        TetherdUnreachable = 0x600B,

        // USB driver library (DXX devices).
        DXXSystemError = 0x6100,
        DXXInterrupted = 0x6101,
        DXXOverflow = 0x6102,
        DXXIOFailure = 0x6103,
        DXXInvalidArgument = 0x6104,

        NoErrorFound = 0xFFFFFFFD,
        TooManyEvents = 0xFFFFFFFE, // the list's overflow marker
        Unknown = 0xFFFFFFFF,
    };

    // Numeric order Info < Warning < Error is the echo threshold's order.
    enum class Severity : uint8_t {
        Any = 0x00, // filters only
        Info = 0x10,
        Warning = 0x20,
        Error = 0x30,
    };

    // The serial text is read once; the description when the event is described.
    APIEvent(Type type, Severity severity, std::weak_ptr<const EventSource> device = {});

    // Text of a type; codes without one give "An invalid internal error occurred.".
    static const char* DescriptionForType(Type type);

    // "<device description or API><severity label><text>[ (0x<hex>)]"
    std::string describe() const;

    // True only for a living device whose whole serial text equals `serial`.
    bool isForDevice(const std::string& serial) const;

    void downgradeFromError() { record.severity = static_cast<uint8_t>(Severity::Warning); }

    const EventRecord& getRecord() const { return record; }
    Type getType() const { return static_cast<Type>(record.type); }
    Severity getSeverity() const { return static_cast<Severity>(record.severity); }
    const char* getDescription() const { return record.description; }
    int64_t getTimestamp() const { return record.timestamp; }
    const std::string& getSerial() const { return serialNumber; }
    std::chrono::system_clock::time_point getTimepoint() const { return raisedAt; }
    const std::weak_ptr<const EventSource>& getDevice() const { return device; }

private:
    void init(Type type, Severity severity);
    // describe() after its subject.
    std::string describe(std::string subject) const;

    EventRecord record;
    std::string serialNumber;
    std::chrono::system_clock::time_point raisedAt;
    std::weak_ptr<const EventSource> device;
};

// The callable every library component reports through.
using ReportFunction = std::function<void(APIEvent::Type, APIEvent::Severity)>;

// Predicate for counting, fetching, discarding and subscribing to events.
// All fields zero or empty: matches every event.
struct EventFilter {
    APIEvent::Type type = APIEvent::Type::Any;
    APIEvent::Severity severity = APIEvent::Severity::Any;
    bool byDevice = false;
    const EventSource* device = nullptr; // identity only, never dereferenced
    std::string serial;

    bool match(const APIEvent& event) const;
};

} // namespace qorzen
