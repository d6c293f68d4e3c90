#include "qorzen/base/packetizer.h"

#include "qorzen/event/event_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace qorzen {

namespace {

constexpr uint8_t SyncByte = 0xAA;
constexpr uint8_t PadByte = 0x41;
constexpr int ShortHeaderLength = 2;
constexpr int LongHeaderLength = 6;
constexpr int DiskDataHeaderLength = 7;
constexpr uint8_t DiskDataPreamble[3] = {0xAA, 0x55, 0x55};
constexpr uint16_t DiskDataNetID = static_cast<uint16_t>(Network::NetID::DiskData);

// The largest payload each pool takes, the long pool's an Ethernet frame of
// 1,500 bytes with its record header: a larger payload goes to the pool of
// its room, so a kept packet never holds more than its pool's room. Each pool
// covers all that one read cuts; past that it keeps at most these many
// packets while its oldest are held, the short pool a 64 KiB read of CAN
// traffic, the long one (and each large one) the Ethernet frames of such a
// read.
constexpr size_t ShortPayloadBytes = 64;
constexpr size_t LongPayloadBytes = 2048;
constexpr size_t ShortPoolPackets = 4096;
constexpr size_t LongPoolPackets = 1024;
// The room of the smallest large packet; each next room is twice the last.
constexpr size_t LargeRoomShift = 12;
// The stream a large packet's pool goes unused for before it is let go.
constexpr uint64_t LargeIdleBytes = 8 << 20;

template <size_t Reserve> std::shared_ptr<Packet> FreshPacket() {
    auto packet = std::make_shared<Packet>();
    packet->data.reserve(Reserve);
    return packet;
}

// The bytes before the first sync byte in `front`, or all of them.
size_t FindSync(std::span<const uint8_t> front) {
    // In a healthy stream the sync byte follows a checksum or pad byte or two.
    const size_t near = std::min<size_t>(front.size(), 4);
    for (size_t i = 0; i < near; ++i) {
        if (front[i] == SyncByte)
            return i;
    }
    const void* hit = std::memchr(front.data() + near, SyncByte, front.size() - near);
    return hit == nullptr ? front.size()
                          : static_cast<size_t>(static_cast<const uint8_t*>(hit) - front.data());
}

// The `count` held bytes at `offset`: in place when they lie within `front`,
// the ring's first piece, else copied into `scratch`.
const uint8_t* Peek(const RingBuffer& bytes, std::span<const uint8_t> front, size_t offset,
                    size_t count, uint8_t* scratch) {
    if (offset + count <= front.size())
        return front.data() + offset;
    bytes.read(scratch, offset, count);
    return scratch;
}

} // namespace

Packetizer::Packetizer(ReportFunction reportFn)
    : shortPool(ShortPoolPackets),
      longPool(LongPoolPackets), largePools{LargePool{ReusePool<Packet>(LongPoolPackets)},
                                            LargePool{ReusePool<Packet>(LongPoolPackets)},
                                            LargePool{ReusePool<Packet>(LongPoolPackets)},
                                            LargePool{ReusePool<Packet>(LongPoolPackets)},
                                            LargePool{ReusePool<Packet>(LongPoolPackets)}},
      report(std::move(reportFn)) {}

uint8_t Packetizer::QORChecksum(const uint8_t* data, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return static_cast<uint8_t>(-sum);
}

uint8_t Packetizer::QORChecksum(const std::vector<uint8_t>& data) {
    return QORChecksum(data.data(), data.size());
}

void Packetizer::packetWrap(std::vector<uint8_t>& packet, bool shortFormat) const {
    packet.reserve(packet.size() + 3);
    if (shortFormat)
        packet.push_back(omitChecksum ? uint8_t{0} : QORChecksum(packet));
    packet.insert(packet.begin(), SyncByte);
    if (padToEven && packet.size() % 2 != 0)
        packet.push_back(PadByte);
}

std::vector<std::shared_ptr<Packet>> Packetizer::output() {
    staleReady = 0;
    auto out = std::exchange(readyPackets, {});
    // As much room as the largest read so far took, so that the list does not
    // grow packet by packet again after a smaller read.
    readyPackets.reserve(out.capacity());
    return out;
}

