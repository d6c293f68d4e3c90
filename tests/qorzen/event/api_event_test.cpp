/*
 * Pins the observable behaviour of API events and of the filters that select them. A table pairs
 * event types with their numeric codes and exact texts, and further cases check how an event is
 * rendered as one line, what its fixed-size record holds and which filters accept it. Events are
 * built either with no device, which gives them the prefix "API" and an empty serial, or from a
 * named test device whose name and serial appear in the rendering. An event refers to its device
 * weakly but keeps its own copy of the serial, so several tests depend on how long the local
 * device pointer lives.
 */
#include "qorzen/event/api_event.h"
#include "sim/named_device.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

using pd_testing::NamedDevice;
using qorzen::APIEvent;
using qorzen::EventFilter;
using T = APIEvent::Type;
using S = APIEvent::Severity;

namespace {

// One expected row. The code is written out as a literal beside the enumerator so that renumbering
// an enumerator makes the test fail instead of silently moving the expectation along with it.
struct TextCase {
    T type;
    uint32_t code;
    const char* text;
};

// Texts are compared character by character, so a change of wording, spelling or closing period in
// the library has to be repeated here. Most numbers step as if they were decimal although they are
// hexadecimal: 0x1009 is followed by 0x1010, which leaves 0x100A to 0x100F without an event. The
// 0x6000 group does use 0x600A and 0x600B. Row order does not matter, but a new event type needs a
// row, or the sweep over unlisted codes fails for it if its code lies within the swept range.
const TextCase textTable[] = {
    {T::InvalidDeviceRecord, 0x1000u, "The provided zendevice_t object was invalid."},
    {T::RequiredParameterNull, 0x1001u, "A required parameter was NULL."},
    {T::BufferInsufficient, 0x1002u, "The provided buffer was insufficient. No data was written."},
    {T::OutputTruncated, 0x1003u,
     "The output was too large for the provided buffer and has been truncated."},
    {T::ParameterOutOfRange, 0x1004u, "A parameter was out of range."},
    {T::DeviceCurrentlyOpen, 0x1005u, "The device is currently open."},
    {T::DeviceCurrentlyClosed, 0x1006u, "The device is currently closed."},
    {T::DeviceCurrentlyOnline, 0x1007u, "The device is currently online."},
    {T::DeviceCurrentlyOffline, 0x1008u, "The device is currently offline."},
    {T::DeviceCurrentlyPolling, 0x1009u, "The device is currently polling for messages."},
    {T::DeviceNotCurrentlyPolling, 0x1010u, "The device is not currently polling for messages."},
    {T::UnsupportedTXNetwork, 0x1011u, "Message network is not a supported TX network."},
    {T::MessageMaxLengthExceeded, 0x1012u, "The message was too long."},
    {T::ValueNotYetPresent, 0x1013u, "The value is not yet present."},
    {T::Timeout, 0x1014u, "The timeout was reached."},
    {T::WirelessNotSupported, 0x1015u,
     "Wireless Zentra functions are not supported on this device."},
    {T::RestrictedEntryFlag, 0x1016u,
     "Attempted to set a restricted flag in a Root Directory entry."},
    {T::NotSupported, 0x1017u, "The requested feature is not supported."},
    {T::FixedPointOverflow, 0x1018u, "Value is too large to convert to fixed point."},
    {T::FixedPointPrecision, 0x1019u, "Value is too small for fixed point precision."},
    {T::SyscallError, 0x1020u, "Error returned from syscall, check errno/GetLastError()."},
    {T::SecYLimitExceeded, 0x1021u, "Attempted to exceed the limit of SecY additions to this port"},
    {T::SALimitExceeded, 0x1022u, "Attempted to exceed the limit of SA additions to this port"},
    {T::RuleLimitExceeded, 0x1023u, "Attempted to exceed the limit of rule additions to this port"},
    {T::InvalidSecYIndex, 0x1024u, "Attempted to access an invalid SecY index"},
    {T::InvalidSAIndex, 0x1025u, "Attempted to access an invalid SA index"},
    {T::InvalidRuleIndex, 0x1026u, "Attempted to access an invalid rule index"},
    {T::RekeyNotEnabled, 0x1027u, "Attempted to set rekey SA when rekey was not enabled"},
    {T::MACsecNotSupported, 0x1028u, "MACsec is not supported on this device"},
    {T::MACsecConfigDeviceMismatch, 0x1029u,
     "Attempted to configure device with a macsec configuration for a different device"},
    {T::PollingMessageOverflow, 0x2000u,
     "Too many messages have been recieved for the polling message buffer, some have been lost!"},
    {T::NoSerialNumberFW, 0x2001u,
     "Communication could not be established with the device. Perhaps it is not powered or "
     "requires a firmware update using Buslens."},
    {T::IncorrectSerialNumber, 0x2002u, "The device did not return the expected serial number!"},
    {T::SettingsReadError, 0x2003u, "The device settings could not be read."},
    {T::SettingsVersionError, 0x2004u,
     "The settings version is incorrect, please update your firmware with QOR Pivotdesk."},
    {T::SettingsLengthError, 0x2005u,
     "The settings length is incorrect, please update your firmware with QOR Pivotdesk."},
    {T::SettingsChecksumError, 0x2006u,
     "The settings checksum is incorrect, attempting to set defaults may remedy this issue."},
    {T::SettingsNotAvailable, 0x2007u, "Settings are not available for this device."},
    {T::SettingsReadOnly, 0x2008u, "Settings are read-only for this device."},
    {T::CANSettingsNotAvailable, 0x2009u, "CAN settings are not available for this device."},
    {T::CANFDSettingsNotAvailable, 0x2010u, "CANFD settings are not available for this device."},
    {T::LSFTCANSettingsNotAvailable, 0x2011u,
     "LSFTCAN settings are not available for this device."},
    {T::SWCANSettingsNotAvailable, 0x2012u, "SWCAN settings are not available for this device."},
    {T::BaudrateNotFound, 0x2013u, "The baudrate was not found."},
    {T::UnexpectedNetworkType, 0x2014u, "The network type was not found."},
    {T::DeviceFirmwareOutOfDate, 0x2015u,
     "The device firmware is out of date. New API functionality may not be supported."},
    {T::SettingsStructureMismatch, 0x2016u, "Unexpected settings structure for this device."},
    {T::SettingsStructureTruncated, 0x2017u,
     "Settings structure is longer than the device supports and will be truncated."},
    {T::NoDeviceResponse, 0x2018u, "Expected a response from the device but none were found."},
    {T::MessageFormattingError, 0x2019u, "The message was not properly formed."},
    {T::CANFDNotSupported, 0x2020u, "This device does not support CANFD."},
    {T::RTRNotSupported, 0x2021u, "RTR is not supported with CANFD."},
    {T::DeviceDisconnected, 0x2022u, "The device was disconnected."},
    {T::OnlineNotSupported, 0x2023u, "This device does not support going online."},
    {T::TerminationNotSupportedDevice, 0x2024u,
     "This device does not support software selectable termination."},
    {T::TerminationNotSupportedNetwork, 0x2025u,
     "This network does not support software selectable termination on this device."},
    {T::AnotherInTerminationGroupEnabled, 0x2026u,
     "A mutually exclusive network already has termination enabled."},
    {T::NoSerialNumber, 0x2027u,
     "Communication could not be established with the device. Perhaps it is not powered?"},
    {T::NoSerialNumberFW12V, 0x2028u,
     "Communication could not be established with the device. Perhaps it is not powered with 12 "
     "volts or requires a firmware update using Buslens."},
    {T::NoSerialNumber12V, 0x2029u,
     "Communication could not be established with the device. Perhaps it is not powered with 12 "
     "volts?"},
    {T::EthPhyRegisterControlNotAvailable, 0x2030u,
     "Ethernet PHY register control is not available for this device."},
    {T::DiskNotSupported, 0x2031u, "This device does not support accessing the specified disk."},
    {T::EOFReached, 0x2032u, "The requested length exceeds the available data from this disk."},
    {T::SettingsDefaultsUsed, 0x2033u,
     "The device settings could not be loaded, the default settings have been applied."},
    {T::AtomicOperationRetried, 0x2034u,
     "An operation failed to be atomically completed, but will be retried."},
    {T::AtomicOperationCompletedNonatomically, 0x2035u,
     "An ideally-atomic operation was completed nonatomically."},
    {T::WirelessCommunicationError, 0x2036u,
     "The Wireless Zentra stack encountered a communication error."},
    {T::WirelessUploadOverflow, 0x2037u,
     "The Wireless Zentra upload stack has encountered an overflow condition."},
    {T::I2CMessageExceedsMaxLength, 0x2038u, "The I2C message was too long."},
    {T::A2BMessageIncompleteFrame, 0x2039u,
     "At least one of the frames of the A2B message does not contain samples for each channel and "
     "stream."},
    {T::RuneletVersionMismatch, 0x2040u,
     "The version of the runelet engine on the device and the script uploaded are not the same."},
    {T::DiskNotConnected, 0x2041u, "The program tried to access a disk that is not connected."},
    {T::UnexpectedResponse, 0x2042u, "Received an unexpected or invalid response from the device."},
    {T::LiveDataInvalidHandle, 0x2043u, "The live data handle was invalid."},
    {T::LiveDataInvalidCommand, 0x2044u, "The live data command was invalid."},
    {T::LiveDataInvalidArgument, 0x2045u, "The live data argument was invalid."},
    {T::LiveDataVersionMismatch, 0x2046u,
     "The live data version between libqorzen and firmware are not the same."},
    {T::LiveDataNoDeviceResponse, 0x2047u,
     "Expected a response from the device for live data but none were found."},
    {T::LiveDataMaxSignalsReached, 0x2048u,
     "The max amound of signals to subscribe to for live data has been reached."},
    {T::LiveDataCommandFailed, 0x2049u, "The live data command failed."},
    {T::LiveDataEncoding, 0x2050u, "Failure to encode live data message."},
    {T::LiveDataDecoding, 0x2051u, "Failure to decode live data message."},
    {T::LiveDataNotSupported, 0x2052u, "Live data is not supported on this device."},
    {T::LINSettingsNotAvailable, 0x2053u, "LIN settings are not available for this device."},
    {T::ModeNotFound, 0x2054u, "The mode was not found."},
    {T::AppErrorParsingFailure, 0x2055u, "Failure to decode app error message."},
    {T::GPTPNotSupported, 0x2056u, "GPTP clock synchronization is not supported on this device."},
    {T::SettingNotAvailable, 0x2057u, "Requested a setting that is not available on this device"},
    {T::DiskFormatNotSupported, 0x2058u, "Disk formatting is not supported on this device."},
    {T::DiskFormatInvalidCount, 0x2059u,
     "Disk format config disk count is mismatched with device disk count."},
    {T::FailedToRead, 0x3000u, "A read operation failed."},
    {T::FailedToWrite, 0x3001u, "A write operation failed."},
    {T::DriverFailedToOpen, 0x3002u,
     "The device driver encountered a low-level error while opening the device."},
    {T::DriverFailedToClose, 0x3003u,
     "The device driver encountered a low-level error while closing the device."},
    {T::PacketChecksumError, 0x3004u,
     "There was a checksum error while decoding a packet. The packet was dropped."},
    {T::TransmitBufferFull, 0x3005u,
     "The transmit buffer is full and the device is set to non-blocking."},
    {T::DeviceInUse, 0x3006u, "The device is currently in use by another program."},
    {T::PCAPCouldNotStart, 0x3102u,
     "The PCAP driver could not be started. Ethernet devices will not be found."},
    {T::PCAPCouldNotFindDevices, 0x3103u,
     "The PCAP driver failed to find devices. Ethernet devices will not be found."},
    {T::PacketDecodingError, 0x3104u, "There was an error decoding a packet from the device."},
    {T::SocketFailedToOpen, 0x3105u, "Unable to open new socket."},
    {T::FailedToBind, 0x3106u, "Unable to bind socket."},
    {T::ErrorSettingSocketOption, 0x3107u, "A call to setsockopt() failed."},
    {T::GetIfAddrsError, 0x3108u, "A call to getifaddrs() failed."},
    {T::SendToError, 0x3109u, "A call to sendto() failed."},
    {T::MDIOMessageExceedsMaxLength, 0x3110u, "The MDIO message was too long."},
    {T::BRXRecordBufferCorrupted, 0x5000u, "BRX data in record buffer is corrupted."},
    {T::BRXNoValidTimestamp, 0x5001u, "Unable to find a BRX record with a valid timestamp."},
    {T::BRXBufferFormat, 0x5002u, "BRX record buffer is formatted incorrectly."},
    {T::BRXMaxReadAttempts, 0x5003u, "Reached max attempts to read BRX records before exit."},
    {T::BRXRecordParse, 0x5004u, "Failure to parse record bytes from BRX buffer."},
    {T::BRXExtendedSequenceParse, 0x5005u, "Failure to parse extended message record sequence"},
    {T::BRXUnknownError, 0x5006u, "Unknown error in BRX read API."},
    {T::TetherdSocketBind, 0x6000u, "Error binding socket for Tetherd communication"},
    {T::TetherdSocketNonblocking, 0x6001u, "Error setting non-blocking mode for Tetherd socket"},
    {T::TetherdSendReceive, 0x6002u, "Error while sending to or receiving from Tetherd"},
    {T::TetherdVersionTooOld, 0x6003u,
     "Tetherd version is lower than client (libqorzen) version, update Tetherd"},
    {T::TetherdUnexpectedResponse, 0x6004u, "Unexpected response from Tetherd"},
    {T::TetherdMutexLock, 0x6005u, "Error locking Tetherd mutex"},
    {T::TetherdSend, 0x6006u, "Error sending to Tetherd"},
    {T::TetherdReceive, 0x6007u, "Error receiving from Tetherd"},
    {T::TetherdPoll, 0x6008u, "Error polling on Tetherd socket"},
    {T::TetherdNoData, 0x6009u, "No data received from Tetherd"},
    {T::TetherdMulticastJoin, 0x600Au, "Error joining Tetherd multicast group"},
    {T::TetherdUnreachable, 0x600Bu, "Could not reach Tetherd; ensure it is installed and running"},
    {T::DXXSystemError, 0x6100u, "System error, check errno/GetLastError()"},
    {T::DXXInterrupted, 0x6101u, "DXX interrupt called"},
    {T::DXXOverflow, 0x6102u, "Overflow in DXX"},
    {T::DXXIOFailure, 0x6103u, "I/O failure in DXX"},
    {T::DXXInvalidArgument, 0x6104u, "Invalid arg passed to DXX"},
    {T::NoErrorFound, 0xFFFFFFFDu, "No errors were found."},
    {T::TooManyEvents, 0xFFFFFFFEu, "Too many events have occurred. The list has been truncated."},
    {T::Unknown, 0xFFFFFFFFu, "An unknown internal error occurred."},
};

// Expected for a code that has no event type. It is distinct from the text of T::Unknown,
// 0xFFFFFFFF, which is a listed code with its own wording.
constexpr const char* invalidText = "An invalid internal error occurred.";

} // namespace

