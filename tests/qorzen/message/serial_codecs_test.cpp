/*
 * Checks the receive and transmit sides of the A2B, SPI, I2C and MDIO hardware codecs, and the
 * mapping from one-byte network numbers to NetIDs. Receive tests place fields at fixed offsets in
 * a raw record, pass it to DecodeToMessage and compare the message; a refused record gives a null
 * result. Transmit tests fill a message, call EncodeFromMessage and compare the bytes exactly,
 * which pins field order and byte order.
 */
#include "qorzen/base/runelet_network.h"
#include "qorzen/message/codec/hardware_a2b_packet.h"
#include "qorzen/message/codec/hardware_i2c_packet.h"
#include "qorzen/message/codec/hardware_mdio_packet.h"
#include "qorzen/message/codec/hardware_spi_packet.h"
#include "tests/qorzen/message/bytes.h"

#include <functional>
#include <gtest/gtest.h>

namespace qorzen {
namespace {

using test::Bytes;
using test::concat;
using test::hex;
using T = APIEvent::Type;

TEST(RuneletNetwork, NumbersMapBackToTheirNetID) {
    using N = Network::NetID;
    const std::pair<uint8_t, N> cases[] = {
        {0, N::DWCAN_01}, {4, N::Device},   {72, N::SPI_01},   {73, N::SPI_02},   {74, N::Invalid},
        {75, N::MDIO_01}, {100, N::LIN_16}, {101, N::Invalid}, {255, N::Invalid},
    };
    for (auto [number, id] : cases)
        EXPECT_EQ(NetIDFromRuneletNetwork(number), id) << int(number);
    // Every number that maps back names a NetID that maps to it.
    for (int number = 0; number < 256; ++number) {
        // The counter is an int and is narrowed here, because a uint8_t counter would wrap from
        // 255 to 0 and the loop would never end.
        const auto id = NetIDFromRuneletNetwork(static_cast<uint8_t>(number));
        if (id != N::Invalid) {
            EXPECT_EQ(Network::GetRuneletNetworkFromNetID(id), number);
        }
    }
}

TEST(HardwareA2BPacket, BothWays) {
    Bytes rec(29, 0);
    rec[0] = 0x5A;
    rec[1] = 0x01;
    rec[2] = 0x0A;
    test::putLE(rec, 4, 0xBEEF, 2);
    // The top four bits are set, yet the decoded timestamp must be 7, so they are no part of the
    // time. An I2C record loses bit 63 only.
    test::putLE(rec, 16, 0xF000'0000'0000'0007ull, 8);
    rec[28] = 0x99;
    auto m = HardwareA2BPacket::DecodeToMessage(rec);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->recordByte0, 0x5A);
    EXPECT_TRUE(m->byte1Bit0 && m->byte2Bit1 && m->byte2Bit3);
    EXPECT_FALSE(m->byte2Bit0 || m->byte2Bit2);
    EXPECT_EQ(m->recordWord4, 0xBEEF);
    EXPECT_EQ(m->timestamp, 7u);
    EXPECT_EQ(m->data, hex("99"));
    // Byte 24 is 0 here, which the I2C decoder maps to DWCAN_01; an A2B record leaves the network
    // invalid instead.
    EXPECT_EQ(m->network.getNetID(), Network::NetID::Invalid);
    EXPECT_FALSE(HardwareA2BPacket::DecodeToMessage(Bytes(28, 0)));

    A2BMessage out;
    out.description = 0x0A0B;
    out.data = hex("01 02 03 04");
    // The old contents must vanish: this encoder replaces the buffer, whereas the I2C encoder
    // appends. The length 4 goes out low byte first as 04 00, the description 0x0A0B high byte
    // first as 0A 0B.
    Bytes bytes = hex("EE EE EE");
    ASSERT_TRUE(HardwareA2BPacket::EncodeFromMessage(out, bytes));
    EXPECT_EQ(bytes, hex("00 00 04 00 0A 0B 01 02 03 04"));
}

TEST(HardwareSPIPacket, Receive) {
    // Five header bytes start at offset 28 and the payload words at 33. The pair 33 22 reads low
    // byte first as 0x2233, and 02 00 00 80 as 0x80000002.
    Bytes rec = concat(Bytes(28, 0), hex("11 33 22 44 00  01 00 00 00  02 00 00 80"));
    test::putLE(rec, 14, 0x1234, 2);
    auto m = HardwareSPIPacket::DecodeToMessage(rec);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->spiHeader0, 0x11);
    EXPECT_EQ(m->spiHeader1, 0x2233);
    EXPECT_EQ(m->spiHeader3, 0x44);
    EXPECT_EQ(m->recordWord14, 0x1234);
    EXPECT_EQ(m->payload, (std::vector<uint32_t>{1, 0x80000002}));

