/*
 * Converts LIN frames between device records and LINMessage. Decode copies the data, finds the
 * checksum kind that fits, copies the status bits and settles linMsgType last, because the choice
 * depends on those bits and on checksumError. EncodeFromMessage lets the message type decide
 * whether data and checksum are sent.
 */
#include "qorzen/message/codec/hardware_lin_packet.h"

#include "qorzen/base/wire.h"

#include <algorithm>

namespace qorzen {

std::shared_ptr<LINMessage> HardwareLINPacket::DecodeToMessage(std::span<const uint8_t> b) {
    auto msg = std::make_shared<LINMessage>();
    if (!Decode(b, *msg))
        return nullptr;
    return msg;
}

bool HardwareLINPacket::Decode(std::span<const uint8_t> b, LINMessage& msg) {
    using namespace wire;
    if (b.size() < 24)
        return false;
    msg.id = (b[0] >> 2) & 0x3F;
    msg.protectedId = LINMessage::calcProtectedID(msg.id);
    msg.isEnhancedChecksum = bit(b, 3, 1);
    // Data bytes plus the checksum byte; at most 14 data bytes, all inside the record.
    const size_t n = b[4] & 0x0F;
    // With n at 5 there are 4 data bytes at offsets 6 to 9 and the checksum at 10. The largest n,
    // 15, ends the data at offset 19, within the 24 bytes checked above.
    if (n <= 1)
        msg.linMsgType = 6;
    else
        msg.data.assign(b.begin() + 6, b.begin() + 6 + (n - 1));

    if (!msg.data.empty()) {
        // With 8 data bytes the checksum's usual place is taken: it moves to byte 2.
        const uint8_t received = msg.data.size() > 7 ? b[2] : b[6 + n - 1];
        LINMessage::calcChecksum(msg);
        // The kind named by the record is tried first, then the enhanced one. If neither fits, the
        // received byte replaces the computed one and the error is marked, which forces type 6
        // further down.
        if (msg.checksum != received) {
            msg.isEnhancedChecksum = true;
            LINMessage::calcChecksum(msg);
            if (msg.checksum != received) {
                msg.isEnhancedChecksum = false;
                msg.checksum = received;
                msg.checksumError = true;
            }
        }
    }

    msg.flagB0b0 = bit(b, 0, 0);
    msg.flagB0b1 = bit(b, 0, 1);
    msg.flagB3b0 = bit(b, 3, 0);
    msg.flagB3b1 = bit(b, 3, 1);
    msg.flagB3b2 = bit(b, 3, 2);
    msg.flagB3b3 = bit(b, 3, 3);
    msg.flagB3b4 = bit(b, 3, 4);
    msg.flagB3b5 = bit(b, 3, 5);
    msg.flagB3b6 = bit(b, 3, 6);
    msg.flagB3b7 = bit(b, 3, 7);
    msg.flagB4b5 = bit(b, 4, 5);
    msg.flagB4b6 = bit(b, 4, 6);
    msg.flagB5b0 = bit(b, 5, 0);
    msg.flagB5b1 = bit(b, 5, 1);
    msg.flagB5b2 = bit(b, 5, 2);
    msg.flagB5b3 = bit(b, 5, 3);
    msg.flagB5b4 = bit(b, 5, 4);
    msg.flagB5b5 = bit(b, 5, 5);

    const bool inError = msg.flagB0b0 || msg.flagB0b1 || msg.flagB3b0 || msg.flagB3b4 ||
                         msg.flagB3b5 || msg.flagB3b6 || msg.flagB3b7 || msg.flagB5b1 ||
                         msg.flagB5b2 || msg.flagB5b3 || msg.checksumError;
    // Later assignments win: an error gives 6 whatever was chosen here, and bits 2 and 3 of byte 3
    // go before bit 5 of byte 5. If nothing applies, the type stays as it was, including the 6 set
    // for a record without data.
    if (msg.flagB3b2 || msg.flagB3b3)
        msg.linMsgType = 1;
    else if (msg.flagB5b5)
        msg.linMsgType = 3;
    if (inError)
        msg.linMsgType = 6;

    msg.timestamp = u64(b, 16);
    return true;
}

bool HardwareLINPacket::EncodeFromMessage(LINMessage& m, std::vector<uint8_t>& out,
                                          const ReportFunction& report) {
    if (m.linMsgType == 0) {
        report(APIEvent::Type::RequiredParameterNull, APIEvent::Severity::Error);
        return false;
    }
    m.protectedId = LINMessage::calcProtectedID(m.id);
    const bool sendsData = m.linMsgType == 1 || m.linMsgType == 5;
    // The count follows the data length whether or not the kind sends the data.
    uint8_t control =
        m.data.empty() ? 3 : static_cast<uint8_t>(std::min<size_t>(m.data.size(), 8) + 4);
    // Type 1 with 3 data bytes has a count of 7 and so sends 0x87; type 2 with the same data sends
    // 0x87 too, but no data follows.
    if (m.linMsgType == 1 || m.linMsgType == 2)
        control |= 0x80;
    if (m.linMsgType == 3)
        control |= 0x20;

    out.push_back(0);
    out.push_back(control);
    wire::putU16BE(out, m.description);
    out.push_back(m.protectedId);
    if (sendsData) {
        out.insert(out.end(), m.data.begin(), m.data.end());
        LINMessage::calcChecksum(m);
        out.push_back(m.checksum);
    }
    // Pads to an even length. The test looks at the whole of out, including bytes that were there
    // on entry.
    if (out.size() % 2)
        out.push_back(0x41);
    return true;
}

} // namespace qorzen
