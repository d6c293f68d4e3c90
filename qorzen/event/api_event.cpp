/*
 * Turns an event code into a record with readable text, and decides which events a filter lets
 * through. The constructor takes the serial from the device while it is alive, then init fills in
 * the description, type, severity and time. The event keeps only a weak reference to its device,
 * so describing it later or testing it against a device must first lock that reference and cope
 * with the device being gone. The description is a pointer to static text, and a code outside the
 * table gets one shared fallback text, which describe recognises in order to add the number.
 */
#include "qorzen/event/api_event.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace qorzen {

namespace {

// Serves as a marker as well as a text: describe compares pointers with it, not characters. Code
// that wants the number appended must return this very constant, since a second literal with the
// same words may have another address.
constexpr const char* invalidText = "An invalid internal error occurred.";

// Takes the raw byte kept in the record, so a value outside the enum can arrive here and gets the
// same label as Any. The spaces at both ends of each label are the only separators between the
// source name and the description.
const char* severityLabel(uint8_t severity) {
    switch (static_cast<APIEvent::Severity>(severity)) {
    case APIEvent::Severity::Info:
        return " Info: ";
    case APIEvent::Severity::Warning:
        return " Warning: ";
    case APIEvent::Severity::Error:
        return " Error: ";
    default:
        return " Any: ";
    }
}

} // namespace

// An empty or expired reference is accepted: the serial then stays unset, and the rest of the
// event is filled in as usual. The body reads the member, not the parameter, because the parameter
// has been moved from by then.
APIEvent::APIEvent(Type type, Severity severity, std::weak_ptr<const EventSource> dev)
    : device(std::move(dev)) {
    // The locked pointer keeps the device alive while its serial is read. The reference may expire
    // at any moment after this block.
    if (auto locked = device.lock()) {
        // Kept as a copy, so the serial outlives the device. The memcpy below writes no terminator
        // and leaves the last byte of the record's field alone, so a shorter serial relies on what
        // the field already held after it.
        serialNumber = locked->getSerial();
        // The record has room for six characters; the whole text stays in serialNumber.
        std::memcpy(record.serial, serialNumber.data(),
                    std::min(serialNumber.size(), sizeof(record.serial) - 1));
    }
    // Runs whether or not a device was found, and does not touch the serial fields.
    init(type, severity);
}

// Sets the fields that do not depend on the device.
void APIEvent::init(Type type, Severity severity) {
    // The clock is read once, so the full-precision time and the whole seconds in the record
    // describe the same instant.
    raisedAt = std::chrono::system_clock::now();
    // Points at a string literal, which lives as long as the program. Copies of the record can
    // share the pointer and nobody frees it.
    record.description = DescriptionForType(type);
    record.type = static_cast<uint32_t>(type);
    record.severity = static_cast<uint8_t>(severity);
    // The cast drops the fraction and does not round: 12.9 seconds after the epoch is stored as
    // 12.
    record.timestamp =
        std::chrono::duration_cast<std::chrono::seconds>(raisedAt.time_since_epoch()).count();
}