// Works in both directions: first each table row must yield its text, then the codes that were not
// in the table must yield the default text. The second half catches an event that was added to the
// library without a row here.
TEST(APIEventText, EveryCodeHasItsTextAndNoOtherCodeHasOne) {
    // Filled by the first loop and read by the second, so the table has to be walked completely
    // before the sweep starts.
    std::set<uint32_t> listed;
    for (const auto& c : textTable) {
        // Adds the code to failure messages from this iteration. It is printed in decimal, so
        // 0x1000 shows up as 4096.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(static_cast<uint32_t>(c.type), c.code);
        EXPECT_STREQ(APIEvent::DescriptionForType(c.type), c.text);
        // With no device argument the event belongs to the library itself, which is why the
        // rendering below starts with "API".
        APIEvent event(c.type, S::Info);
        EXPECT_STREQ(event.getDescription(), c.text);
        // A listed code is rendered without its number. The hexadecimal suffix appears just for
        // codes that fall back to the default text.
        EXPECT_EQ(event.describe(), std::string("API Info: ") + c.text);
        listed.insert(c.code);
    }
    // Gaps inside and between the ranges, and every code outside them, have
    // only the default text.
    for (uint32_t code = 0; code <= 0x10000; ++code) {
        // The sweep covers 0 to 0x10000 inclusive, 65537 values, and passes over the listed ones.
        // For example 0x1009 is skipped, while 0x100A is checked against the default text.
        if (listed.count(code) == 0) {
            // ASSERT ends the test at the first mismatch; with EXPECT, a broken fallback could
            // report tens of thousands of failures.
            ASSERT_STREQ(APIEvent::DescriptionForType(static_cast<T>(code)), invalidText) << code;
        }
    }
    // The sweep stops far below the three special codes at the top of the 32-bit range, so the
    // value directly beneath them is checked separately.
    EXPECT_STREQ(APIEvent::DescriptionForType(static_cast<T>(0xFFFFFFFC)), invalidText);
}

