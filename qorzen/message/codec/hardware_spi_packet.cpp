/*
 * Reads SPI records into SPIMessage and builds the complete extended command that transmits one.
 * Both layouts carry four header bytes and then 32-bit words, at different offsets. Decode works
 * out the number of words from the record's size, while the encoder also sends it as a byte.
 */
#include "qorzen/message/codec/hardware_spi_packet.h"

#include "qorzen/base/command.h"
#include "qorzen/base/wire.h"

namespace qorzen {

std::shared_ptr<SPIMessage> HardwareSPIPacket::DecodeToMessage(std::span<const uint8_t> b) {
    auto msg = std::make_shared<SPIMessage>();
    if (!Decode(b, *msg))
        return nullptr;
    return msg;
}

bool HardwareSPIPacket::Decode(std::span<const uint8_t> b, SPIMessage& msg) {
    using namespace wire;
    if (b.size() < 33)
        return false;
    msg.recordWord14 = u16(b, 14);
    msg.timestamp = ticks60(b);
    msg.spiHeader0 = b[28];
    msg.spiHeader1 = u16(b, 29);
    msg.spiHeader3 = b[31];
    // A record of 41 bytes gives 2 words, at offsets 33 and 37; up to 3 bytes left over at the end
    // are dropped.
    const size_t words = (b.size() - 33) / 4;
    msg.payload.reserve(words);
    for (size_t i = 0; i < words; ++i)
        msg.payload.push_back(u32(b, 33 + 4 * i));
    return true;
}

bool HardwareSPIPacket::EncodeFromMessage(const SPIMessage& m, std::vector<uint8_t>& out) {
    const size_t words = m.payload.size();
    if (words > MaxWords)
        return false;
    // The length fields all derive from the payload's size in bytes. With 2 words B is 8: out has
    // 52 bytes, with 54 at offset 1, 44 at offset 6 and 13 at offsets 10 and 36. The 13 covers the
    // four header bytes, the count byte and the words.
    const auto B = static_cast<uint16_t>(4 * words);
    out.assign(44 + B, 0);
    out[0] = 0x0B; // long command form
    wire::setU16(out, 1, B + 46);
    out[3] = static_cast<uint8_t>(Command::Extended);
    wire::setU16(out, 4, static_cast<uint16_t>(ExtendedCommand::TransmitSPI));
    wire::setU16(out, 6, B + 36);
    wire::setU16(out, 10, B + 5);
    out[33] = 0x80;
    wire::setU16(out, 34, static_cast<uint16_t>(m.network.getNetID()));
    wire::setU16(out, 36, B + 5);
    out[38] = m.spiHeader0;
    wire::setU16(out, 39, m.spiHeader1);
    out[41] = m.spiHeader3;
    out[42] = static_cast<uint8_t>(words);
    // The words stop one byte short of the end of out, so the last byte keeps its zero.
    for (size_t i = 0; i < words; ++i)
        wire::setU32(out, 43 + 4 * i, m.payload[i]);
    return true;
}

} // namespace qorzen