// Switches on the number, so each label has to agree with the value of its enumerator. Never
// returns null. In the 0x1000, 0x2000 and 0x3000 groups the last two digits count as if decimal:
// 0x1009 is followed by 0x1010, and 0x100A to 0x100F reach the default case.
const char* APIEvent::DescriptionForType(Type type) {
    switch (static_cast<uint32_t>(type)) {
    case 0x1000u:
        return "The provided zendevice_t object was invalid.";
    case 0x1001u:
        return "A required parameter was NULL.";
    case 0x1002u:
        return "The provided buffer was insufficient. No data was written.";
    case 0x1003u:
        return "The output was too large for the provided buffer and has been truncated.";
    case 0x1004u:
        return "A parameter was out of range.";
    case 0x1005u:
        return "The device is currently open.";
    case 0x1006u:
        return "The device is currently closed.";
    case 0x1007u:
        return "The device is currently online.";
    case 0x1008u:
        return "The device is currently offline.";
    case 0x1009u:
        return "The device is currently polling for messages.";
    case 0x1010u:
        return "The device is not currently polling for messages.";
    case 0x1011u:
        return "Message network is not a supported TX network.";
    case 0x1012u:
        return "The message was too long.";
    case 0x1013u:
        return "The value is not yet present.";
    case 0x1014u:
        return "The timeout was reached.";
    case 0x1015u:
        return "Wireless Zentra functions are not supported on this device.";
    case 0x1016u:
        return "Attempted to set a restricted flag in a Root Directory entry.";
    case 0x1017u:
        return "The requested feature is not supported.";
    case 0x1018u:
        return "Value is too large to convert to fixed point.";
    case 0x1019u:
        return "Value is too small for fixed point precision.";
    // The event does not carry errno: neither the constructor nor init saves it. Whoever needs the
    // number must read it before another call changes it.
    case 0x1020u:
        return "Error returned from syscall, check errno/GetLastError().";
    case 0x1021u:
        return "Attempted to exceed the limit of SecY additions to this port";
    case 0x1022u:
        return "Attempted to exceed the limit of SA additions to this port";
    case 0x1023u:
        return "Attempted to exceed the limit of rule additions to this port";
    case 0x1024u:
        return "Attempted to access an invalid SecY index";
    case 0x1025u:
        return "Attempted to access an invalid SA index";
    case 0x1026u:
        return "Attempted to access an invalid rule index";
    case 0x1027u:
        return "Attempted to set rekey SA when rekey was not enabled";
    case 0x1028u:
        return "MACsec is not supported on this device";
    case 0x1029u:
        return "Attempted to configure device with a macsec configuration for a different device";
    case 0x2000u:
        // The compiler joins adjacent literals with nothing between them, so the space that ends
        // the first piece is needed. The other split texts here rely on the same thing.
        return "Too many messages have been recieved for the polling message buffer, some have "
               "been lost!";
    case 0x2001u:
        return "Communication could not be established with the device. Perhaps it is not powered "
               "or requires a firmware update using Buslens.";
    case 0x2002u:
        return "The device did not return the expected serial number!";
    case 0x2003u:
        return "The device settings could not be read.";
    case 0x2004u:
        return "The settings version is incorrect, please update your firmware with QOR Pivotdesk.";
    case 0x2005u:
        return "The settings length is incorrect, please update your firmware with QOR Pivotdesk.";
    case 0x2006u:
        return "The settings checksum is incorrect, attempting to set defaults may remedy this "
               "issue.";
    case 0x2007u:
        return "Settings are not available for this device.";
    case 0x2008u:
        return "Settings are read-only for this device.";
    case 0x2009u:
        return "CAN settings are not available for this device.";
    case 0x2010u:
        return "CANFD settings are not available for this device.";
    case 0x2011u:
        return "LSFTCAN settings are not available for this device.";
    case 0x2012u:
        return "SWCAN settings are not available for this device.";
    case 0x2013u:
        return "The baudrate was not found.";
    case 0x2014u:
        return "The network type was not found.";
    case 0x2015u:
        return "The device firmware is out of date. New API functionality may not be supported.";
    case 0x2016u:
        return "Unexpected settings structure for this device.";
    case 0x2017u:
        return "Settings structure is longer than the device supports and will be truncated.";
    case 0x2018u:
        return "Expected a response from the device but none were found.";
    case 0x2019u:
        return "The message was not properly formed.";
    case 0x2020u:
        return "This device does not support CANFD.";
    case 0x2021u:
        return "RTR is not supported with CANFD.";
    case 0x2022u:
        return "The device was disconnected.";
    case 0x2023u:
        return "This device does not support going online.";
    case 0x2024u:
        return "This device does not support software selectable termination.";
    case 0x2025u:
        return "This network does not support software selectable termination on this device.";
    case 0x2026u:
        return "A mutually exclusive network already has termination enabled.";
    case 0x2027u:
        // One of four variants of the same failure, differing in the hints they give. This one
        // mentions power only, 0x2001 adds a firmware update, 0x2029 adds 12 volts, and 0x2028 has
        // both.
        return "Communication could not be established with the device. Perhaps it is not powered?";
    case 0x2028u:
        return "Communication could not be established with the device. Perhaps it is not powered "
               "with 12 volts or requires a firmware update using Buslens.";
    case 0x2029u:
        return "Communication could not be established with the device. Perhaps it is not powered "
               "with 12 volts?";
    case 0x2030u:
        return "Ethernet PHY register control is not available for this device.";
    case 0x2031u:
        return "This device does not support accessing the specified disk.";
    case 0x2032u:
        return "The requested length exceeds the available data from this disk.";
    case 0x2033u:
        return "The device settings could not be loaded, the default settings have been applied.";
    case 0x2034u:
        return "An operation failed to be atomically completed, but will be retried.";
    case 0x2035u:
        return "An ideally-atomic operation was completed nonatomically.";
    case 0x2036u:
        return "The Wireless Zentra stack encountered a communication error.";
    case 0x2037u:
        return "The Wireless Zentra upload stack has encountered an overflow condition.";
    case 0x2038u:
        return "The I2C message was too long.";
    case 0x2039u:
        return "At least one of the frames of the A2B message does not contain samples for each "
               "channel and stream.";
    case 0x2040u:
        return "The version of the runelet engine on the device and the script uploaded are not "
               "the same.";
    case 0x2041u:
        return "The program tried to access a disk that is not connected.";
    case 0x2042u:
        return "Received an unexpected or invalid response from the device.";
    case 0x2043u:
        return "The live data handle was invalid.";
    case 0x2044u:
        return "The live data command was invalid.";
    case 0x2045u:
        return "The live data argument was invalid.";
    case 0x2046u:
        return "The live data version between libqorzen and firmware are not the same.";
    case 0x2047u:
        return "Expected a response from the device for live data but none were found.";
    case 0x2048u:
        return "The max amound of signals to subscribe to for live data has been reached.";
    case 0x2049u:
        return "The live data command failed.";
    case 0x2050u:
        return "Failure to encode live data message.";
    case 0x2051u:
        return "Failure to decode live data message.";
    case 0x2052u:
        return "Live data is not supported on this device.";
    case 0x2053u:
        return "LIN settings are not available for this device.";
    case 0x2054u:
        return "The mode was not found.";
    case 0x2055u:
        return "Failure to decode app error message.";
    case 0x2056u:
        return "GPTP clock synchronization is not supported on this device.";
    case 0x2057u:
        return "Requested a setting that is not available on this device";
    case 0x2058u:
        return "Disk formatting is not supported on this device.";
    case 0x2059u:
        return "Disk format config disk count is mismatched with device disk count.";
    case 0x3000u:
        return "A read operation failed.";
    case 0x3001u:
        return "A write operation failed.";
    case 0x3002u:
        return "The device driver encountered a low-level error while opening the device.";
    case 0x3003u:
        return "The device driver encountered a low-level error while closing the device.";
    case 0x3004u:
        return "There was a checksum error while decoding a packet. The packet was dropped.";
    case 0x3005u:
        return "The transmit buffer is full and the device is set to non-blocking.";
    case 0x3006u:
        return "The device is currently in use by another program.";
    // The numbering jumps here from 0x3006 to 0x3102, and codes between them get the fallback
    // text.
    case 0x3102u:
        return "The PCAP driver could not be started. Ethernet devices will not be found.";
    case 0x3103u:
        return "The PCAP driver failed to find devices. Ethernet devices will not be found.";
    case 0x3104u:
        return "There was an error decoding a packet from the device.";
    case 0x3105u:
        return "Unable to open new socket.";
    case 0x3106u:
        return "Unable to bind socket.";
    case 0x3107u:
        return "A call to setsockopt() failed.";
    case 0x3108u:
        return "A call to getifaddrs() failed.";
    case 0x3109u:
        return "A call to sendto() failed.";
    case 0x3110u:
        return "The MDIO message was too long.";
    case 0x5000u:
        return "BRX data in record buffer is corrupted.";
    case 0x5001u:
        return "Unable to find a BRX record with a valid timestamp.";
    case 0x5002u:
        return "BRX record buffer is formatted incorrectly.";
    case 0x5003u:
        return "Reached max attempts to read BRX records before exit.";
    case 0x5004u:
        return "Failure to parse record bytes from BRX buffer.";
    case 0x5005u:
        return "Failure to parse extended message record sequence";
    case 0x5006u:
        return "Unknown error in BRX read API.";
    case 0x6000u:
        return "Error binding socket for Tetherd communication";
    case 0x6001u:
        return "Error setting non-blocking mode for Tetherd socket";
    case 0x6002u:
        return "Error while sending to or receiving from Tetherd";
    case 0x6003u:
        return "Tetherd version is lower than client (libqorzen) version, update Tetherd";
    case 0x6004u:
        return "Unexpected response from Tetherd";
    case 0x6005u:
        return "Error locking Tetherd mutex";
    case 0x6006u:
        return "Error sending to Tetherd";
    case 0x6007u:
        return "Error receiving from Tetherd";
    case 0x6008u:
        return "Error polling on Tetherd socket";
    case 0x6009u:
        return "No data received from Tetherd";
    // This group counts in true hexadecimal, so 0x600A comes directly after 0x6009, unlike the
    // groups above.
    case 0x600Au:
        return "Error joining Tetherd multicast group";
    case 0x600Bu:
        return "Could not reach Tetherd; ensure it is installed and running";
    case 0x6100u:
        return "System error, check errno/GetLastError()";
    case 0x6101u:
        return "DXX interrupt called";
    case 0x6102u:
        return "Overflow in DXX";
    case 0x6103u:
        return "I/O failure in DXX";
    case 0x6104u:
        return "Invalid arg passed to DXX";
    // The three codes from here sit at the very top of the 32-bit range. They are a reason to
    // switch on an unsigned value, as a 32-bit signed int cannot represent them.
    case 0xFFFFFFFDu:
        return "No errors were found.";
    case 0xFFFFFFFEu:
        return "Too many events have occurred. The list has been truncated.";
    // A known code with its own text, so describe adds no number to it, unlike a code that falls
    // through to the default.
    case 0xFFFFFFFFu:
        return "An unknown internal error occurred.";
    // Must return the shared constant itself, because describe detects an unlisted code by this
    // pointer.
    default:
        return invalidText;
    }
}

