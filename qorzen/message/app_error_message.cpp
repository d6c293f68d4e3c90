/*
 * Turns a firmware error report into an AppErrorMessage and gives its code a display text.
 * DecodeToMessage stores the error type and network as raw 16-bit values, and the two getters
 * interpret them only when asked, so a code without a table entry survives decoding unchanged. The
 * text comes from a table indexed directly by the code, with the network's display name in front
 * where the entry asks for it.
 */
#include "qorzen/message/app_error_message.h"

#include "qorzen/base/wire.h"

#include <algorithm>

namespace qorzen {

namespace {

// A text with namesNetwork set starts with ": " because it is appended to a network name; the
// others stand alone.
struct ErrorText {
    bool namesNetwork;
    const char* text;
};

// Indexed by error code, 0 to 48.
constexpr ErrorText kTexts[] = {
    {true, ": RX message buffer full"},
    {true, ": TX message buffer full"},
    {true, ": TX report buffer full"},
    {false, "Received bad packet from DSP IC"},
    {true, ": Driver overflow"},
    {false, "PC buffer overflow"},
    {false, "PC checksum error"},
    {false, "PC missed byte"},
    {false, "PC overrun error"},
    {true, ": Settings incorrectly set"},
    {false, "Too many selected networks"},
    {true, ": Network not enabled"},
    {false, "RTC not correct"},
    {false, "Loaded default settings"},
    {false, "Device reported an internal fault"},
    {false, "RTC command dropped"},
    {false, "TX message buffer flushed"},
    {false, "TX message buffer half full"},
    {false, "Network is not valid"},
    {false, "TX interface is not implemented"},
    {false, "TX message communication is disabled"},
    {false, "RX filter match count exceeded"},
    {true, ": Ethernet preemption not enabled"},
    {true, ": Transmit is not supported in this mode"},
    {true, ": Jumbo frames not supported"},
    {false, "Ethernet IP fragment received"},
    {true, ": Transmit buffer underrun"},
    {false, "Device fan failure"},
    {false, "Device overtemperature"},
    {false, "Transmit message index out of range"},
    {true, ": Undersized frame dropped"},
    {true, ": Oversized frame dropped"},
    {false, "Watchdog event occured"},
    {false, "Device clock failed"},
    {false, "Device clock recovered"},
    {false, "Device peripheral reset"},
    {false, "Device communication failure"},
    {true, ": Transmit unsupported source or packet ID"},
    {true, ": Failed to connect to managers with settings"},
    {true, ": Connected to managers in a invalid state"},
    {true, ": Timeout while attempting to connect to managers"},
    {false, "Device failed to initialize storage disk"},
    {true, ": Invalid settings"},
    {false, "Device rebooted to recover from an unexpected error condition"},
    {false, "Unknown error"},
    {true, ": Mismatch between key in manager and stored key"},
    {true, ": Bus failure"},
    {true, ": Tap overflow"},
    {true, ": Attempted Ethernet transmit without link"},
};

} // namespace

// The message itself sits on the AppError network; the network an error concerns is kept apart in
// errorNetworkId.
AppErrorMessage::AppErrorMessage() : RawMessage(Type::AppError) {
    network = Network(Network::NetID::AppError, false);
}

// Clamps before narrowing, since a plain cast keeps only the low byte and would turn 256 into 0,
// RxMessageBufferFull. Codes 49 to 253 come back as values without an enumerator.
AppErrorType AppErrorMessage::getAppErrorType() const {
    return static_cast<AppErrorType>(errorType > 0xFF ? 0xFF : errorType);
}

std::string AppErrorMessage::getAppErrorString() const {
    // The position in kTexts is the code, so a new text must go in at its own number and none may
    // be reordered.
    if (errorType < std::size(kTexts)) {
        const ErrorText& t = kTexts[errorType];
        if (!t.namesNetwork)
            return t.text;
        // Code 11, for example, gives the display name followed by ": Network not enabled".
        std::string s = Network::NetIDDisplayName(static_cast<Network::NetID>(errorNetworkId));
        return s += t.text;
    }
    // 254 and 255 lie far beyond the table and are matched on their own, against the full 16-bit
    // code.
    if (errorType == 254)
        return "Device error buffer overflow";
    if (errorType == 255)
        return "No error";
    return "Unknown error";
}

std::shared_ptr<Message> AppErrorMessage::DecodeToMessage(std::span<const uint8_t> bytes,
                                                          const ReportFunction& report) {
    // A longer report is accepted and its extra bytes are ignored.
    if (bytes.size() < ReportSize) {
        if (report)
            report(APIEvent::Type::AppErrorParsingFailure, APIEvent::Severity::Error);
        return nullptr;
    }
    auto msg = std::make_shared<AppErrorMessage>();
    msg->errorType = wire::u16(bytes, 0);
    msg->errorNetworkId = wire::u16(bytes, 2);
    // Bytes 4 to 11; the size check above covers exactly these 4 + 8 bytes.
    std::copy_n(bytes.begin() + 4, msg->trailingBytes.size(), msg->trailingBytes.begin());
    return msg;
}

} // namespace qorzen
