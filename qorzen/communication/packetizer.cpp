/*
 * Wraps outgoing packets and finds incoming ones in a ring of raw bytes. input runs a state
 * machine: find the sync byte, read one of three header forms, wait for the whole packet, then let
 * finishPayload check it and queue it for output. The parse state persists between calls, while
 * the packet's bytes stay in the ring until it is accepted, so a false start costs one byte and
 * the rest is searched again. Callers must therefore leave unread bytes in the ring between calls.
 */
#include "qorzen/communication/packetizer.h"

#include "qorzen/event/event_manager.h"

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

// Offset of the first sync byte in the ring, or the ring's size when none is held.
size_t FindSync(const RingBuffer& bytes, size_t held) {
    // In a healthy stream the sync byte follows a checksum or pad byte or two.
    const size_t near = std::min<size_t>(held, 4);
    for (size_t i = 0; i < near; ++i) {
        if (bytes[i] == SyncByte)
            return i;
    }
    // The ring is copied out in blocks because memchr needs contiguous memory.
    uint8_t window[64];
    for (size_t offset = near; offset < held; offset += sizeof(window)) {
        const size_t n = std::min(sizeof(window), held - offset);
        bytes.read(window, offset, n);
        if (const void* hit = std::memchr(window, SyncByte, n))
            return offset + static_cast<size_t>(static_cast<const uint8_t*>(hit) - window);
    }
    return held;
}

} // namespace

Packetizer::Packetizer(ReportFunction reportFn) : report(std::move(reportFn)) {}

uint8_t Packetizer::QORChecksum(const uint8_t* data, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    // The negated sum makes data plus checksum add up to 0 modulo 256: bytes 10 F5 sum to 05, so
    // the checksum is FB.
    return static_cast<uint8_t>(-sum);
}

uint8_t Packetizer::QORChecksum(const std::vector<uint8_t>& data) {
    return QORChecksum(data.data(), data.size());
}

// The order matters: the checksum covers the packet without its sync byte, and the padding counts
// both. Five bytes in short format become 6 with the checksum, 7 with the sync byte and 8 with the
// pad.
void Packetizer::packetWrap(std::vector<uint8_t>& packet, bool shortFormat) const {
    packet.reserve(packet.size() + 3);
    if (shortFormat)
        packet.push_back(omitChecksum ? uint8_t{0} : QORChecksum(packet));
    packet.insert(packet.begin(), SyncByte);
    if (padToEven && packet.size() % 2 != 0)
        packet.push_back(PadByte);
}

std::vector<std::shared_ptr<Packet>> Packetizer::output() {
    std::vector<std::shared_ptr<Packet>> out;
    out.swap(readyPackets);
    return out;
}