// The rendered form is prefix, severity label, colon, text, and for an unlisted code the number in
// parentheses. That number is lowercase hexadecimal with no padding: 0x100A becomes "(0x100a)" and
// zero becomes "(0x0)".
TEST(APIEventText, DescribeRendersPrefixLabelAndHexForUnlistedCodes) {
    auto device = NamedDevice::Make("VEL-Pell 2", "VP1234");
    struct Case {
        // Kept as a plain number, not an enumerator, so that rows can hold codes without an event
        // type, such as 0x1234.
        uint32_t code;
        // Also a raw number, to allow values that are no defined severity. 0x10, 0x20 and 0x30 are
        // labelled Info, Warning and Error; the rows with 0x00, 0x15 and 0xFF all expect "Any", so
        // the match is exact and 0x15 is not rounded down to Info.
        uint8_t severity;
        // Selects the prefix: false gives "API", true gives the device's name and serial, here
        // "VEL-Pell 2 VP1234".
        bool fromDevice;
        std::string expected;
    } cases[] = {
        {0xFFFFFFFE, 0x20, false,
         "API Warning: Too many events have occurred. The list has been truncated."},
        {0x2003, 0x30, true, "VEL-Pell 2 VP1234 Error: The device settings could not be read."},
        {0x1234, 0x10, false, "API Info: An invalid internal error occurred. (0x1234)"},
        {0x0, 0x10, false, "API Info: An invalid internal error occurred. (0x0)"},
        {0x100A, 0x20, true,
         "VEL-Pell 2 VP1234 Warning: An invalid internal error occurred. (0x100a)"},
        {0x7000, 0x30, false, "API Error: An invalid internal error occurred. (0x7000)"},
        {0xFFFFFFFC, 0x30, false, "API Error: An invalid internal error occurred. (0xfffffffc)"},
        {0xFFFFFFFF, 0x30, false, "API Error: An unknown internal error occurred."},
        {0xFFFFFFFD, 0x10, false, "API Info: No errors were found."},
        {0x2022, 0x15, false, "API Any: The device was disconnected."},
        {0x2022, 0x00, false, "API Any: The device was disconnected."},
        {0x2022, 0xFF, true, "VEL-Pell 2 VP1234 Any: The device was disconnected."},
    };
    for (const auto& c : cases) {
        // Both branches of the conditional are spelled as the same weak_ptr type because the
        // expression needs one common type. The shared pointer declared at the top of the test
        // must outlive this loop, since an event whose device has gone is rendered with the "API"
        // prefix.
        APIEvent event(static_cast<T>(c.code), static_cast<S>(c.severity),
                       c.fromDevice ? std::weak_ptr<qorzen::Device>(device)
                                    : std::weak_ptr<qorzen::Device>());
        EXPECT_EQ(event.describe(), c.expected);
    }
}