// The device's name is looked up at each call and not saved, so the same event can read
// differently once its device is gone. With no device, an Error event of type 0x2013 gives "API
// Error: The baudrate was not found."
std::string APIEvent::describe() const {
    auto locked = device.lock();
    return describe(locked ? locked->describe() : "API");
}

// Asks the live device for its serial and does not use the saved copy, so the answer turns false
// once the device is destroyed.
bool APIEvent::isForDevice(const std::string& serial) const {
    // An empty serial matches no event, not even one without a device.
    if (serial.empty())
        return false;
    auto locked = device.lock();
    return locked && locked->getSerial() == serial;
}

// The text is taken by value and serves as the buffer: it arrives holding the source name, is
// extended in place and then returned.
std::string APIEvent::describe(std::string text) const {
    text += severityLabel(record.severity);
    text += record.description;
    // Comparing addresses is enough, since init stored whatever pointer DescriptionForType
    // returned.
    if (record.description == invalidText) {
        // Eight characters are exactly enough for a 32-bit value in base 16, the longest being
        // ffffffff. No room is kept for a terminator because to_chars writes none.
        char hex[8];
        auto res = std::to_chars(hex, hex + sizeof(hex), record.type, 16);
        text += " (0x";
        // The length comes from the end pointer to_chars returned. Type 0x100A yields the digits
        // 100a, in lower case and without padding, so the text ends in " (0x100a)".
        text.append(hex, res.ptr);
        text += ')';
    }
    return text;
}

// All conditions must hold together, and a criterion left at Any or empty is skipped. With both at
// Any, byDevice false and an empty serial, each event passes.
bool EventFilter::match(const APIEvent& event) const {
    if (type != APIEvent::Type::Any && type != event.getType())
        return false;
    // A separate flag turns this test on, so a filter's device pointer counts only when it is set.
    if (byDevice) {
        auto locked = event.getDevice().lock();
        // The filter's pointer is only compared, never dereferenced. Requiring a successful lock
        // also keeps an event of a destroyed device from matching a new one that happens to occupy
        // the same address.
        if (!locked || locked.get() != device)
            return false;
    }
    // An exact match and not a threshold: a filter for Warning turns away Error events too.
    if (severity != APIEvent::Severity::Any && severity != event.getSeverity())
        return false;
    // The empty case has to be decided here, because isForDevice answers false for an empty serial
    // and the filter would then reject everything.
    return serial.empty() || event.isForDevice(serial);
}

} // namespace qorzen
