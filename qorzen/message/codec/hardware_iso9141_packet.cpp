/*
 * Joins received packets into one K-Line message and cuts a message to be sent into framed
 * packets. The decoder keeps the open message in current between calls: the first packet supplies
 * three header bytes, later ones add data, and the one with bit 5 of byte 4 set supplies the flags
 * and releases the message. Packets must therefore be passed in order of arrival. The encoder
 * keeps nothing between calls; it wraps each packet with the Packetizer before adding it to out.
 */
#include "qorzen/message/codec/hardware_iso9141_packet.h"

#include "qorzen/base/packetizer.h"
#include "qorzen/base/wire.h"

#include <algorithm>
#include <utility>

namespace qorzen {

namespace {

constexpr size_t kMaxTransmit = 4200;
constexpr size_t kMaxReceive = 500;
constexpr size_t kFirstSegment = 9;
constexpr size_t kLaterSegment = 12;

// With room for the largest message received.
std::shared_ptr<ISO9141Message> FreshMessage() {
    auto msg = std::make_shared<ISO9141Message>();
    msg->data.reserve(kMaxReceive);
    return msg;
}

} // namespace

std::shared_ptr<ISO9141Message>
HardwareISO9141Packet::Decoder::decodeToMessage(std::span<const uint8_t> b) {
    using namespace wire;
    if (b.size() < 24)
        return nullptr;
    // Content bytes of this packet: offsets 6-13, then 0, 2, 3, 5.
    const size_t n = std::min<size_t>(b[4] & 0x0F, 12);
    const bool ends = bit(b, 4, 5);
    if (skipping) {
        skipping = !ends;
        return nullptr;
    }

    if (!current) {
        messages.rewind();
        current = messages.take(FreshMessage);
        renewKeeping<&ISO9141Message::data>(*current);
        packetCount = 1;
    } else {
        ++packetCount;
        // The first packet brings at most 9 data bytes, so the limit matters only for later ones.
        // If the packet that breaks it is also the last, nothing remains to be skipped.
        if (n + current->data.size() > kMaxReceive) {
            current.reset();
            skipping = !ends;
            return nullptr;
        }
    }
    current->timestamp = ticks60(b);

    auto& data = current->data;
    const size_t inline_ = std::min<size_t>(n, 8);
    if (packetCount == 1) {
        // With fewer than three bytes the header is incomplete, and the range inserted below would
        // end before it starts.
        if (n <= 2) {
            current.reset();
            return nullptr;
        }
        current->header = {b[6], b[7], b[8]};
        data.insert(data.end(), b.begin() + 9, b.begin() + 6 + inline_);
    } else {
        data.insert(data.end(), b.begin() + 6, b.begin() + 6 + inline_);
    }
    // Content after the eighth byte is found at these offsets, in this order: with n at 11, the
    // last three bytes come from 0, 2 and 3.
    static constexpr size_t kTail[] = {0, 2, 3, 5};
    for (size_t i = 8; i < n; ++i)
        data.push_back(b[kTail[i - 8]]);

    if (!ends)
        return nullptr;
    current->transmitted = bit(b, 1, 4);
    current->specialFlagA = bit(b, 4, 6);
    current->statusBit0 = bit(b, 1, 0);
    current->statusBit1 = bit(b, 1, 1);
    current->statusBit2 = bit(b, 1, 2);
    current->statusBit3 = bit(b, 1, 3);
    current->description = u16(b, 14);
    // Taking the message out of current makes the next packet open a new one.
    return std::exchange(current, nullptr);
}

bool HardwareISO9141Packet::EncodeFromMessage(const ISO9141Message& m, std::vector<uint8_t>& out,
                                              const ReportFunction& report,
                                              const Packetizer& packetizer) {
    const bool special = m.specialFlagA || m.specialFlagB;
    // Special requests go out without header or data.
    const size_t total = special ? 0 : m.data.size();
    if (total > kMaxTransmit) {
        report(APIEvent::Type::MessageMaxLengthExceeded, APIEvent::Severity::Error);
        return false;
    }
    const auto netId = static_cast<uint16_t>(m.network.getNetID());
    out.clear();
    out.reserve((total / kLaterSegment + 1) * 24);
    std::vector<uint8_t> packet;
    size_t sent = 0;
    // Runs at least once, so a message without data still gives a packet. With 30 data bytes the
    // packets take 9, 12 and 9; without special flags their control bytes are 0x4E, 0x4E and 0x0B,
    // where 0x40 says that more follow.
    do {
        const bool first = sent == 0;
        const size_t c = std::min(total - sent, first ? kFirstSegment : kLaterSegment);
        uint8_t control;
        if (first) {
            control = static_cast<uint8_t>(c + 5);
            if (total > kFirstSegment)
                control |= 0x40;
            if (m.specialFlagA)
                control |= 0x80;
            if (m.specialFlagB)
                control |= 0x20;
        } else {
            control = static_cast<uint8_t>(c + 2);
            if (total - sent > kLaterSegment)
                control |= 0x40;
        }
        packet.clear();
        packet.push_back(0x0C);
        wire::putU16(packet, 0);
        wire::putU16(packet, netId);
        // The two segment limits both bring the upper four bits to 15, the most they can hold: 9 +
        // 6 and 12 + 3.
        packet.push_back(static_cast<uint8_t>((c + (first ? 6 : 3)) * 16 + (netId & 0xFF)));
        packet.push_back(control);
        wire::putU16BE(packet, m.description);
        if (first && !special)
            packet.insert(packet.end(), m.header.begin(), m.header.end());
        packet.insert(packet.end(), m.data.begin() + sent, m.data.begin() + sent + c);
        // The length can be filled in only now that the content is complete, and it has to be
        // there before the packet is wrapped.
        wire::setU16(packet, 1, static_cast<uint16_t>(packet.size() + 2));
        packetizer.packetWrap(packet, false);
        out.insert(out.end(), packet.begin(), packet.end());
        sent += c;
    } while (sent < total);
    return true;
}

} // namespace qorzen