void Packetizer::output(std::vector<std::shared_ptr<Packet>>& into) {
    staleReady = 0;
    into.clear();
    into.swap(readyPackets);
}

// The states run in the order of their codes, so that one pass of the loop
// takes a whole packet when its bytes are there; a state that must wait
// returns, one that drops bytes starts the next pass.
bool Packetizer::input(RingBuffer& bytes, uint64_t staleBefore) {
    shortPool.rewind();
    longPool.rewind();
    // The large pools are rewound when first taken from in a call.
    ++batches;
    batchAt = bytes.consumedCount();
    if (batchAt >= lookAtLargeAt)
        dropIdleLarge(batchAt);
    // True when the packet in hand, which needs `need` bytes from its sync
    // byte on, is not whole, began before `staleBefore` and would end after
    // it, and a whole packet lies held behind that place: the device sent
    // that one after it, so it was the rest of a packet cut short. Only its
    // sync byte goes, so that whole packets behind it come out. One still
    // arriving is waited for.
    const auto givenUp = [&](size_t need) {
        const uint64_t at = bytes.consumedCount();
        if (bytes.size() >= need || at >= staleBefore || at + need <= staleBefore ||
            !wholePacketFrom(bytes, static_cast<size_t>(staleBefore - at)))
            return false;
        bytes.pop_front();
        parseState = ReadState::SearchSync;
        parseOffset = 0;
        return true;
    };
    for (;;) {
        const size_t held = bytes.size();
        // The bytes up to the end of the ring's storage: nearly always the
        // whole packet.
        const auto front = bytes.contiguous(0);
        if (parseState == ReadState::SearchSync) {
            if (held == 0)
                return !readyPackets.empty();
            // Stale bytes go through the states, which give up what runs past them.
            if (!dropNextByte && bytes.consumedCount() >= staleBefore) {
                if (const size_t taken = takeWholePackets(front, front.size() == held);
                    taken != 0) {
                    bytes.pop(taken);
                    continue;
                }
            }
            if (dropNextByte) {
                bytes.pop_front();
                dropNextByte = false;
                continue;
            }
            if (const size_t sync = FindSync(front); sync != 0) {
                bytes.pop(sync);
                continue;
            }
            parseOffset = 1;
            parseState = ReadState::ReadHeaderByte;
        }
        if (parseState == ReadState::ReadHeaderByte) {
            if (givenUp(2))
                continue;
            if (held < 2)
                return !readyPackets.empty();
            uint8_t scratch;
            const uint8_t header = *Peek(bytes, front, 1, 1, &scratch);
            const int length = header >> 4;
            const uint16_t id = header & 0x0F;
            if (length == 0x0A && id == 0x0A) {
                setPendingNetwork(id);
                parseState = ReadState::ReadDiskDataHeader;
            } else if (length != 0) {
                setPendingNetwork(id);
                expectChecksum = true;
                frameLength = length + ShortHeaderLength;
                headerLength = ShortHeaderLength;
                parseOffset = ShortHeaderLength;
                parseState = ReadState::ReadPayload;
            } else {
                // The long header names the network.
                parseState = ReadState::ReadLongHeader;
            }
        }
        if (parseState == ReadState::ReadLongHeader) {
            if (givenUp(LongHeaderLength))
                continue;
            if (held < LongHeaderLength)
                return !readyPackets.empty();
            uint8_t scratch[LongHeaderLength];
            const uint8_t* header = Peek(bytes, front, 0, LongHeaderLength, scratch);
            frameLength = header[2] | header[3] << 8;
            setPendingNetwork(static_cast<uint16_t>(header[4] | header[5] << 8));
            if (frameLength < LongHeaderLength) {
                bytes.pop_front();
                EventManager::GetInstance().add(APIEvent::Type::FailedToRead,
                                                APIEvent::Severity::Error);
                parseState = ReadState::SearchSync;
                continue;
            }
            expectChecksum = false;
            headerLength = LongHeaderLength;
            parseOffset = LongHeaderLength;
            parseState = ReadState::ReadPayload;
        }
        if (parseState == ReadState::ReadDiskDataHeader) {
            const size_t checkable = std::min<size_t>(held, DiskDataHeaderLength);
            uint8_t scratch[DiskDataHeaderLength];
            const uint8_t* header = Peek(bytes, front, 0, checkable, scratch);
            const size_t preamble = std::min<size_t>(checkable, 2 + sizeof(DiskDataPreamble));
            if (std::memcmp(header + 2, DiskDataPreamble, preamble - 2) != 0) {
                bytes.pop_front();
                parseState = ReadState::SearchSync;
                continue;
            }
            if (givenUp(DiskDataHeaderLength))
                continue;
            if (held < DiskDataHeaderLength)
                return !readyPackets.empty();
            expectChecksum = false;
            headerLength = DiskDataHeaderLength;
            frameLength = (header[5] | header[6] << 8) + DiskDataHeaderLength;
            parseOffset = DiskDataHeaderLength;
            parseState = ReadState::ReadPayload;
        }
        // ReadPayload
        const size_t need = static_cast<size_t>(frameLength) + (expectChecksum ? 1 : 0);
        // Judged by the bytes up to its end only, so that however the stream
        // is cut the same packets come out.
        const size_t cut = expectChecksum ? 0 : cutInLength(bytes, std::min(held, need));
        if (cut == 0 && givenUp(need))
            continue;
        if (cut == 0 && held < need)
            return !readyPackets.empty();
        // A device pads its packets to an even length, and an even disk-data
        // payload.
        const bool padded = frameLength % 2 != 0 ||
                            (static_cast<uint16_t>(pendingNetwork.getNetID()) == DiskDataNetID &&
                             (frameLength - headerLength) % 2 == 0);
        // One across the mark may be the rest of a reply cut short: where the
        // held bytes stop, the byte behind tells.
        const uint64_t at = bytes.consumedCount();
        if (cut == 0 && !expectChecksum && at < staleBefore && at + need > staleBefore &&
            (held == need || (padded && held == need + 1 && bytes[need] != SyncByte)))
            return !readyPackets.empty();
        if (cut != 0 ||
            (!expectChecksum && !endsOnBoundary(bytes, static_cast<size_t>(frameLength), padded))) {
            // Not a packet: the search goes on behind its sync byte, or where
            // the packets behind a cut header begin.
            if (sawGoodPacket)
                EventManager::GetInstance().add(APIEvent::Type::FailedToRead,
                                                APIEvent::Severity::Error);
            bytes.pop(cut != 0 ? cut : 1);
            parseState = ReadState::SearchSync;
            parseOffset = 0;
            continue;
        }
        if (finishPayload(bytes, front) && at < staleBefore)
            ++staleReady;
        parseState = ReadState::SearchSync;
        parseOffset = 0;
    }
}