// Checks that the plain record agrees with the accessors of the event, then that the severity can
// be rewritten after construction.
TEST(APIEvent, RecordCarriesTypeSeverityTimeAndSerial) {
    auto device = NamedDevice::Make("Zentra ONYX 3", "OX0042");
    // The event takes its time when it is constructed, so reading the same clock directly before
    // and after gives the bounds for the checks below.
    auto before = std::chrono::system_clock::now();
    APIEvent event(T::DeviceDisconnected, S::Error, device);
    auto after = std::chrono::system_clock::now();

    const auto& r = event.getRecord();
    // The record stores type and severity as bare numbers, so literals are used here to pin the
    // stored values independently of the enumerators.
    EXPECT_EQ(r.type, 0x2022u);
    EXPECT_EQ(r.severity, 0x30u);
    // Six characters are the longest serial the record holds in full, with the terminating null
    // behind them.
    EXPECT_STREQ(r.serial, "OX0042");
    EXPECT_EQ(event.getSerial(), "OX0042");
    EXPECT_GE(event.getTimepoint(), before);
    EXPECT_LE(event.getTimepoint(), after);
    // The record keeps whole seconds since the epoch, while the time point is finer. The cast
    // drops the fraction, so 12.9 seconds would be stored as 12.
    EXPECT_EQ(r.timestamp, std::chrono::duration_cast<std::chrono::seconds>(
                               event.getTimepoint().time_since_epoch())
                               .count());
    // Reserved bytes have to be zero, not left uninitialised, because they are part of the record
    // handed to callers.
    for (uint8_t b : r.reserved)
        EXPECT_EQ(b, 0);

    // Without a device the serial is empty. The loop below looks at the whole array and not just
    // its first character, so leftover bytes behind an initial null would be noticed too.
    APIEvent library(T::DeviceDisconnected, S::Error);
    EXPECT_TRUE(library.getSerial().empty());
    for (char c : library.getRecord().serial)
        EXPECT_EQ(c, 0);

    event.downgradeFromError();
    EXPECT_EQ(event.getSeverity(), S::Warning);
    // The downgrade sets Warning without looking at the current severity, so an Info event is
    // raised by it. A caller that wants to keep lower severities has to check before calling.
    APIEvent info(T::DeviceDisconnected, S::Info);
    info.downgradeFromError(); // whatever it was
    EXPECT_EQ(info.getSeverity(), S::Warning);
}

