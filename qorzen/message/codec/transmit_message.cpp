/*
 * Lays out one frame as a transmit descriptor: 20 common bytes, a 24-byte bus record, four bytes
 * for NetID and length, then any payload placed after the header. `EncodeFromMessage` picks the
 * encoder by network type and checks the frame's class by a cast. The encoder sizes and zeroes the
 * buffer and fills the record; the common bytes are written afterwards. A refusal is reported once
 * and ends in an empty vector. `report` is called without a test, so it has to be callable.
 */
#include "qorzen/message/codec/transmit_message.h"

#include "qorzen/base/wire.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/codec/hardware_can_packet.h"
#include "qorzen/message/ethernet_message.h"
#include "qorzen/message/lin_message.h"

#include <algorithm>

namespace qorzen {

namespace {

using T = APIEvent::Type;
constexpr auto kError = APIEvent::Severity::Error;

// The bus record starts at offset 20 and mirrors bytes 0-23 of the CAN receive
// record; the NetID and the extra-length word follow it.
constexpr size_t kRecord = 20;
constexpr size_t kHeaderSize = 48;

bool encodeCAN(const CANMessage& m, std::vector<uint8_t>& out, const ReportFunction& report) {
    if (m.isCanFd && m.isRemote) {
        report(T::RTRNotSupported, kError);
        return false;
    }
    const size_t n = m.data.size();
    const auto dlc = CAN_LengthToDLC(n, m.isCanFd);
    if (!dlc) {
        report(T::MessageMaxLengthExceeded, kError);
        return false;
    }
    // The record has room for 29 identifier bits only; a larger id would be cut
    // into a different one.
    if ((m.isExtended && m.arbitrationId > 0x1FFFFFFF) ||
        (!m.isExtended && m.arbitrationId > 0x7FF)) {
        report(T::MessageFormattingError, kError);
        return false;
    }
    // The record holds the first 8 data bytes and the rest follows the header: 12 bytes give a
    // 52-byte buffer with 4 of them from offset 48.
    out.assign(n <= 8 ? kHeaderSize : 40 + n, 0);
    const uint32_t id = m.arbitrationId;
    uint16_t word = 0;
    if (m.isExtended) {
        // The 29 bits are split in three: the top 11 go here above the extended flag, the middle
        // 12 and the low 6 into the next word. Id 0x18DAF110 gives 0x18D9 and 0x40000BC4.
        word = static_cast<uint16_t>(0x0001 | ((id >> 18) << 2));
        wire::setU32(out, kRecord + 2, ((id >> 6) & 0x0FFF) | ((id & 0x3F) << 26));
    } else {
        word = static_cast<uint16_t>(id << 2);
    }
    if (m.isCanFd) {
        // The largest identifier part, 0x7FF << 2 = 0x1FFC, ends just below these flags in bits 13
        // to 15.
        word |= 0x2000;
        if (m.bitRateSwitch)
            word |= 0x4000;
        if (m.errorStateIndicator)
            word |= 0x8000;
        out[kRecord + 23] |= 0x80;
    }
    wire::setU16(out, kRecord, word);
    // The DLC and the remote bit are ORed in after the identifier, whose 32-bit write covers both
    // of these bytes.
    out[kRecord + 4] |= *dlc;
    if (m.isRemote)
        out[kRecord + 5] |= 0x02;
    std::copy_n(m.data.begin(), std::min<size_t>(n, 8), out.begin() + kRecord + 6);
    wire::setU16(out, kRecord + 14, m.description);
    wire::setU16(out, 44, static_cast<uint16_t>(m.network.getNetID()));
    if (n > 8) {
        wire::setU16(out, 46, static_cast<uint16_t>(n - 8));
        std::copy(m.data.begin() + 8, m.data.end(), out.begin() + kHeaderSize);
    }
    return true;
}

bool encodeLIN(LINMessage& m, std::vector<uint8_t>& out, const ReportFunction& report) {
    if (m.linMsgType == 0) {
        report(T::RequiredParameterNull, kError);
        return false;
    }
    m.protectedId = LINMessage::calcProtectedID(m.id);
    // The checksum goes out as the message holds it.
    out.assign(kHeaderSize, 0);
    // The mask drops the two parity bits: id 0x10 has protected id 0x50, and 0x10 << 2 = 0x40 is
    // stored.
    wire::setU16(out, kRecord, static_cast<uint16_t>((m.protectedId & 0x3F) << 2));
    uint8_t flags = m.isEnhancedChecksum ? 0x02 : 0;
    if (m.linMsgType == 1 || m.linMsgType == 2)
        flags |= 0x04;
    if (m.linMsgType == 5)
        flags |= 0x08;
    out[kRecord + 3] = flags;
    if (m.linMsgType == 3)
        out[kRecord + 5] |= 0x20;
    if ((m.linMsgType == 1 || m.linMsgType == 5) && !m.data.empty()) {
        const size_t n = std::min<size_t>(m.data.size(), 8);
        // The count includes the checksum: 3 data bytes give 4, with the checksum at record offset
        // 9.
        out[kRecord + 4] = static_cast<uint8_t>(n + 1);
        std::copy_n(m.data.begin(), n, out.begin() + kRecord + 6);
        // With 8 data bytes the place after them is the description's.
        out[n >= 8 ? kRecord + 2 : kRecord + 6 + n] = m.checksum;
    }
    wire::setU16(out, kRecord + 14, m.description);
    return true;
}

void encodeEthernet(const EthernetMessage& m, std::vector<uint8_t>& out) {
    const size_t n = m.data.size();
    out.assign(kHeaderSize + n, 0);
    // The low 12 bits of the length go into bits 16 to 27: 1514 bytes give 0x05EA0000. Unlike CAN,
    // the whole payload follows the header.
    uint32_t word = (uint32_t(n) & 0x0FFF) << 16;
    if (!m.noPadding)
        word |= 0x0004;
    // Tests whether a check sequence is present, so a value of 0 sets the bit too.
    if (m.fcs)
        word |= 0x0800;
    wire::setU32(out, kRecord, word);
    wire::setU16(out, kRecord + 14, m.description);
    wire::setU16(out, 44, static_cast<uint16_t>(m.network.getNetID()));
    wire::setU16(out, 46, static_cast<uint16_t>(n));
    std::copy(m.data.begin(), m.data.end(), out.begin() + kHeaderSize);
}

} // namespace

std::vector<uint8_t> TransmitMessage::EncodeFromMessage(const std::shared_ptr<Frame>& frame,
                                                        uint32_t clientId,
                                                        const ReportFunction& report) {
    std::vector<uint8_t> out;
    if (!frame) {
        report(T::RequiredParameterNull, kError);
        return out;
    }
    bool ok = false;
    switch (frame->network.getType()) {
    case Network::Type::Internal:
    case Network::Type::CAN:
        if (auto can = std::dynamic_pointer_cast<CANMessage>(frame))
            ok = encodeCAN(*can, out, report);
        else
            report(T::MessageFormattingError, kError);
        break;
    case Network::Type::LIN:
        if (auto lin = std::dynamic_pointer_cast<LINMessage>(frame))
            ok = encodeLIN(*lin, out, report);
        else
            report(T::MessageFormattingError, kError);
        break;
    case Network::Type::Ethernet:
    case Network::Type::AutomotiveEthernet:
        if (auto eth = std::dynamic_pointer_cast<EthernetMessage>(frame)) {
            encodeEthernet(*eth, out);
            ok = true;
        } else {
            report(T::MessageFormattingError, kError);
        }
        break;
    default:
        report(T::UnexpectedNetworkType, kError);
        break;
    }
    if (!ok) {
        out.clear();
        return out;
    }
    // This must come after the encoder, whose `assign` would overwrite it.
    wire::setU32(out, 0, clientId);
    wire::setU32(out, 4, static_cast<uint16_t>(frame->network.getNetID()));
    std::fill_n(out.begin() + 8, 12, 0);
    return out;
}

} // namespace qorzen
