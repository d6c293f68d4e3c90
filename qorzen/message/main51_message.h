#pragma once

#include "qorzen/base/command.h"
#include "qorzen/message/message.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qorzen {

// A device's reply to a one-byte command (NetID 11); also what the encoder sends
// a command as. `data` holds the bytes after the command byte.
class Main51Message : public RawMessage {
public:
    Main51Message() : RawMessage(Type::Main51) {}

    Command command{};
    // Only the encoder reads this; decoded replies leave it false.
    bool useShortForm = false;
};

// The reply to the serial-number command; `data` stays empty.
class SerialNumberMessage : public Main51Message {
public:
    SerialNumberMessage() { command = Command::RequestSerialNumber; }

    std::string serial;
    std::optional<std::array<uint8_t, 6>> macAddress;
    // Kept as received.
    std::optional<std::array<uint8_t, 16>> boardSerial;
};

} // namespace qorzen
