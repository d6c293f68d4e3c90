#pragma once

#include "qorzen/base/packet.h"
#include "qorzen/base/reuse_pool.h"
#include "qorzen/event/api_event.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/codec/hardware_iso9141_packet.h"
#include "qorzen/message/message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace qorzen {

// Turns one received packet into one message: by network type for bus
// traffic, by NetID and leading payload bytes for the device's own channels.
// Device ticks become nanoseconds here. Every packet that yields nothing is
// reported through `report`, except the few cases that are no fault (a K-Line
// message still in assembly, an extended reply whose codec declined it).
//
// One decoder serves one read thread; it takes no lock.
class Decoder {
public:
    explicit Decoder(ReportFunction report);

    // True: `result` holds the message. False: nothing for this packet, and
    // `result` is not to be read. The packet may be changed: disk data moves
    // its payload into the message, a wrapped packet is unwrapped in place.
    bool decode(std::shared_ptr<Message>& result, const std::shared_ptr<Packet>& packet);

    // Little-endian value of the 8 bytes at `bytes`.
    static uint64_t GetUInt64FromLEBytes(const uint8_t* bytes);

    // Nanoseconds per device tick; the device model may set 10 once after
    // construction.
    uint16_t timestampResolution = 25;
    ReportFunction report;
    // K-Line messages span several packets.
    HardwareISO9141Packet::Decoder iso9141Decoder;

private:
    // CAN frames are reused once their holders let them go, so that a steady
    // stream of them allocates nothing.
    ReusePool<CANMessage> frames;

    bool decodePacket(std::shared_ptr<Message>& result, Packet& packet);
    bool decodeInternal(std::shared_ptr<Message>& result, Packet& packet);
    bool decodeMain51(std::shared_ptr<Message>& result, const Packet& packet);
    bool decodeExtended(std::shared_ptr<Message>& result, const Packet& packet);
    bool decodeProtobuf(std::shared_ptr<Message>& result, std::span<const uint8_t> payload);
    bool fail(APIEvent::Type type = APIEvent::Type::PacketDecodingError,
              APIEvent::Severity severity = APIEvent::Severity::Error);
    // A codec's message, or the decoding event at `severity` when it gave none.
    bool codecResult(std::shared_ptr<Message>& result, std::shared_ptr<Message> msg,
                     APIEvent::Severity severity = APIEvent::Severity::Error);
    // A codec's message; none is no fault of the decoder's.
    static bool declinable(std::shared_ptr<Message>& result, std::shared_ptr<Message> msg);
    static std::shared_ptr<Message> RawFallback(const Packet& packet);
};

} // namespace qorzen