    rec.push_back(0xFF); // a trailing part-word is not a word
    m = HardwareSPIPacket::DecodeToMessage(rec);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload.size(), 2u);
    EXPECT_TRUE(HardwareSPIPacket::DecodeToMessage(Bytes(33, 0))->payload.empty());
    EXPECT_FALSE(HardwareSPIPacket::DecodeToMessage(Bytes(32, 0)));
}

TEST(HardwareSPIPacket, TransmitIsAWholeExtendedCommand) {
    SPIMessage m;
    m.network = Network(Network::NetID::SPI_01);
    m.spiHeader0 = 0x11;
    m.spiHeader1 = 0x2233;
    m.spiHeader3 = 0x44;
    m.payload = {0x04030201, 0x08070605};
    Bytes out;
    ASSERT_TRUE(HardwareSPIPacket::EncodeFromMessage(m, out));
    ASSERT_EQ(out.size(), 52u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), hex("0B 36 00 F0 28 00 2C 00 00 00 0D 00"));
    EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 33), Bytes(21, 0));
    // 0x48 is 72, the network number of SPI_01. 0D 00 is 13, the five header bytes plus two words
    // of four bytes, and the 02 just ahead of the words is their count.
    EXPECT_EQ(Bytes(out.begin() + 33, out.end()),
              hex("80 48 00 0D 00 11 33 22 44 02 01 02 03 04 05 06 07 08 00"));

    // 256 words do not fit the one-byte word count, so encoding must fail and leave the buffer
    // holding EE.
    m.payload.assign(256, 0);
    out = hex("EE");
    EXPECT_FALSE(HardwareSPIPacket::EncodeFromMessage(m, out));
    EXPECT_EQ(out, hex("EE"));
}

// I2C record of `control` control bytes and `counted` bytes after offset 28.
Bytes i2cRecord(size_t control, size_t counted, size_t actual,
                std::function<void(Bytes&)> fill = {}) {
    Bytes b(28 + actual, 0);
    // Shifted left by one because bit 0 of this word is a separate flag, read back as byte2Bit0.
    test::putLE(b, 2, control << 1, 2);
    // `counted` is what the record claims and `actual` is what it holds; different values build a
    // malformed record.
    test::putLE(b, 26, counted, 2);
    for (size_t i = 0; i < actual; ++i)
        b[28 + i] = static_cast<uint8_t>(0xC0 + i);
    if (fill)
        fill(b);
    return b;
}