void Packetizer::setPendingNetwork(uint16_t id) {
    // Most packets are on the network of the one before.
    if (pendingNetID == id)
        return;
    pendingNetwork.setValue(static_cast<Network::NetID>(id), false);
    pendingNetID = id;
}

// Whether a packet without checksum that ends `end` bytes behind the front
// ends on a packet boundary: the held bytes stop there, or the next sync byte
// follows; after a packet with a pad, that may come first.
bool Packetizer::endsOnBoundary(const RingBuffer& bytes, size_t end, bool padded) {
    const size_t held = bytes.size();
    if (held == end || (padded && held == end + 1))
        return true;
    return bytes[end] == SyncByte || (padded && bytes[end + 1] == SyncByte);
}

Packetizer::Seen Packetizer::seenAt(const RingBuffer& bytes, size_t at, size_t limit,
                                    bool heldEnd) const {
    if (at + ShortHeaderLength > limit)
        return {Seen::Unknown};
    const uint8_t header = bytes[at + 1];
    const size_t length = header >> 4;
    size_t frame = 0;
    Seen::Kind kind = Seen::Unchecked;
    if (header == 0xAA) {
        if (at + DiskDataHeaderLength > limit)
            return {Seen::Unknown};
        for (size_t i = 0; i < sizeof(DiskDataPreamble); ++i) {
            if (bytes[at + 2 + i] != DiskDataPreamble[i])
                return {Seen::None};
        }
        frame = DiskDataHeaderLength + (bytes[at + 5] | bytes[at + 6] << 8);
    } else if (length != 0) {
        frame = ShortHeaderLength + length + 1;
        if (at + frame > limit)
            return {Seen::Unknown};
        if (!omitChecksum) {
            // Payload and checksum sum to 0.
            uint8_t sum = 0;
            for (size_t i = at + ShortHeaderLength; i < at + frame; ++i)
                sum = static_cast<uint8_t>(sum + bytes[i]);
            if (sum != 0)
                return {Seen::None};
            kind = Seen::Checked;
        }
    } else {
        if (at + LongHeaderLength > limit)
            return {Seen::Unknown};
        frame = bytes[at + 2] | bytes[at + 3] << 8;
        if (frame < LongHeaderLength)
            return {Seen::None};
    }
    const size_t end = at + frame;
    const bool padded = frame % 2 != 0;
    if (heldEnd && (end == limit || (padded && end + 1 == limit)))
        return {kind, limit};
    for (size_t next = end; next <= end + (padded ? 1 : 0); ++next) {
        if (next >= limit)
            return {Seen::Unknown};
        if (bytes[next] == SyncByte)
            return {kind, next};
    }
    return {Seen::None};
}

