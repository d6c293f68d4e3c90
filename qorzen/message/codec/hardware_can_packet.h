#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/can_message.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qorzen {

// The DLC code for a data length; none when the length does not fit (above 8
// without CAN FD, above 64 with it). Lengths between FD sizes take the next one up.
std::optional<uint8_t> CAN_LengthToDLC(size_t dataLength, bool isCanFd);

// CAN and CAN FD frames on the wire: the compact transmit payload one way, the
// 24-byte receive record the other.
class HardwareCANPacket {
public:
    // A CANMessage, or a CANErrorMessage when the record reports the controller's
    // error state; null for a short record. The network is left invalid and the
    // timestamp in device ticks.
    static std::shared_ptr<Message> DecodeToMessage(std::span<const uint8_t> bytes);
    // The record reports the controller's error state, not a frame.
    static bool ReportsError(std::span<const uint8_t> bytes);
    // Sets every field of `frame` but the network from a record that reports a
    // frame, into the data storage `frame` already has; false for a short or
    // an error record, leaving `frame` unspecified.
    static bool DecodeFrame(std::span<const uint8_t> bytes, CANMessage& frame);
    // The controller's error state from an error record into `error`, which is
    // as a new one is; false for any other record.
    static bool DecodeError(std::span<const uint8_t> bytes, CANErrorMessage& error);

    // Appends the transmit payload to `out`. On refusal the event has been
    // reported and nothing is appended.
    static bool EncodeFromMessage(const CANMessage& message, std::vector<uint8_t>& out,
                                  const ReportFunction& report);
};

} // namespace qorzen
