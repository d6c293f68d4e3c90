/*
 * Converts Ethernet receive records to messages and messages to transmit payloads. Flag bits in
 * the record decide which optional fields Decode fills; EncodeFromMessage goes the other way and
 * derives its flags from the optional fields that are present. The two headers differ in size and
 * layout.
 */
#include "qorzen/message/codec/hardware_ethernet_packet.h"

#include "qorzen/base/wire.h"

#include <algorithm>

namespace qorzen {

std::shared_ptr<EthernetMessage>
HardwareEthernetPacket::DecodeToMessage(std::span<const uint8_t> b) {
    auto msg = std::make_shared<EthernetMessage>();
    if (!Decode(b, *msg))
        return nullptr;
    return msg;
}

bool HardwareEthernetPacket::Decode(std::span<const uint8_t> b, EthernetMessage& msg) {
    using namespace wire;
    if (b.size() < 28)
        return false;
    // The length field counts the FCS when one is present: a length of 64 then means 60 frame
    // bytes at 28 and the FCS at 88.
    const size_t fcsLength = bit(b, 0, 0) ? 4 : 0;
    const size_t length = u16(b, 26);
    // The first test keeps the subtraction of fcsLength below from wrapping.
    if (length < fcsLength || b.size() < 28 + length)
        return false;
    msg.transmitted = bit(b, 3, 4);
    // Like auxValue, extendedStatus and fcs below, this is set only under its flag and not cleared
    // otherwise, so a reused message would keep old values.
    if (msg.transmitted)
        msg.description = u16(b, 14);
    msg.statusError = bit(b, 0, 1);
    msg.error = msg.statusError;
    msg.noPadding = !bit(b, 0, 2);
    msg.byte1Bit4 = bit(b, 1, 4);
    msg.byte1Bit5 = bit(b, 1, 5);
    msg.byte3Bit5 = bit(b, 3, 5);
    msg.timestamp = ticks60(b);
    if (bit(b, 0, 3))
        msg.auxValue = static_cast<uint8_t>((u16(b, 0) >> 4) & 0x3F);
    if (bit(b, 1, 7))
        msg.extendedStatus = EthernetMessage::ExtendedStatus{
            bit(b, 3, 6), bit(b, 3, 7), bit(b, 4, 0), bit(b, 4, 1), b[7], b[6]};
    const size_t frameLength = length - fcsLength;
    msg.data.assign(b.begin() + 28, b.begin() + 28 + frameLength);
    if (fcsLength)
        msg.fcs = u32(b, 28 + frameLength);
    return true;
}

bool HardwareEthernetPacket::EncodeFromMessage(const EthernetMessage& m, std::vector<uint8_t>& out,
                                               const ReportFunction&) {
    // Bit 15 of the description is taken on the wire: it is set below when an aux value follows.
    if (m.data.empty() || (m.description & 0x8000))
        return false;
    const size_t n = m.data.size();
    const bool pad = !m.noPadding;
    // The minimum of 60 leaves out the 4 FCS bytes; a 42-byte frame gets 18 zeros.
    const size_t padded = pad ? std::max<size_t>(n, 60) : n;
    const bool aux = m.auxValue.has_value();

    out.clear();
    out.reserve(10 + padded + 4);
    // Counts padding and FCS but not this header, so that 42-byte frame with an FCS gives 64.
    wire::putU16(out, static_cast<uint16_t>(padded + (m.fcs ? 4 : 0)));
    wire::putU16BE(out, static_cast<uint16_t>(m.description | (aux ? 0x8000 : 0)));
    out.push_back(0);
    out.push_back(aux ? 0x0F : 0x0E);
    wire::putU16(out, static_cast<uint16_t>(m.network.getNetID()));
    out.push_back(static_cast<uint8_t>((pad ? 0x01 : 0) | (m.fcs ? 0x04 : 0) | (aux ? 0x08 : 0)));
    if (aux)
        out.push_back(*m.auxValue);
    out.insert(out.end(), m.data.begin(), m.data.end());
    out.resize(out.size() + (padded - n), 0);
    // The FCS goes after the padding and is sent as the message gives it, not calculated here.
    if (m.fcs)
        wire::putU32(out, *m.fcs);
    return true;
}

} // namespace qorzen