// Whether the packet in hand, one without checksum, is a header cut inside
// its length field, judged by the bytes before `limit`: a sync byte there
// begins two packets, each whole and followed by a sync byte, a short one's
// checksum good. Packets in a payload seldom chain so. Returns where, or 0.
size_t Packetizer::cutInLength(const RingBuffer& bytes, size_t limit) const {
    const size_t field = headerLength == LongHeaderLength ? 2 : 5;
    for (size_t at = field; at < field + 2 && at < limit; ++at) {
        if (bytes[at] != SyncByte)
            continue;
        const Seen first = seenAt(bytes, at, limit, false);
        if (first.kind >= Seen::Checked &&
            seenAt(bytes, first.next, limit, false).kind >= Seen::Checked)
            return at;
    }
    return 0;
}

// Whether a sync byte from `from` bytes behind the front on begins a packet
// whose bytes are all held, a short one's checksum good, that ends where the
// held bytes do or a sync byte follows.
bool Packetizer::wholePacketFrom(const RingBuffer& bytes, size_t from) const {
    const size_t held = bytes.size();
    for (size_t at = from; at < held;) {
        auto run = bytes.contiguous(at);
        run = run.first(std::min(run.size(), held - at));
        const size_t sync = FindSync(run);
        at += sync;
        if (sync == run.size())
            continue;
        if (seenAt(bytes, at, held, true).kind >= Seen::Checked)
            return true;
        ++at;
    }
    return false;
}

// The common packets that lie whole in `front`, one after another, with the
// bytes before each sync byte: short ones with a good checksum and long ones
// that end on a boundary, on any network but disk data. `frontIsAll` when
// the ring holds nothing behind `front`. Stops at anything else, which the
// states take; returns the bytes passed.
size_t Packetizer::takeWholePackets(std::span<const uint8_t> front, bool frontIsAll) {
    const uint8_t* const bytes = front.data();
    const size_t end = front.size();
    size_t at = 0;
    for (;;) {
        at += FindSync(front.subspan(at));
        const size_t left = end - at;
        if (left < ShortHeaderLength)
            return at;
        const uint8_t* const packet = bytes + at;
        const size_t length = packet[1] >> 4;
        uint16_t id = packet[1] & 0x0F;
        size_t header = ShortHeaderLength;
        size_t frame = length + ShortHeaderLength;
        if (length == 0) {
            if (left < LongHeaderLength)
                return at;
            frame = packet[2] | packet[3] << 8;
            id = static_cast<uint16_t>(packet[4] | packet[5] << 8);
            header = LongHeaderLength;
            // A sync byte in the length field: the states look whether the
            // header was cut there.
            if (frame < LongHeaderLength || left < frame || packet[2] == SyncByte ||
                packet[3] == SyncByte)
                return at;
            // Where what follows cannot be seen here, the states look. An odd
            // packet may have a pad byte behind it.
            const size_t pad = frame % 2;
            if (left <= frame + pad
                    ? !frontIsAll
                    : packet[frame] != SyncByte && (pad == 0 || packet[frame + 1] != SyncByte))
                return at;
        } else {
            if (left <= frame || packet[1] == 0xAA)
                return at;
            if (!omitChecksum && packet[frame] != QORChecksum(packet + header, length))
                return at;
        }
        if (id == DiskDataNetID)
            return at;
        setPendingNetwork(id);
        sawGoodPacket = true;
        auto& data = addPacket(frame - header);
        // Into cleared storage: one copy, where an assign over a shorter
        // payload makes two.
        data.clear();
        data.insert(data.end(), packet + header, packet + frame);
        at += frame;
    }
}