// Serial texts from 1000000 up are longer than the record's six characters.
TEST(APIEvent, LongSerialsAreCopiedBoundedAndMatchedWhole) {
    // The three serials share their first six characters, so all of them would look the same in
    // the record: "12345678" and "1234567" are cut to "123456", which is the complete serial of
    // the third device.
    auto longer = NamedDevice::Make("Tollbus 3", "12345678");
    auto seven = NamedDevice::Make("Tollbus 3", "1234567");
    auto six = NamedDevice::Make("Tollbus 3", "123456");

    APIEvent fromLonger(T::DeviceDisconnected, S::Warning, longer);
    // The accessor returns the full text, not the shortened copy in the record.
    EXPECT_EQ(fromLonger.getSerial(), "12345678");
    // The explicit lengths bring the final null into the comparison. The field must therefore be
    // exactly seven bytes, six characters and a terminator; a copy that filled all seven with
    // serial text would fail here.
    EXPECT_EQ(std::string(fromLonger.getRecord().serial, sizeof(fromLonger.getRecord().serial)),
              std::string("123456\0", 7));
    EXPECT_EQ(fromLonger.describe(), "Tollbus 3 12345678 Warning: The device was disconnected.");

    struct Case {
        std::shared_ptr<NamedDevice> device;
        const char* serial;
        // Expected result of isForDevice(). The filter result is derived from it and differs for
        // the empty serial.
        bool match;
    } cases[] = {
        {longer, "12345678", true}, {longer, "123456", false}, {longer, "1234567", false},
        {seven, "1234567", true},   {seven, "123456", false},  {seven, "12345678", false},
        {six, "123456", true},      {six, "1234567", false},   {six, "12345", false},
        {six, "", false},
    };
    for (const auto& c : cases) {
        APIEvent event(T::DeviceDisconnected, S::Warning, c.device);
        SCOPED_TRACE(c.device->getSerial() + " vs " + c.serial);
        // Comparison uses the complete serial in both directions: a prefix such as "123456" does
        // not match the device "12345678", and a longer text does not match a shorter serial.
        EXPECT_EQ(event.isForDevice(c.serial), c.match);
        // An empty serial in a filter means no condition, whereas isForDevice("") is false. For
        // the last row the expression is false || true, so the filter must match; for "12345" it
        // is false || false.
        EXPECT_EQ(EventFilter{.serial = c.serial}.match(event), c.match || !*c.serial);
    }
}

