#pragma once

#include "qorzen/base/packet.h"
#include "qorzen/base/reuse_pool.h"
#include "qorzen/event/api_event.h"
#include "qorzen/message/a2b_message.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/codec/hardware_iso9141_packet.h"
#include "qorzen/message/disk_data_message.h"
#include "qorzen/message/ethernet_message.h"
#include "qorzen/message/flexray_message.h"
#include "qorzen/message/i2c_message.h"
#include "qorzen/message/lin_message.h"
#include "qorzen/message/mdio_message.h"
#include "qorzen/message/message.h"
#include "qorzen/message/spi_message.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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
    // Messages kept for reuse while their holders have the older ones, enough
    // for a device's polling queue (20,000 messages at most).
    static constexpr size_t PoolSize = 32768;
    // Messages of one kind, reused once their holders let them go, so that a
    // steady stream of them allocates nothing.
    template <typename M> struct MessagePool {
        ReusePool<M> items{PoolSize};
        // Each message's storage grows at once to the largest record of its
        // kind kept yet, never per message; larger records use the spares.
        size_t largestRecord = 0;
    };
    // CAN frames, each with room for the 64 data bytes of an FD frame.
    ReusePool<CANMessage> frames{PoolSize};
    MessagePool<CANErrorMessage> canErrors;
    MessagePool<EthernetMessage> ethernetFrames;
    MessagePool<LINMessage> linFrames;
    MessagePool<FlexRayMessage> flexRayFrames;
    MessagePool<I2CMessage> i2cFrames;
    MessagePool<A2BMessage> a2bFrames;
    MessagePool<SPIMessage> spiFrames;
    MessagePool<MDIOMessage> mdioFrames;
    // Disk data takes the packet's storage over, and gives its own in return.
    MessagePool<DiskDataMessage> diskBlocks;
    // The storage of records past what a message keeps, and of disk blocks
    // whose room differs from the message's, between the records that use it.
    struct Spares {
        SpareBuffers<std::vector<uint8_t>> bytes;
        SpareBuffers<std::vector<uint32_t>> words;
    };
    Spares spares;
    // Messages handed out with storage from the spares, oldest first. Once
    // one is free again (its pool alone holds it), that storage goes back to
    // the spares, whichever message its pool hands out next: a message the
    // pool does not come to for a while keeps none of it from the records
    // that need it.
    struct Lent {
        std::weak_ptr<Message> message;
        const Message* raw = nullptr;
        // The storage lent: once the message has other, its pool handed it
        // out again and that storage went back then.
        const void* storage = nullptr;
        const void* (*storageOf)(const Message&) = nullptr;
        void (*giveBack)(Message&, Spares&) = nullptr;
        // Its pool's count of messages let go, then: once that changes, the
        // message may be a holder's alone.
        const uint64_t* dropped = nullptr;
        uint64_t droppedThen = 0;
    };
    // Past this many, the oldest is forgotten and keeps its storage until its
    // pool hands it out again.
    static constexpr size_t MostLent = 4096;
    std::vector<Lent> lent; // a ring
    size_t lentFirst = 0;
    size_t lentCount = 0;
    size_t lentSinceLook = 0; // since the last look at all
    bool lastLookFound = true;
    template <typename M> void lend(const std::shared_ptr<M>& msg, const ReusePool<M>& pool);
    bool takeBack(Lent& l, const Message* inHand);
    void takeBackLent();
    void takeBackAllLent(const Message* inHand, bool always = false);
    // Packets until the next look at the spare storage no record took.
    static constexpr uint32_t SpareLookEvery = 4096;
    uint32_t untilSpareLook = SpareLookEvery;

    const std::shared_ptr<CANMessage>& takeFrame();
    void lookAtSpares();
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