// A ready packet on the pending network, its payload yet to be filled in.
[[gnu::always_inline]] inline std::vector<uint8_t>& Packetizer::addPacket(size_t payload) {
    if (payload <= ShortPayloadBytes)
        readyPackets.push_back(shortPool.take(FreshPacket<ShortPayloadBytes>));
    else if (payload <= LongPayloadBytes)
        readyPackets.push_back(longPool.take(FreshPacket<LongPayloadBytes>));
    else
        readyPackets.push_back(takeLarge(payload));
    Packet& packet = *readyPackets.back();
    packet.network = pendingNetwork;
    return packet.data;
}

// A packet from the pool of the room `payload` needs.
[[gnu::noinline]] const std::shared_ptr<Packet>& Packetizer::takeLarge(size_t payload) {
    const size_t room = std::bit_width((payload - 1) >> LargeRoomShift);
    LargePool& pool = largePools[room];
    if (pool.batch != batches) {
        pool.batch = batches;
        pool.packets.rewind();
    }
    pool.lastUsed = batchAt;
    lookAtLargeAt = std::min(lookAtLargeAt, batchAt + LargeIdleBytes);
    return pool.packets.take([room] {
        auto packet = std::make_shared<Packet>();
        packet->data.reserve(size_t{1} << (LargeRoomShift + room));
        return packet;
    });
}

// Lets go of the large pools no packet has needed for a while.
void Packetizer::dropIdleLarge(uint64_t at) {
    lookAtLargeAt = UINT64_MAX;
    for (LargePool& pool : largePools) {
        if (pool.packets.size() == 0)
            continue;
        if (at - pool.lastUsed >= LargeIdleBytes)
            pool.packets.clear();
        else
            lookAtLargeAt = std::min(lookAtLargeAt, pool.lastUsed + LargeIdleBytes);
    }
}

bool Packetizer::finishPayload(RingBuffer& bytes, std::span<const uint8_t> front) {
    const size_t offset = static_cast<size_t>(parseOffset);
    const size_t size = static_cast<size_t>(frameLength - headerLength);
    if (expectChecksum && !omitChecksum) {
        // A short payload and its checksum byte, at most 16 bytes.
        uint8_t scratch[16];
        const uint8_t* payload = Peek(bytes, front, offset, size + 1, scratch);
        if (payload[size] != QORChecksum(payload, size)) {
            if (sawGoodPacket)
                report(APIEvent::Type::PacketChecksumError, APIEvent::Severity::Error);
            // Only the sync byte goes: the rest is searched again for a sync byte.
            bytes.pop_front();
            return false;
        }
    }

    sawGoodPacket = true;
    // The one copy out of the ring, in two pieces where the payload wraps.
    auto& data = addPacket(size);
    data.clear();
    if (offset + size <= front.size()) {
        data.insert(data.end(), front.data() + offset, front.data() + offset + size);
    } else {
        for (size_t at = offset; data.size() < size; at = offset + data.size()) {
            const auto run = bytes.contiguous(at);
            const size_t n = std::min(run.size(), size - data.size());
            data.insert(data.end(), run.data(), run.data() + n);
        }
    }
    const bool evenDiskData =
        static_cast<uint16_t>(pendingNetwork.getNetID()) == DiskDataNetID && size % 2 == 0;
    // A short packet's checksum byte stays: the next search discards it.
    bytes.pop(static_cast<size_t>(frameLength));
    dropNextByte = evenDiskData;
    return true;
}

} // namespace qorzen