// Conditions that are set in a filter must all hold, and those left at their defaults are ignored.
// The row that combines device a with the serial of b shows that one failing condition is enough
// to reject an event.
TEST(EventFilter, MatchesByTypeSeverityDeviceAndSerial) {
    // Both devices have the same name, so the results can depend on nothing but object identity
    // and serial.
    auto a = NamedDevice::Make("VEL-Marl", "VM0001");
    auto b = NamedDevice::Make("VEL-Marl", "VM0002");
    APIEvent fromA(T::SettingsReadError, S::Error, a);
    // Same type and severity as the event from the device, so that a difference between the two
    // expected columns comes from the device or serial condition alone.
    APIEvent library(T::SettingsReadError, S::Error);

    struct Case {
        const char* what;
        // The device pointer counts just when byDevice is set. That separate flag distinguishes
        // "no device condition" from "device is null": with byDevice set and a null device the
        // filter rejects even the library event, while a device given without the flag has no
        // effect.
        EventFilter filter;
        bool matchesA;
        bool matchesLibrary;
    } cases[] = {
        {"empty", {}, true, true},
        {"same type", {.type = T::SettingsReadError}, true, true},
        {"other type", {.type = T::SettingsVersionError}, false, false},
        {"same severity", {.severity = S::Error}, true, true},
        {"other severity", {.severity = S::Warning}, false, false},
        {"by device a", {.byDevice = true, .device = a.get()}, true, false},
        {"by device b", {.byDevice = true, .device = b.get()}, false, false},
        {"by null device", {.byDevice = true, .device = nullptr}, false, false},
        {"device set, byDevice off", {.device = b.get()}, true, true},
        {"serial of a", {.serial = "VM0001"}, true, false},
        {"serial of b", {.serial = "VM0002"}, false, false},
        {"all of a",
         {.type = T::SettingsReadError,
          .severity = S::Error,
          .byDevice = true,
          .device = a.get(),
          .serial = "VM0001"},
         true,
         false},
        {"device a with serial of b",
         {.byDevice = true, .device = a.get(), .serial = "VM0002"},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.filter.match(fromA), c.matchesA);
        EXPECT_EQ(c.filter.match(library), c.matchesLibrary);
    }
}

