/*
 * Checks the byte layouts of Ethernet, LIN and FlexRay messages in both directions. Small builders
 * make a valid message or receive record, and a callback then changes single fields, so each row
 * shows just what differs from the normal case. Encoders fill a byte vector and report refusals
 * through a callback, while decoders return null for a record they cannot use. FlexRay is tested
 * for decoding, and its encoder is expected to refuse. The receive builders take the claimed
 * length apart from the real one where a record can lie about its size.
 */
#include "qorzen/message/codec/hardware_ethernet_packet.h"
#include "qorzen/message/codec/hardware_flexray_packet.h"
#include "qorzen/message/codec/hardware_lin_packet.h"
#include "tests/qorzen/message/bytes.h"

#include <functional>
#include <gtest/gtest.h>

namespace qorzen {
namespace {

using test::Bytes;
using test::concat;
using test::hex;
using T = APIEvent::Type;

// An empty tweak tests false and is skipped, which leaves the plain 42-byte message.
EthernetMessage eth(std::function<void(EthernetMessage&)> tweak = {}) {
    EthernetMessage m;
    m.network = Network(Network::NetID::Ethernet_01);
    m.data = test::counting(42);
    // The two bytes differ so that the payload shows their order: it carries 01 02, high byte
    // first, unlike the little-endian length in front of it.
    m.description = 0x0102;
    if (tweak)
        tweak(m);
    return m;
}

TEST(HardwareEthernetPacketEncode, TransmitPayloads) {
    const Bytes frame = test::counting(42);
    struct Case {
        const char* name;
        EthernetMessage message;
        // The payload has a 9-byte header, or 10 with an aux value, and starts with the length of
        // what follows it. 42 data bytes are filled with 18 zeros to reach 60, or 0x3C. The aux
        // value adds its own byte, raises byte 5 from 0E to 0F and sets the top bit of the
        // description field.
        Bytes payload;
    } cases[] = {
        {"padded to 60", eth(),
         concat(concat(hex("3C 00 01 02 00 0E 5D 00 01"), frame), Bytes(18, 0))},
        {"unpadded with fcs", eth([](EthernetMessage& m) {
             // Without padding the length is 42 + 4 = 46, or 0x2E, because the frame check
             // sequence counts as part of the frame. It is appended low byte first.
             m.noPadding = true;
             m.fcs = 0xDDCCBBAA;
         }),
         concat(concat(hex("2E 00 01 02 00 0E 5D 00 04"), frame), hex("AA BB CC DD"))},
        {"aux value", eth([](EthernetMessage& m) { m.auxValue = 5; }),
         concat(concat(hex("3C 00 81 02 00 0F 5D 00 09 05"), frame), Bytes(18, 0))},
        {"60 bytes need no fill", eth([](EthernetMessage& m) { m.data = test::counting(60); }),
         concat(hex("3C 00 01 02 00 0E 5D 00 01"), test::counting(60))},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Reports reports;
        Bytes out = hex("EE EE"); // replaced, not appended to
        ASSERT_TRUE(HardwareEthernetPacket::EncodeFromMessage(c.message, out, reports.fn()));
        EXPECT_EQ(out, c.payload);
        EXPECT_TRUE(reports.events.empty());
    }
    // Neither refusal raises an event, so a caller has only the false result to go by. Description
    // 0x8000 cannot be sent because its top bit is the one that marks an aux value in the payload.
    for (auto& refused : {eth([](EthernetMessage& m) { m.data.clear(); }),
                          eth([](EthernetMessage& m) { m.description = 0x8000; })}) {
        test::Reports reports;
        Bytes out;
        EXPECT_FALSE(HardwareEthernetPacket::EncodeFromMessage(refused, out, reports.fn()));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(reports.events.empty());
    }
}

// Receive record: 28-byte block, then L bytes.
Bytes ethRecord(uint8_t byte0, uint16_t length, size_t actual,
                std::function<void(Bytes&)> fill = {}) {
    Bytes b(28 + actual, 0);
    b[0] = byte0;
    // length is what the record claims and actual is what it holds; nothing here makes them agree.
    test::putLE(b, 26, length, 2);
    for (size_t i = 0; i < actual; ++i)
        b[28 + i] = static_cast<uint8_t>(0x10 + i);
    if (fill)
        fill(b);
    return b;
}

// L at byte 26 counts the frame check sequence too. With bit 0 of byte 0 set and L = 6, the data
// is 10 11 and the last four counted bytes, 12 13 14 15, read as 0x15141312. With L = 4 the data
// is empty, and with L = 3 there is no room for the sequence. For L = 0xFFFF the sum 28 + L is
// 65563, which in 16 bits would wrap to 27 and seem to fit.
TEST(HardwareEthernetPacketDecode, LengthAndFrameCheckSequence) {
    struct Case {
        const char* name;
        Bytes rec;
        bool decodes;
        Bytes data;
        std::optional<uint32_t> fcs;
    } cases[] = {
        {"plain frame", ethRecord(0x00, 6, 6), true, hex("10 11 12 13 14 15"), std::nullopt},
        {"bytes past L are not the frame's", ethRecord(0x00, 2, 6), true, hex("10 11"),
         std::nullopt},
        {"fcs ends the counted bytes", ethRecord(0x01, 6, 6), true, hex("10 11"), 0x15141312},
        {"fcs alone", ethRecord(0x01, 4, 4), true, {}, 0x13121110},
        {"fcs needs L of 4", ethRecord(0x01, 3, 3), false, {}, std::nullopt},
        {"L larger than the record", ethRecord(0x00, 7, 6), false, {}, std::nullopt},
        {"L at its maximum", ethRecord(0x00, 0xFFFF, 6), false, {}, std::nullopt},
        {"27 bytes", Bytes(27, 0), false, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = HardwareEthernetPacket::DecodeToMessage(c.rec);
        ASSERT_EQ(m != nullptr, c.decodes);
        if (!m)
            continue;
        EXPECT_EQ(m->data, c.data);
        EXPECT_EQ(m->fcs, c.fcs);
    }
}

TEST(HardwareEthernetPacketDecode, StatusBits) {
    auto rec = ethRecord(0x02 | 0x04 | 0x08, 1, 1, [](Bytes& b) {
        // The aux value is split over two bytes: 5 from the upper half of byte 0 and 2 from the
        // low two bits of byte 1 give 0x25.
        b[0] |= 0x50;                     // aux value bits 4-7 ...
        b[1] = 0x02 | 0x10 | 0x20 | 0x80; // ... and 8-9, byte1 bits 4, 5, extended status
        b[3] = 0x20 | 0x40;
        b[4] = 0x02;
        b[6] = 0x66;
        b[7] = 0x77;
        test::putLE(b, 14, 0xBEEF, 2);
        // The top four bits are not part of the time, so the expected timestamp is 0x42.
        test::putLE(b, 16, 0xF000'0000'0000'0042ull, 8);
    });
    auto m = HardwareEthernetPacket::DecodeToMessage(rec);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->statusError);
    EXPECT_TRUE(m->error);
    EXPECT_FALSE(m->noPadding);
    EXPECT_EQ(m->auxValue, 0x25);
    EXPECT_TRUE(m->byte1Bit4 && m->byte1Bit5 && m->byte3Bit5);
    ASSERT_TRUE(m->extendedStatus);
    EXPECT_TRUE(m->extendedStatus->byte3Bit6);
    EXPECT_FALSE(m->extendedStatus->byte3Bit7);
    EXPECT_FALSE(m->extendedStatus->byte4Bit0);
    EXPECT_TRUE(m->extendedStatus->byte4Bit1);
    EXPECT_EQ(m->extendedStatus->byte6Value, 0x66);
    EXPECT_EQ(m->extendedStatus->byte7Value, 0x77);
    EXPECT_EQ(m->timestamp, 0x42u);
    // Not transmitted: the description is not taken.
    EXPECT_FALSE(m->transmitted);
    EXPECT_EQ(m->description, 0);

    // Setting bit 4 of byte 3 marks the frame as transmitted, and the description already at byte
    // 14 now counts. Bytes 3, 4, 6 and 7 keep their status values, yet the extended status must
    // vanish because the bit in byte 1 that announces it is cleared.
    rec[3] |= 0x10;
    rec[0] = 0x00;
    rec[1] = 0x00;
    m = HardwareEthernetPacket::DecodeToMessage(rec);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->transmitted);
    EXPECT_EQ(m->description, 0xBEEF);
    // This flag is inverted in the record: with bytes 0 and 1 cleared it reads true.
    EXPECT_TRUE(m->noPadding);
    EXPECT_FALSE(m->auxValue || m->extendedStatus || m->error);
}

// The checksum is the inverted sum with each carry added back in. 4A + 55 + 93 + E5 folds to 19,
// which inverts to E6. The enhanced form also adds the protected id: 19 + 4A = 63, which inverts
// to 9C. Without data the classic sum is 0 and gives FF, and the enhanced one is the inverted
// protected id, B5.
TEST(LINMessageHelpers, ChecksumAndProtectedId) {
    LINMessage m;
    m.data = hex("4A 55 93 E5");
    LINMessage::calcChecksum(m);
    EXPECT_EQ(m.checksum, 0xE6);
    m.isEnhancedChecksum = true;
    m.protectedId = 0x4A;
    LINMessage::calcChecksum(m);
    EXPECT_EQ(m.checksum, 0x9C);
    m.data.clear();
    LINMessage::calcChecksum(m);
    EXPECT_EQ(m.checksum, 0xB5);
    m.isEnhancedChecksum = false;
    LINMessage::calcChecksum(m);
    EXPECT_EQ(m.checksum, 0xFF);

    // Bit 6 is the parity of id bits 0, 1, 2 and 4, and bit 7 is the inverted parity of bits 1, 3,
    // 4 and 5. Id 0x00 therefore gives 0x80, and id 0x10 sets bit 6 alone and gives 0x50.
    const std::pair<uint8_t, uint8_t> ids[] = {
        {0x00, 0x80}, {0x01, 0xC1}, {0x10, 0x50}, {0x3C, 0x3C}, {0x3F, 0xBF}};
    for (auto [id, pid] : ids) {
        // Calculating the protected id must leave the caller's id as it was.
        const uint8_t kept = id;
        EXPECT_EQ(LINMessage::calcProtectedID(id), pid) << int(id);
        EXPECT_EQ(id, kept);
    }
}

// The protected id and the checksum are left for the encoder to fill in. Id 0x01 must turn into
// 0xC1.
std::shared_ptr<LINMessage> linFrame(uint8_t kind, Bytes data) {
    auto m = std::make_shared<LINMessage>();
    m->network = Network(Network::NetID::LIN_01);
    m->id = 0x01;
    m->linMsgType = kind;
    m->description = 0x0102;
    m->data = std::move(data);
    return m;
}

TEST(HardwareLINPacketEncode, TransmitPayloads) {
    struct Case {
        const char* name;
        std::shared_ptr<LINMessage> message;
        // The low half of byte 1 is 3 without data, otherwise the data length + 4, with the length
        // capped at 8. Four bytes give 8 and ten bytes give 8 + 4 = 12, or C. Kind 2 counts its
        // data in this way although the data itself is not in the payload.
        Bytes payload;
        uint8_t checksum;
    } cases[] = {
        {"kind 2 counts data it does not send", linFrame(2, hex("01 02 03")),
         hex("00 87 01 02 C1 41"), 0},
        {"kind 1 without data", linFrame(1, {}), hex("00 83 01 02 C1 FF"), 0xFF},
        {"kind 1 with data", linFrame(1, hex("4A 55 93 E5")), hex("00 88 01 02 C1 4A 55 93 E5 E6"),
         0xE6},
        {"kind 5 without flag", linFrame(5, hex("01")), hex("00 05 01 02 C1 01 FE 41"), 0xFE},
        {"kind 3", linFrame(3, {}), hex("00 23 01 02 C1 41"), 0},
        {"kind 4", linFrame(4, {}), hex("00 03 01 02 C1 41"), 0},
        {"count stops at 8", linFrame(2, test::counting(10)), hex("00 8C 01 02 C1 41"), 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Reports reports;
        Bytes out;
        ASSERT_TRUE(HardwareLINPacket::EncodeFromMessage(*c.message, out, reports.fn()));
        EXPECT_EQ(out, c.payload);
        // Encoding also changes the message: the protected id is stored for all these kinds, but
        // the checksum just for kinds 1 and 5, the ones that send it. The other kinds keep the
        // initial 0.
        EXPECT_EQ(c.message->protectedId, 0xC1);
        EXPECT_EQ(c.message->checksum, c.checksum);
    }

    test::Reports reports;
    Bytes out;
    EXPECT_FALSE(HardwareLINPacket::EncodeFromMessage(*linFrame(0, {}), out, reports.fn()));
    EXPECT_EQ(reports.only(), T::RequiredParameterNull);
    EXPECT_TRUE(reports.allErrors());
    EXPECT_TRUE(out.empty());
}

// A LIN receive record with identifier `id`, n in byte 4 and the given bytes from 6.
Bytes linRecord(uint8_t id, uint8_t n, Bytes content, std::function<void(Bytes&)> fill = {}) {
    Bytes b(24, 0);
    // The id sits above two flag bits, so a test that sets those flags must use OR to keep the id.
    b[0] = static_cast<uint8_t>(id << 2);
    b[4] = n;
    // Nothing checks the size here: content must be at most 18 bytes to stay inside the 24-byte
    // record.
    std::copy(content.begin(), content.end(), b.begin() + 6);
    if (fill)
        fill(b);
    return b;
}

// n counts the data and the checksum together, so n = 5 means four data bytes and n = 1 means
// none. The decoder tries both checksum models on the data and keeps the one that matches. From
// eight data bytes on, the checksum is read from byte 2 instead of the place behind the data.
TEST(HardwareLINPacketDecode, ChecksumModelAndKind) {
    // Classic checksum of 4A 55 93 E5 is E6; enhanced with id 0x0A (pid 0xCA) is 1C.
    const Bytes data = hex("4A 55 93 E5");
    struct Case {
        const char* name;
        Bytes rec;
        Bytes data;
        bool enhanced;
        bool checksumError;
        uint8_t checksum;
        // The decoder derives the kind from the flags. Kind 6 stands for an empty frame, a bad
        // checksum or an error bit, and it wins over kind 1 when both would apply.
        uint8_t kind;
    } cases[] = {
        {"classic checksum", linRecord(0x0A, 5, concat(data, hex("E6"))), data, false, false, 0xE6,
         0},
        {"enhanced found although byte 3 says classic", linRecord(0x0A, 5, concat(data, hex("1C"))),
         data, true, false, 0x1C, 0},
        {"neither model: error, kind 6", linRecord(0x0A, 5, concat(data, hex("12"))), data, false,
         true, 0x12, 6},
        {"eight data bytes: checksum in byte 2",
         linRecord(0x00, 9, test::counting(8), [](Bytes& b) { b[2] = 0xDB; }), test::counting(8),
         false, false, 0xDB, 0},
        {"n = 1 with byte 3 bit 2: kind 1, no data",
         linRecord(0x00, 1, {}, [](Bytes& b) { b[3] = 0x04; }),
         {},
         false,
         false,
         0,
         1},
        {"n = 1 and an error bit: kind 6",
         linRecord(0x00, 1, {},
                   [](Bytes& b) {
                       b[3] = 0x04;
                       b[0] |= 0x01;
                   }),
         {},
         false,
         false,
         0,
         6},
        {"byte 5 bit 5: kind 3",
         linRecord(0x0A, 5, concat(data, hex("E6")), [](Bytes& b) { b[5] = 0x20; }), data, false,
         false, 0xE6, 3},
        {"empty frame: kind 6", linRecord(0x00, 0, {}), {}, false, false, 0, 6},
        {"n = 15 reads 14 data bytes inside the record",
         linRecord(0x00, 15, test::counting(14), [](Bytes& b) { b[2] = 0x00; }), test::counting(14),
         false, true, 0x00, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = HardwareLINPacket::DecodeToMessage(c.rec);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->data, c.data);
        EXPECT_EQ(m->isEnhancedChecksum, c.enhanced);
        EXPECT_EQ(m->checksumError, c.checksumError);
        EXPECT_EQ(m->checksum, c.checksum);
        EXPECT_EQ(int(m->linMsgType), int(c.kind));
        // The record holds just the six-bit id, so the protected id has to be calculated on
        // decoding.
        EXPECT_EQ(m->protectedId, LINMessage::calcProtectedID(m->id));
        // A checksum mismatch sets its own flag and kind 6, but not the general error flag.
        EXPECT_FALSE(m->error || m->transmitted);
    }
    EXPECT_FALSE(HardwareLINPacket::DecodeToMessage(Bytes(23, 0)));
}

TEST(HardwareLINPacketDecode, FlagsAndTime) {
    auto rec = linRecord(0x3F, 0, {}, [](Bytes& b) {
        b[0] |= 0x03;
        // Bits 2 and 3 stay clear so that the test can also tell flags that must be false.
        b[3] = 0xF3; // bits 0, 1, 4-7
        b[4] |= 0x60;
        b[5] = 0x3F;
        test::putLE(b, 16, 0xFEDC'BA98'7654'3210ull, 8); // all 64 bits kept
    });
    auto m = HardwareLINPacket::DecodeToMessage(rec);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 0x3F);
    EXPECT_TRUE(m->flagB0b0 && m->flagB0b1 && m->flagB3b0 && m->flagB3b1 && m->flagB3b4 &&
                m->flagB3b5 && m->flagB3b6 && m->flagB3b7 && m->flagB4b5 && m->flagB4b6 &&
                m->flagB5b0 && m->flagB5b1 && m->flagB5b2 && m->flagB5b3 && m->flagB5b4 &&
                m->flagB5b5);
    EXPECT_FALSE(m->flagB3b2 || m->flagB3b3);
    EXPECT_EQ(m->timestamp, 0xFEDC'BA98'7654'3210ull);
    // Byte 5 bit 5 alone would mean kind 3, but this record is also empty and has its error bits
    // set, so kind 6 takes precedence.
    EXPECT_EQ(m->linMsgType, 6);
}

// FlexRay record: byte 23 bit 7 set, P payload words in byte 2, K at 26.
Bytes frRecord(uint8_t words, uint16_t counted, size_t actual,
               std::function<void(Bytes&)> fill = {}) {
    Bytes b(28 + actual, 0);
    b[23] = 0x80;
    // The word count sits above bit 0, which belongs to the header CRC.
    b[2] = static_cast<uint8_t>(words << 1);
    test::putLE(b, 6, 20, 2); // frame bytes the controller saw
    // counted includes 4 bytes besides the payload: three words are 6 bytes, so the matching value
    // is 10.
    test::putLE(b, 26, counted, 2);
    for (size_t i = 0; i < actual; ++i)
        b[28 + i] = static_cast<uint8_t>(0x30 + i);
    if (fill)
        fill(b);
    return b;
}

TEST(HardwareFlexRayPacketDecode, SymbolsAndFrames) {
    // A symbol is marked by 0xFFFF at byte 8, where a frame has its start sequence length. It
    // needs just 24 bytes because it has no byte count at 26.
    auto symbol = [](uint16_t ticks) {
        Bytes b(24, 0);
        b[23] = 0x80;
        test::putLE(b, 8, 0xFFFF, 2);
        test::putLE(b, 10, ticks, 2);
        return b;
    };
    // One tick is 12.5 ns, so 264 ticks are 3.3 microseconds. The values sit on both sides of the
    // two limits: 264 gives code 1, 265 to 480 give 3, and 481 gives 2.
    for (auto [ticks, code] :
         {std::pair<uint16_t, uint32_t>{264, 1}, {265, 3}, {300, 3}, {480, 3}, {481, 2}}) {
        auto m = HardwareFlexRayPacket::DecodeToMessage(symbol(ticks));
        ASSERT_TRUE(m) << ticks;
        EXPECT_EQ(m->symbol, code) << ticks;
        EXPECT_DOUBLE_EQ(m->frameLength, ticks * 1.25e-8);
        EXPECT_EQ(m->tssLength, 0);
    }

    struct Case {
        const char* name;
        Bytes rec;
        bool decodes;
        uint32_t headerStatus;
        // 1 is a CRC error and 2 means more bytes arrived than the header announced. Fewer bytes
        // without a CRC error leave the status at 0. The data is filled only if the count matches
        // the payload exactly; a mismatch still decodes, but with empty data. The record is
        // refused when a matching count promises bytes that it does not hold.
        uint32_t frameStatus;
        Bytes data;
    } cases[] = {
        {"payload accounted for", frRecord(3, 10, 6), true, 0, 0, hex("30 31 32 33 34 35")},
        {"more bytes than the payload", frRecord(3, 12, 8), true, 0, 2, {}},
        {"fewer bytes", frRecord(3, 8, 4), true, 0, 0, {}},
        {"fewer bytes, CRC error",
         frRecord(3, 8, 4, [](Bytes& b) { b[7] = 0x10; }),
         true,
         0,
         1,
         {}},
        {"payload claimed but missing", frRecord(3, 10, 5), false, 0, 0, {}},
        {"no frame header",
         frRecord(3, 10, 6, [](Bytes& b) { test::putLE(b, 6, 4, 2); }),
         true,
         2,
         0,
         {}},
        {"header CRC error", frRecord(3, 10, 6, [](Bytes& b) { b[7] = 0x08; }), true, 1, 0, {}},
        {"byte 23 bit 7 clear", frRecord(3, 10, 6, [](Bytes& b) { b[23] = 0; }), false, 0, 0, {}},
        {"frame record without its count",
         [] {
             // Cutting the record to 26 bytes removes the count itself. This is enough for a
             // symbol but not for a frame.
             auto b = frRecord(0, 4, 0);
             b.resize(26);
             return b;
         }(),
         false,
         0,
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = HardwareFlexRayPacket::DecodeToMessage(c.rec);
        ASSERT_EQ(m != nullptr, c.decodes);
        if (!m)
            continue;
        EXPECT_EQ(m->symbol, 0u);
        EXPECT_EQ(m->headerCrcStatus, c.headerStatus);
        EXPECT_EQ(m->frameCrcStatus, c.frameStatus);
        EXPECT_EQ(m->data, c.data);
    }
}

TEST(HardwareFlexRayPacketDecode, FrameHeader) {
    auto rec = frRecord(1, 6, 2, [](Bytes& b) {
        test::putLE(b, 0, 0x07FF | 0x0800 | 0x1000 | 0x4000 | 0x8000,
                    2); // null frame: bit 13 clear
        b[2] |= 0x01;   // header CRC bit 10
        // The word holds the low ten CRC bits above the six-bit cycle. Together with bit 10 from
        // byte 2 the CRC is 0x400 | 0x2AB = 0x6AB.
        test::putLE(b, 4, (0x2AB << 6) | 0x25, 2);
        b[7] = 0x02 | 0x04;
        test::putLE(b, 8, 100, 2);
        test::putLE(b, 16, 0xF000'0000'0000'1234ull, 8);
    });
    auto m = HardwareFlexRayPacket::DecodeToMessage(rec);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->slotId, 0x7FF);
    // nullFrame is true because bit 13 is clear: that bit is active low, unlike the four flags
    // around it.
    EXPECT_TRUE(m->startup && m->sync && m->payloadPreamble && m->reserved && m->nullFrame);
    EXPECT_EQ(m->headerCrc, 0x400 | 0x2AB);
    EXPECT_EQ(m->cycle, 0x25);
    EXPECT_EQ(m->channel, 2u);
    EXPECT_TRUE(m->byte7Bit1);
    EXPECT_DOUBLE_EQ(m->tssLength, 100 * 1.25e-8);
    EXPECT_EQ(m->timestamp, 0x1234u);
    EXPECT_EQ(m->data, hex("30 31"));

    FlexRayMessage out;
    test::Reports reports;
    Bytes bytes;
    // Encoding FlexRay fails without an event, so the false result is the only sign.
    EXPECT_FALSE(HardwareFlexRayPacket::EncodeFromMessage(out, bytes, reports.fn()));
    EXPECT_TRUE(bytes.empty() && reports.events.empty());
}

} // namespace
} // namespace qorzen
