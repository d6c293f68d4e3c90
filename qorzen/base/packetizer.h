#pragma once

#include "qorzen/base/packet.h"
#include "qorzen/base/reuse_pool.h"
#include "qorzen/base/ring_buffer.h"
#include "qorzen/event/api_event.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// Cuts the device byte stream into packets and completes outgoing ones.
//
// The stream is synchronised on 0xAA. Received packets come in three forms:
//   short:     AA  LN  payload[L]  checksum      (L = 1..15, N = short net id)
//   long:      AA  0x  len16  netid16  payload   (len counts from the AA)
//   disk data: AA  AA  AA 55 55  len16  payload  (net id 10)
// Bytes stay in the ring until a packet is complete or a sync candidate is
// rejected, so a packet arriving in pieces is re-read from its header.
// Long and disk-data packets carry no checksum: one is taken only when it
// ends where the stream holds no more or where the next sync byte follows
// (after its pad, if it may have one: an odd packet's, an even disk-data
// payload's). Any other end means its header was not one, as when a packet
// cut short runs into the next. A header cut inside its length field takes
// its length from the packet behind it, whose sync byte stands in that
// field: once whole packets are seen to begin there, it is no header.
class Packetizer {
public:
    explicit Packetizer(ReportFunction report);

    // Parses as far as the ring allows; true when packets are ready, including
    // ones left uncollected from an earlier call. A packet begun before the
    // stream position `staleBefore` (see RingBuffer::consumedCount) that
    // would end after it is waited for only until a whole packet lies held
    // behind that place: then it was none, and the search goes on behind its
    // sync byte.
    bool input(RingBuffer& bytes, uint64_t staleBefore = 0);
    // How many of the ready packets, from the first, began before the
    // `staleBefore` of the input that cut them.
    size_t readyBeforeMark() const { return staleReady; }
    // Hands over the ready packets and forgets them. A packet comes back to
    // this packetizer for reuse once nothing else holds it.
    std::vector<std::shared_ptr<Packet>> output();
    // The same into `into`, whose storage the packetizer keeps for the next
    // packets: once both lists have grown, a read allocates nothing, however
    // few packets it cuts. Clear `into` before the next `input`, so that its
    // packets can be reused.
    void output(std::vector<std::shared_ptr<Packet>>& into);

    // Completes an outgoing packet whose header is already in place: sync byte
    // in front, checksum (short format only) and pad byte behind.
    void packetWrap(std::vector<uint8_t>& packet, bool shortFormat) const;

    // The byte that makes the sum of `data` and itself 0 modulo 256.
    static uint8_t QORChecksum(const std::vector<uint8_t>& data);
    static uint8_t QORChecksum(const uint8_t* data, size_t length);

    // Set by the device model once, before the device opens.
    bool omitChecksum = false; // accept short packets unchecked, send 0x00 as checksum
    bool padToEven = true;     // pad outgoing packets to an even length with 0x41

private:
    enum class ReadState : uint8_t {
        SearchSync = 0,
        ReadHeaderByte = 1,
        ReadLongHeader = 2,
        ReadDiskDataHeader = 3,
        ReadPayload = 4,
    };

    // What begins with a sync byte `at` bytes behind the front, judged by the
    // held bytes before `limit`.
    struct Seen {
        enum Kind : uint8_t {
            Unknown, // needs bytes from `limit` on
            None,    // no packet
            // The two packets:
            Checked,   // a short packet with a good checksum,
            Unchecked, // or one without; a sync byte follows it at `next`
        } kind;
        size_t next = 0;
    };
    Seen seenAt(const RingBuffer& bytes, size_t at, size_t limit, bool heldEnd) const;
    size_t cutInLength(const RingBuffer& bytes, size_t limit) const;
    bool wholePacketFrom(const RingBuffer& bytes, size_t from) const;

    size_t takeWholePackets(std::span<const uint8_t> front, bool frontIsAll);
    static bool endsOnBoundary(const RingBuffer& bytes, size_t end, bool padded);
    bool finishPayload(RingBuffer& bytes, std::span<const uint8_t> front);
    std::vector<uint8_t>& addPacket(size_t payload);
    const std::shared_ptr<Packet>& takeLarge(size_t payload);
    void dropIdleLarge(uint64_t at);
    void setPendingNetwork(uint16_t id);
    ReadState parseState = ReadState::SearchSync;
    int parseOffset = 0;  // ring offset of the payload, counted from the sync byte
    int frameLength = 0;  // sync byte up to, not including, a checksum byte
    int headerLength = 0; // 2, 6 or 7
    bool expectChecksum = false;
    bool sawGoodPacket = false;
    // The byte after an even-length disk-data packet is a pad that may not have
    // arrived yet; it is dropped once it does.
    bool dropNextByte = false;
    Network pendingNetwork;
    uint32_t pendingNetID = 0x10000; // pendingNetwork's id once set
    std::vector<std::shared_ptr<Packet>> readyPackets;
    size_t staleReady = 0; // see readyBeforeMark
    // Packet storage is reused, so that a packet costs no allocation. Short
    // payloads have a pool of their own, so that their buffers are small and
    // near one another.
    ReusePool<Packet> shortPool;
    ReusePool<Packet> longPool;
    // Payloads past the long pool's, in rooms of a power of two up to the
    // largest a packet carries; each room's pool goes once no packet has
    // needed it for a while, so that a burst of large packets leaves nothing.
    struct LargePool {
        ReusePool<Packet> packets;
        uint64_t batch = 0;    // the input call it was last rewound in
        uint64_t lastUsed = 0; // stream position of that call
    };
    static constexpr size_t LargeRooms = 5; // 4 KiB to 64 KiB
    std::array<LargePool, LargeRooms> largePools;
    uint64_t batches = 0;
    uint64_t batchAt = 0; // the stream position of this input call
    uint64_t lookAtLargeAt = UINT64_MAX;
    ReportFunction report;
};

} // namespace qorzen
