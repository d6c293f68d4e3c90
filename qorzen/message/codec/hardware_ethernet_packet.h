#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/ethernet_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// Ethernet and automotive-Ethernet frames, both ways.
class HardwareEthernetPacket {
public:
    // Null when the record is short or its length field lies.
    static std::shared_ptr<EthernetMessage> DecodeToMessage(std::span<const uint8_t> bytes);
    // The same into `msg`, which is as a new one is; false where that gives null.
    static bool Decode(std::span<const uint8_t> bytes, EthernetMessage& msg);

    // Replaces the content of `out` with the transmit payload. Refuses, without an
    // event, an empty frame and a description with bit 15 set (that bit marks
    // the header byte on the wire).
    static bool EncodeFromMessage(const EthernetMessage& message, std::vector<uint8_t>& out,
                                  const ReportFunction& report);
};

} // namespace qorzen
