/*
 * Converts MDIO register accesses between 28-byte device records and MDIOMessage. DecodeToMessage
 * allocates the message and Decode fills it, after checking the record's shape. In both directions
 * a nonzero clause means clause 22 addressing, and zero means the form with a device address. The
 * payload to be sent is 8 bytes followed by up to 2 data bytes.
 */
#include "qorzen/message/codec/hardware_mdio_packet.h"

#include "qorzen/base/runelet_network.h"
#include "qorzen/base/wire.h"

namespace qorzen {

std::shared_ptr<MDIOMessage> HardwareMDIOPacket::DecodeToMessage(std::span<const uint8_t> b) {
    auto msg = std::make_shared<MDIOMessage>();
    if (!Decode(b, *msg))
        return nullptr;
    return msg;
}

bool HardwareMDIOPacket::Decode(std::span<const uint8_t> b, MDIOMessage& msg) {
    using namespace wire;
    if (b.size() != 28 || u16(b, 26) != 0)
        return false;
    msg.network = Network(NetIDFromRuneletNetwork(b[24]), true);
    msg.clause = (b[0] >> 5) & 0x03;
    msg.direction = b[1] & 0x01;
    msg.byte1Bit2 = bit(b, 1, 2);
    msg.phyAddress = b[0] & 0x1F;
    // Clause 22 has 5-bit register numbers and no device address; the other form has a full 16-bit
    // register address. With b[0] at 0x23 the clause is 1 and phyAddress is 3.
    if (msg.clause != 0) {
        msg.regAddress = u16(b, 4) & 0x1F;
    } else {
        msg.devAddress = b[1] >> 3;
        msg.regAddress = u16(b, 4);
    }
    msg.byte2Bit0 = bit(b, 2, 0);
    msg.byte2Bit1 = bit(b, 2, 1);
    msg.byte2Bit2 = bit(b, 2, 2);
    msg.byte2Bit3 = bit(b, 2, 3);
    msg.byte2Bit4 = bit(b, 2, 4);
    msg.byte2Bit5 = bit(b, 2, 5);
    msg.byte2Bit6 = bit(b, 2, 6);
    msg.description = u16(b, 14);
    msg.timestamp = u64(b, 16) & 0x7FFF'FFFF'FFFF'FFFFull;
    msg.data = {b[6], b[7]};
    return true;
}

bool HardwareMDIOPacket::EncodeFromMessage(const MDIOMessage& m, std::vector<uint8_t>& out,
                                           const ReportFunction& report) {
    if (m.data.size() > 2) {
        report(APIEvent::Type::MDIOMessageExceedsMaxLength, APIEvent::Severity::Error);
        return false;
    }
    // Whatever nonzero value clause has, it is sent as 1, with a device address of 0 and the
    // register cut to 5 bits.
    const bool clause22 = m.clause != 0;
    wire::putU16BE(out, m.description);
    // Clause 22 opcodes: 2 reads, 1 writes.
    out.push_back(m.direction == 1 ? 2 : 1);
    out.push_back(clause22 ? 1 : 0);
    out.push_back(m.phyAddress & 0x1F);
    out.push_back(clause22 ? 0 : (m.devAddress & 0x1F));
    wire::putU16(out, clause22 ? (m.regAddress & 0x1F) : m.regAddress);
    out.insert(out.end(), m.data.begin(), m.data.end());
    return true;
}

} // namespace qorzen