// Loops until the current state needs more bytes than are held. True means packets wait for
// output, including any left from an earlier call.
bool Packetizer::input(RingBuffer& bytes) {
    for (;;) {
        const size_t held = bytes.size();
        switch (parseState) {
        case ReadState::SearchSync: {
            if (held == 0)
                return !readyPackets.empty();
            if (dropNextByte) {
                // This byte is removed without looking at its value, so even 0xAA here is not
                // taken for a sync byte.
                bytes.pop_front();
                dropNextByte = false;
                break;
            }
            const size_t sync = FindSync(bytes, held);
            if (sync != 0) {
                bytes.pop(sync);
                break;
            }
            parseOffset = 1;
            parseState = ReadState::ReadHeaderByte;
            break;
        }
        case ReadState::ReadHeaderByte: {
            if (held < 2)
                return !readyPackets.empty();
            const uint8_t header = bytes[1];
            // The high nibble is the payload length and the low nibble the network. Header 0x83
            // means 8 bytes on network 3: frameLength is 10, the checksum sits at offset 10, and
            // 11 bytes must be held. A zero length selects the long form, and 0xAA the disk data
            // form.
            const int length = header >> 4;
            const uint16_t id = header & 0x0F;
            pendingNetwork.setValue(static_cast<Network::NetID>(id), false);
            if (length == 0x0A && id == 0x0A) {
                parseState = ReadState::ReadDiskDataHeader;
            } else if (length != 0) {
                expectChecksum = true;
                frameLength = length + ShortHeaderLength;
                headerLength = ShortHeaderLength;
                parseOffset = ShortHeaderLength;
                parseState = ReadState::ReadPayload;
            } else {
                parseState = ReadState::ReadLongHeader;
            }
            break;
        }
        case ReadState::ReadLongHeader: {
            if (held < LongHeaderLength)
                return !readyPackets.empty();
            uint8_t header[LongHeaderLength];
            bytes.read(header, 0, sizeof(header));
            // The long form's length counts its own six header bytes, so 0E 00 means 14 in all and
            // 8 of payload. The network read here replaces the one taken from the header nibble.
            frameLength = header[2] | header[3] << 8;
            const uint16_t id = static_cast<uint16_t>(header[4] | header[5] << 8);
            pendingNetwork.setValue(static_cast<Network::NetID>(id), false);
            // A length below the header size would make the payload size negative in
            // finishPayload, so it is refused here.
            if (frameLength < LongHeaderLength) {
                bytes.pop_front();
                EventManager::GetInstance().add(APIEvent::Type::FailedToRead,
                                                APIEvent::Severity::Error);
                parseState = ReadState::SearchSync;
                break;
            }
            expectChecksum = false;
            headerLength = LongHeaderLength;
            parseOffset = LongHeaderLength;
            parseState = ReadState::ReadPayload;
            break;
        }
        case ReadState::ReadDiskDataHeader: {
            // Only the preamble bytes already held are compared, so a mismatch shows without
            // waiting for all seven header bytes.
            const size_t checkable = std::min<size_t>(held, 2 + sizeof(DiskDataPreamble));
            bool mismatch = false;
            for (size_t i = 2; i < checkable && !mismatch; ++i)
                mismatch = bytes[i] != DiskDataPreamble[i - 2];
            if (mismatch) {
                // Dropping one byte leaves the second 0xAA in front, where it is tried as the sync
                // byte of a packet of its own.
                bytes.pop_front();
                parseState = ReadState::SearchSync;
                break;
            }
            if (held < DiskDataHeaderLength)
                return !readyPackets.empty();
            expectChecksum = false;
            headerLength = DiskDataHeaderLength;
            // Unlike the long form, this length leaves out the header, so the seven bytes are
            // added.
            frameLength = (bytes[5] | bytes[6] << 8) + DiskDataHeaderLength;
            parseOffset = DiskDataHeaderLength;
            parseState = ReadState::ReadPayload;
            break;
        }
        case ReadState::ReadPayload:
            // A short packet waits for its checksum byte even when omitChecksum is set, since the
            // byte is still on the wire.
            if (held < static_cast<size_t>(frameLength) + (expectChecksum ? 1 : 0))
                return !readyPackets.empty();
            finishPayload(bytes);
            parseState = ReadState::SearchSync;
            parseOffset = 0;
            break;
        }
    }
}

bool Packetizer::finishPayload(RingBuffer& bytes) {
    // A rejected packet leaves `pending` in place, so its buffer is reused; an accepted one is
    // moved away and needs a new object.
    if (!pending)
        pending = std::make_shared<Packet>();
    auto& data = pending->data;
    data.resize(static_cast<size_t>(frameLength - headerLength));
    if (!data.empty())
        bytes.read(data.data(), static_cast<size_t>(parseOffset), data.size());

    // expectChecksum is tested before the ring is read, because without a checksum the byte at
    // frameLength may not have arrived.
    const bool accepted =
        omitChecksum || !expectChecksum ||
        bytes[static_cast<size_t>(frameLength)] == QORChecksum(data.data(), data.size());
    if (!accepted) {
        // Failures before the first good packet go unreported, as reading may have begun in the
        // middle of a packet.
        if (sawGoodPacket)
            report(APIEvent::Type::PacketChecksumError, APIEvent::Severity::Error);
        // Only the sync byte goes: the rest is searched again for a sync byte.
        bytes.pop_front();
        return false;
    }

    sawGoodPacket = true;
    pending->network = pendingNetwork;
    // Worked out before `pending` is moved into the queue. A seven-byte disk data header plus an
    // even payload is odd in total, and the one byte after it is then dropped by the next search.
    const bool evenDiskData =
        static_cast<uint16_t>(pendingNetwork.getNetID()) == DiskDataNetID && data.size() % 2 == 0;
    readyPackets.push_back(std::move(pending));
    // A short packet's checksum byte stays: the next search discards it.
    bytes.pop(static_cast<size_t>(frameLength));
    dropNextByte = evenDiskData;
    return true;
}

} // namespace qorzen
