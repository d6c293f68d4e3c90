/*
 * Converts I2C transfers between device records and I2CMessage. On receipt DecodeToMessage
 * allocates the message, and Decode checks the lengths before it writes a field, so a refused
 * record leaves msg untouched. Sending uses another layout: both byte counts, tag and address
 * first, then the control bytes, then the data bytes. The network is not part of that payload.
 */
#include "qorzen/message/codec/hardware_i2c_packet.h"

#include "qorzen/base/runelet_network.h"
#include "qorzen/base/wire.h"

namespace qorzen {

std::shared_ptr<I2CMessage> HardwareI2CPacket::DecodeToMessage(std::span<const uint8_t> b) {
    auto msg = std::make_shared<I2CMessage>();
    if (!Decode(b, *msg))
        return nullptr;
    return msg;
}

bool HardwareI2CPacket::Decode(std::span<const uint8_t> b, I2CMessage& msg) {
    using namespace wire;
    if (b.size() < 28)
        return false;
    const size_t counted = u16(b, 26);
    // The word at offset 26 counts control and data bytes together, this one the control bytes
    // alone. With 5 counted and 2 of them control, the record has 33 bytes: control at 28 and 29,
    // data at 30 to 32.
    const size_t control = (u16(b, 2) >> 1) & 0x7FF;
    if (counted == 0 || control > counted || counted - control > MaxDataBytes ||
        b.size() != 28 + counted)
        return false;
    msg.network = Network(NetIDFromRuneletNetwork(b[24]), true);
    const uint16_t word0 = u16(b, 0);
    msg.address = word0 & 0x3FF;
    msg.isTenBitAddress = (word0 >> 10) & 1;
    msg.byte1Bit3 = (word0 >> 11) & 1;
    msg.byte1Bit4 = (word0 >> 12) & 1;
    msg.byte2Bit0 = bit(b, 2, 0);
    msg.byte4Bit0 = bit(b, 4, 0);
    msg.byte4Bit1 = bit(b, 4, 1);
    msg.byte4Bit2 = bit(b, 4, 2);
    msg.byte4Bit3 = bit(b, 4, 3);
    msg.byte4Bit4 = bit(b, 4, 4);
    msg.tagWord = u16(b, 14);
    msg.timestamp = u64(b, 16) & 0x7FFF'FFFF'FFFF'FFFFull;
    msg.controlBytes.assign(b.begin() + 28, b.begin() + 28 + control);
    msg.dataBytes.assign(b.begin() + 28 + control, b.end());
    return true;
}

bool HardwareI2CPacket::EncodeFromMessage(const I2CMessage& m, std::vector<uint8_t>& out,
                                          const ReportFunction& report) {
    constexpr auto E = APIEvent::Severity::Error;
    if (m.dataBytes.size() > MaxDataBytes) {
        report(APIEvent::Type::I2CMessageExceedsMaxLength, E);
        return false;
    }
    // Either part may be empty, but not both.
    if (m.controlBytes.empty() && m.dataBytes.empty()) {
        report(APIEvent::Type::RequiredParameterNull, E);
        return false;
    }
    wire::putU16(out, static_cast<uint16_t>(m.controlBytes.size()));
    wire::putU16(out, static_cast<uint16_t>(m.dataBytes.size()));
    wire::putU16BE(out, m.tagWord);
    out.push_back(static_cast<uint8_t>(m.address));
    // Only a ten-bit address puts its upper two bits here, with 0x04 as the mark: 0x2A5 goes out
    // as 0xA5 and then 0x06.
    uint8_t high = m.isTenBitAddress ? static_cast<uint8_t>(((m.address >> 8) & 0x03) | 0x04) : 0;
    if (m.byte1Bit4)
        high |= 0x10;
    out.push_back(high);
    out.insert(out.end(), m.controlBytes.begin(), m.controlBytes.end());
    out.insert(out.end(), m.dataBytes.begin(), m.dataBytes.end());
    return true;
}

} // namespace qorzen
