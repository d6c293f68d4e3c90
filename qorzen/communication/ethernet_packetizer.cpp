/*
 * Builds and parses the raw Ethernet frames that carry the device byte stream. On the way down,
 * inputDown queues chunks as pending frames and outputDown serialises and empties that queue. On
 * the way up, inputUp filters a captured frame by EtherType and addresses, joins split chunks in a
 * reassembly buffer, and releases finished bytes for outputUp to take. One reassembly is tracked
 * at a time, keyed by packet number. Nothing here locks, so calls on one object need outside
 * ordering.
 */
#include "qorzen/communication/ethernet_packetizer.h"

#include <algorithm>

namespace qorzen {

namespace {

constexpr EthernetPacketizer::MACAddress BroadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

EthernetPacketizer::EthernetPacket::EthernetPacket(const std::vector<uint8_t>& bytes) {
    loadBytestream(bytes);
}

EthernetPacketizer::EthernetPacket::EthernetPacket(const uint8_t* bytes, size_t length) {
    loadBytestream(bytes, length);
}

bool EthernetPacketizer::EthernetPacket::loadBytestream(const std::vector<uint8_t>& bytes) {
    return loadBytestream(bytes.data(), bytes.size());
}

bool EthernetPacketizer::EthernetPacket::loadBytestream(const uint8_t* bytes, size_t length) {
    // On a short frame the other fields keep their earlier values, so a caller must test
    // decodeError before using them, as inputUp does.
    if (length < HeaderLength) {
        decodeError = true;
        return decodeError;
    }
    decodeError = false;
    std::copy(bytes, bytes + 6, destinationMac.begin());
    std::copy(bytes + 6, bytes + 12, sourceMac.begin());
    etherType = uint16_t(bytes[12] << 8 | bytes[13]);
    marker = uint32_t(bytes[14]) << 24 | uint32_t(bytes[15]) << 16 | uint32_t(bytes[16]) << 8 |
             bytes[17];
    payloadSize = uint16_t(bytes[18] | bytes[19] << 8);
    packetNumber = uint16_t(bytes[20] | bytes[21] << 8);
    const uint16_t flags = uint16_t(bytes[22] | bytes[23] << 8);
    firstPiece = flags & 0x01;
    lastPiece = flags & 0x02;
    auxFlag = flags & 0x08;
    // Anything past the stated size is the Ethernet minimum-length filler.
    const size_t kept = std::min<size_t>(payloadSize, length - HeaderLength);
    // The stated size is clipped to the bytes present without raising decodeError: a 60-byte frame
    // stating 100 keeps 36 bytes, one stating 5 keeps 5. payloadSize still holds the stated value
    // afterwards.
    payload.assign(bytes + HeaderLength, bytes + HeaderLength + kept);
    return decodeError;
}

std::vector<uint8_t> EthernetPacketizer::EthernetPacket::getBytestream() const {
    std::vector<uint8_t> out(HeaderLength + payload.size());
    uint8_t* p = out.data();
    std::copy(destinationMac.begin(), destinationMac.end(), p);
    std::copy(sourceMac.begin(), sourceMac.end(), p + 6);
    PutBE16(p + 12, etherType);
    PutBE16(p + 14, uint16_t(marker >> 16));
    PutBE16(p + 16, uint16_t(marker));
    // newSendPacket leaves payloadSize at 0, so the length is settled only here, after inputDown
    // has finished growing the payload. A full 1490-byte payload (0x05D2) is written as D2 05.
    PutLE16(p + 18, payloadSize != 0 ? payloadSize : uint16_t(payload.size()));
    PutLE16(p + 20, packetNumber);
    p[22] = uint8_t((firstPiece ? 0x01 : 0) | (lastPiece ? 0x02 : 0) | (auxFlag ? 0x04 : 0));
    p[23] = 0x01;
    std::copy(payload.begin(), payload.end(), p + HeaderLength);
    return out;
}

// The returned reference points into pendingFrames, so it is valid only until the next
// newSendPacket or outputDown call.
EthernetPacketizer::EthernetPacket& EthernetPacketizer::newSendPacket(bool first) {
    EthernetPacket frame;
    frame.destinationMac = deviceMac;
    frame.sourceMac = hostMac;
    if (first) {
        // The counter is 16 bits wide and wraps from 65535 to 0.
        frame.packetNumber = nextPacketNumber++;
    } else {
        frame.firstPiece = false;
        if (!pendingFrames.empty())
            frame.packetNumber = pendingFrames.back().packetNumber;
    }
    pendingFrames.push_back(std::move(frame));
    return pendingFrames.back();
}

void EthernetPacketizer::inputDown(const std::vector<uint8_t>& bytes, bool first) {
    // With 1000 bytes pending, a 400-byte chunk joins that frame, giving 1400. A further 200 would
    // make 1600, above 1490, so it opens a frame with a new packet number.
    if (first && !pendingFrames.empty() &&
        pendingFrames.back().payload.size() + bytes.size() <= MaxPayload) {
        auto& payload = pendingFrames.back().payload;
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        return;
    }
    // Cut into frames of MaxPayload bytes: the first piece carries `first`,
    // the rest are continuations of the same packet number, and only the
    // final frame is the last piece.
    size_t offset = 0;
    bool piece = first;
    // The body runs at least once, so an empty chunk with nothing pending still queues one empty
    // frame marked both first and last.
    do {
        // A 3000-byte chunk becomes frames of 1490, 1490 and 20 bytes.
        const size_t n = std::min(MaxPayload, bytes.size() - offset);
        EthernetPacket& frame = newSendPacket(piece);
        frame.payload.assign(bytes.begin() + std::ptrdiff_t(offset),
                             bytes.begin() + std::ptrdiff_t(offset + n));
        offset += n;
        frame.lastPiece = offset == bytes.size();
        piece = false;
    } while (offset < bytes.size());
}

std::vector<std::vector<uint8_t>> EthernetPacketizer::outputDown() {
    std::vector<std::vector<uint8_t>> out;
    out.reserve(pendingFrames.size());
    for (const auto& frame : pendingFrames)
        out.push_back(frame.getBytestream());
    // Only the queue is emptied; nextPacketNumber carries on into the next batch.
    pendingFrames.clear();
    return out;
}

void EthernetPacketizer::abandonReassembly() {
    reassemblyBuffer.clear();
    reassembling = false;
}

bool EthernetPacketizer::inputUp(const std::vector<uint8_t>& bytes) {
    const EthernetPacket frame(bytes);
    // Frames sent by the host carry HostEtherType, so a capture that also sees outgoing traffic
    // drops them here.
    if (frame.decodeError || frame.etherType != DeviceEtherType)
        return false;
    if (frame.destinationMac != hostMac && frame.destinationMac != BroadcastMac)
        return false;
    if (!acceptAnySourceMac && frame.sourceMac != deviceMac)
        return false;

    if (frame.firstPiece && frame.lastPiece) {
        // A whole chunk; a reassembly in progress is left as it is.
        processedUpBytes.insert(processedUpBytes.end(), frame.payload.begin(), frame.payload.end());
        return true;
    }
    if (frame.firstPiece) {
        // A new first piece replaces any unfinished chunk, whose bytes are discarded.
        reassembling = true;
        reassemblyPacketNumber = frame.packetNumber;
        reassemblyBuffer = frame.payload;
        return !processedUpBytes.empty();
    }
    if (!reassembling || frame.packetNumber != reassemblyPacketNumber) {
        // A lost or foreign piece: the chunk being joined cannot be completed.
        abandonReassembly();
        return !processedUpBytes.empty();
    }
    if (reassemblyBuffer.size() + frame.payload.size() > MaxChunk) {
        abandonReassembly();
        return !processedUpBytes.empty();
    }
    reassemblyBuffer.insert(reassemblyBuffer.end(), frame.payload.begin(), frame.payload.end());
    if (!frame.lastPiece)
        return !processedUpBytes.empty();
    // Joined bytes enter the stream only once the last piece is in, so outputUp never hands out
    // part of a split chunk. The copy must come before abandonReassembly, which clears the buffer.
    processedUpBytes.insert(processedUpBytes.end(), reassemblyBuffer.begin(),
                            reassemblyBuffer.end());
    abandonReassembly();
    return true;
}

std::vector<uint8_t> EthernetPacketizer::outputUp() {
    std::vector<uint8_t> out;
    out.swap(processedUpBytes);
    return out;
}

} // namespace qorzen