TEST(HardwareI2CPacket, ReceiveRecord) {
    auto rec = i2cRecord(2, 5, 5, [](Bytes& b) {
        // Gives 0x16A5: the low ten bits hold the address, 0x0400 marks a ten-bit address and
        // 0x1000 is bit 4 of byte 1.
        test::putLE(b, 0, 0x2A5 | 0x0400 | 0x1000, 2);
        b[2] |= 0x01;
        b[4] = 0x15;
        test::putLE(b, 14, 0xCAFE, 2);
        test::putLE(b, 16, 0xFFFF'FFFF'FFFF'FFFFull, 8);
        b[24] = 0; // script-engine network 0: DW CAN 01
    });
    auto m = HardwareI2CPacket::DecodeToMessage(rec);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->address, 0x2A5);
    EXPECT_TRUE(m->isTenBitAddress && m->byte1Bit4 && m->byte2Bit0);
    EXPECT_FALSE(m->byte1Bit3);
    EXPECT_TRUE(m->byte4Bit0 && m->byte4Bit2 && m->byte4Bit4);
    EXPECT_FALSE(m->byte4Bit1 || m->byte4Bit3);
    EXPECT_EQ(m->tagWord, 0xCAFE);
    EXPECT_EQ(m->timestamp, 0x7FFF'FFFF'FFFF'FFFFull);
    EXPECT_EQ(m->controlBytes, hex("C0 C1"));
    EXPECT_EQ(m->dataBytes, hex("C2 C3 C4"));
    EXPECT_EQ(m->network.getNetID(), Network::NetID::DWCAN_01);
    EXPECT_EQ(m->network.getType(), Network::Type::CAN);
    EXPECT_TRUE(m->data.empty());

    // A number that maps to no NetID does not spoil the record; it decodes with an invalid
    // network.
    for (uint8_t number : {74, 101}) {
        rec[24] = number;
        m = HardwareI2CPacket::DecodeToMessage(rec);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->network.getNetID(), Network::NetID::Invalid);
        EXPECT_EQ(m->network.getType(), Network::Type::Invalid);
    }

    struct Refused {
        const char* name;
        Bytes rec;
    } refused[] = {
        {"one byte more than counted", i2cRecord(2, 5, 6)},
        {"one byte less than counted", i2cRecord(2, 5, 4)},
        {"nothing counted", i2cRecord(0, 0, 0)},
        {"more control bytes than counted", i2cRecord(6, 5, 5)},
        {"1025 data bytes", i2cRecord(0, 1025, 1025)},
        {"27 bytes", Bytes(27, 0)},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(HardwareI2CPacket::DecodeToMessage(r.rec)) << r.name;
    // The limit of 1024 applies to data bytes alone: 1025 counted with one control byte leaves
    // 1024 and decodes, while the refused row without control bytes has 1025.
    EXPECT_TRUE(HardwareI2CPacket::DecodeToMessage(i2cRecord(1, 1025, 1025)));
}

TEST(HardwareI2CPacket, Transmit) {
    I2CMessage m;
    m.isTenBitAddress = true;
    m.address = 0x2A5;
    m.byte1Bit4 = true;
    m.controlBytes = hex("7F");
    test::Reports reports;
    Bytes out = hex("EE");
    ASSERT_TRUE(HardwareI2CPacket::EncodeFromMessage(m, out, reports.fn()));
    EXPECT_EQ(out, hex("EE 01 00 00 00 00 00 A5 16 7F"));

    m.isTenBitAddress = false;
    m.byte1Bit4 = false;
    m.address = 0x50;
    m.tagWord = 0x0102;
    m.dataBytes = hex("AA BB");
    out.clear();
    ASSERT_TRUE(HardwareI2CPacket::EncodeFromMessage(m, out, reports.fn()));
    // The control count 1, the data count 2 and the address 0x0050 go low byte first, but the tag
    // word 0x0102 goes high byte first.
    EXPECT_EQ(out, hex("01 00 02 00 01 02 50 00 7F AA BB"));
    EXPECT_TRUE(reports.events.empty());

    // Both failures leave the buffer empty and report an error: 1025 data bytes exceed the limit,
    // and a message with neither control nor data bytes has nothing to send.
    I2CMessage tooLong;
    tooLong.dataBytes.assign(1025, 0);
    I2CMessage empty;
    for (auto [message, event] : {std::pair{&tooLong, T::I2CMessageExceedsMaxLength},
                                  std::pair{&empty, T::RequiredParameterNull}}) {
        test::Reports r;
        out.clear();
        EXPECT_FALSE(HardwareI2CPacket::EncodeFromMessage(*message, out, r.fn()));
        EXPECT_EQ(r.only(), event);
        EXPECT_TRUE(r.allErrors());
        EXPECT_TRUE(out.empty());
    }
}

TEST(HardwareMDIOPacket, ReceiveRecord) {
    auto rec = [](uint8_t byte0, uint8_t byte1) {
        Bytes b(28, 0);
        b[0] = byte0;
        b[1] = byte1;
        b[2] = 0x55;
        test::putLE(b, 4, 0x8001, 2);
        b[6] = 0x12;
        b[7] = 0x34;
        test::putLE(b, 14, 0x0102, 2);
        test::putLE(b, 16, 0x8000'0000'0000'0009ull, 8);
        b[24] = 75; // MDIO 01
        return b;
    };
    // Clause 45 (clause field 0): device address and all 16 register bits.
    auto m = HardwareMDIOPacket::DecodeToMessage(rec(0x03, (7 << 3) | 0x04 | 0x01));
    // Byte 1 is 0x3D: the device address 7 in the upper five bits, a flag in bit 2 and the
    // direction in bit 0.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->clause, 0);
    EXPECT_EQ(m->phyAddress, 3);
    EXPECT_EQ(m->devAddress, 7);
    EXPECT_EQ(m->regAddress, 0x8001);
    EXPECT_EQ(m->direction, 1);
    EXPECT_TRUE(m->byte1Bit2);
    EXPECT_TRUE(m->byte2Bit0 && m->byte2Bit2 && m->byte2Bit4 && m->byte2Bit6);
    EXPECT_FALSE(m->byte2Bit1 || m->byte2Bit3 || m->byte2Bit5);
    EXPECT_EQ(m->data, hex("12 34"));
    EXPECT_EQ(m->description, 0x0102);
    EXPECT_EQ(m->timestamp, 9u);
    EXPECT_EQ(m->network.getNetID(), Network::NetID::MDIO_01);

    // Clause 22: five register bits, no device address.
    m = HardwareMDIOPacket::DecodeToMessage(rec(0x20 | 0x03, 7 << 3));
    // Bit 5 of byte 0 now selects Clause 22, so 0x8001 is cut to its low five bits, 0x01, and the
    // 7 in byte 1 is ignored.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->clause, 1);
    EXPECT_EQ(m->devAddress, 0);
    EXPECT_EQ(m->regAddress, 0x01);
    EXPECT_EQ(m->direction, 0);

    // The two data bytes lie inside the 28-byte record, so nothing may follow it: a nonzero count
    // at offset 26 is refused, and so are 27 and 29 bytes.
    auto counted = rec(0, 0);
    counted[26] = 2;
    EXPECT_FALSE(HardwareMDIOPacket::DecodeToMessage(counted));
    EXPECT_FALSE(HardwareMDIOPacket::DecodeToMessage(Bytes(27, 0)));
    EXPECT_FALSE(HardwareMDIOPacket::DecodeToMessage(Bytes(29, 0)));
}

TEST(HardwareMDIOPacket, Transmit) {
    MDIOMessage read;
    read.description = 0x0001;
    read.direction = 1;
    read.clause = 1;
    read.phyAddress = 3;
    read.devAddress = 9; // not sent in Clause 22
    read.regAddress = 0x3F;
    MDIOMessage write;
    write.clause = 0;
    // Five bits of the PHY address are sent, so 0x21 goes out as 0x01. The register address keeps
    // all 16 bits in Clause 45 and goes low byte first as 01 80; in Clause 22 above, 0x3F is cut
    // to 0x1F.
    write.phyAddress = 0x21;
    write.devAddress = 7;
    write.regAddress = 0x8001;
    write.data = hex("AB CD");
    struct Case {
        MDIOMessage* message;
        Bytes out;
    } cases[] = {
        {&read, hex("00 01 02 01 03 00 1F 00")},
        {&write, hex("00 00 01 00 01 07 01 80 AB CD")},
    };
    for (auto& c : cases) {
        test::Reports reports;
        Bytes out;
        ASSERT_TRUE(HardwareMDIOPacket::EncodeFromMessage(*c.message, out, reports.fn()));
        EXPECT_EQ(out, c.out);
    }
    write.data.push_back(0xEF);
    test::Reports reports;
    Bytes out;
    EXPECT_FALSE(HardwareMDIOPacket::EncodeFromMessage(write, out, reports.fn()));
    EXPECT_EQ(reports.only(), T::MDIOMessageExceedsMaxLength);
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace qorzen