// Shows which parts of an event survive its device. The stored serial does, but device and serial
// matching need the device to be alive.
TEST(EventFilter, EventOfDestroyedDeviceKeepsSerialButMatchesNoDevice) {
    auto device = NamedDevice::Make("VEL-Holm", "VH0100");
    // Kept as an address for comparison and not dereferenced, since the object is gone by the time
    // it is used.
    const qorzen::Device* identity = device.get();
    APIEvent event(T::DeviceDisconnected, S::Error, device);
    // Releases the test's reference. The event does not keep the device alive, so from here on its
    // weak pointer is expired.
    device.reset();

    // The prefix falls back to "API" even though the serial is still known, because the device's
    // name can no longer be obtained.
    EXPECT_EQ(event.describe(), "API Error: The device was disconnected.");
    // The serial was copied when the event was constructed, both the full text and the record's
    // field, so neither depends on the device.
    EXPECT_EQ(event.getSerial(), "VH0100");
    EXPECT_STREQ(event.getRecord().serial, "VH0100");
    // The text equals the stored serial, yet the result is false: a match requires a live device,
    // not merely an equal string. Comparing with the stored copy instead would change this result
    // and that of the serial filter below.
    EXPECT_FALSE(event.isForDevice("VH0100"));
    // The former address must not match either. The additional parentheses are needed because the
    // preprocessor would otherwise split the macro argument at the comma between the braces.
    EXPECT_FALSE((EventFilter{.byDevice = true, .device = identity}.match(event)));
    EXPECT_FALSE((EventFilter{.serial = "VH0100"}.match(event)));
    // Conditions that do not involve the device still work, so events of a vanished device can be
    // found by type.
    EXPECT_TRUE((EventFilter{.type = T::DeviceDisconnected}.match(event)));
}
