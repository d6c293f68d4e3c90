/*
 * Checks CAN frames in three byte forms: the compact transmit payload, the 24-byte receive record,
 * and the longer transmit descriptor that embeds such a record. Messages come from small builders
 * and go through an encoder or decoder, and the result is compared byte by byte or field by field.
 * The descriptor test feeds its own output back into the receive decoder, so the two sides check
 * each other. LIN and Ethernet frames appear here as well, because they go through the same
 * descriptor encoder. A refusal must give no bytes and exactly one error event.
 */
#include "qorzen/message/can_message.h"
#include "qorzen/message/codec/hardware_can_packet.h"
#include "qorzen/message/codec/transmit_message.h"
#include "qorzen/message/ethernet_message.h"
#include "qorzen/message/lin_message.h"
#include "tests/qorzen/message/bytes.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace qorzen {
namespace {

using test::Bytes;
using test::concat;
using test::hex;
using T = APIEvent::Type;

// Gives a classic, standard frame on the first CAN network; a tweak turns it into anything else.
// Values are not checked here, so tests can build invalid frames too.
CANMessage can(uint32_t id, Bytes data, std::function<void(CANMessage&)> tweak = {}) {
    CANMessage m;
    m.network = Network(Network::NetID::DWCAN_01);
    m.arbitrationId = id;
    m.data = std::move(data);
    if (tweak)
        tweak(m);
    return m;
}

// Classic frames use the length itself as the code, up to 8. FD codes above 8 stand for the sizes
// 12, 16, 20, 24, 32, 48 and 64, and a length in between takes the next one: 25 becomes code 13,
// which is 32 bytes. Too long a length gives no code.
TEST(CANLengthToDLC, TakesTheNextFdSizeUp) {
    struct Case {
        size_t length;
        bool fd;
        std::optional<uint8_t> dlc;
    } cases[] = {
        {0, false, 0},  {8, false, 8},  {9, false, std::nullopt}, {8, true, 8},
        {9, true, 9},   {12, true, 9},  {13, true, 10},           {16, true, 10},
        {20, true, 11}, {24, true, 12}, {25, true, 13},           {32, true, 13},
        {33, true, 14}, {48, true, 14}, {64, true, 15},           {65, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.fd ? " fd" : " classic"));
        EXPECT_EQ(CAN_LengthToDLC(c.length, c.fd), c.dlc);
    }
}

TEST(HardwareCANPacketEncode, WritesTheTransmitPayload) {
    auto ext = [](CANMessage& m) {
        m.isExtended = true;
    };
    struct Case {
        const char* name;
        CANMessage message;
        // The upper half of byte 0 is the size of the whole payload modulo 16 and the lower half
        // is the network. The description follows, high byte first, and then the id. A standard id
        // is shifted left by 5: 0x123 becomes 24 60. An extended id keeps its top 11 bits in that
        // place, sets 08 in the next byte and carries bits 16 and 17 beside it, which is why the
        // highest id reads FF EB FF FF.
        Bytes payload;
    } cases[] = {
        {"standard id", can(0x123, hex("11 22")), hex("81 00 00 24 60 02 11 22")},
        {"description big-endian", can(0x7FF, {}, [](CANMessage& m) { m.description = 0x0102; }),
         hex("61 01 02 FF E0 00")},
        {"extended 0x123", can(0x123, {}, ext), hex("81 00 00 00 08 01 23 00")},
        {"extended max", can(0x1FFFFFFF, {}, ext), hex("81 00 00 FF EB FF FF 00")},
        // 16 bytes in all: the length nibble wraps to 0.
        {"extended, 8 bytes", can(0x1FFFFFFF, test::counting(8), ext),
         concat(hex("01 00 00 FF EB FF FF 08"), test::counting(8))},
        {"remote", can(0x123, {}, [](CANMessage& m) { m.isRemote = true; }),
         hex("61 00 00 24 60 40")},
        {"fd, 10 bytes padded to DLC 9",
         can(0x123, test::counting(10),
             [](CANMessage& m) {
                 // FD adds a 0F byte before the length code, and 89 is code 9 with the bit rate
                 // switch on top. Ten bytes are filled up to 12, so the payload is 7 + 12 = 19
                 // bytes and the size digit is 19 - 16 = 3.
                 m.isCanFd = true;
                 m.bitRateSwitch = true;
             }),
         concat(concat(hex("31 00 00 24 60 0F 89"), test::counting(10)), hex("00 00"))},
        {"classic with dlc code 12",
         can(0x123, test::counting(8), [](CANMessage& m) { m.dlc = 12; }),
         concat(hex("E1 00 00 24 60 0C"), test::counting(8))},
        {"explicit dlc above the length pads",
         can(0x123, hex("AA"), [](CANMessage& m) { m.dlc = 3; }),
         hex("91 00 00 24 60 03 AA 00 00")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Reports reports;
        Bytes out = hex("EE"); // appended after what the caller holds
        ASSERT_TRUE(HardwareCANPacket::EncodeFromMessage(c.message, out, reports.fn()));
        EXPECT_EQ(out, concat(hex("EE"), c.payload));
        EXPECT_TRUE(reports.events.empty());
    }
}

// The limits are tested just past their end: 0x800 is the first value beyond 11 bits and
// 0x20000000 the first beyond 29. A length code below the data length is refused instead of
// cutting the data, while one above it is allowed and pads.
TEST(HardwareCANPacketEncode, RefusesWithTheEventAndWritesNothing) {
    auto ext = [](CANMessage& m) {
        m.isExtended = true;
    };
    struct Case {
        const char* name;
        CANMessage message;
        APIEvent::Type event;
    } cases[] = {
        {"fd remote", can(1, {}, [](CANMessage& m) { m.isCanFd = m.isRemote = true; }),
         T::RTRNotSupported},
        {"9 classic bytes", can(1, test::counting(9)), T::MessageMaxLengthExceeded},
        {"65 fd bytes", can(1, test::counting(65), [](CANMessage& m) { m.isCanFd = true; }),
         T::MessageMaxLengthExceeded},
        {"dlc below the length", can(1, test::counting(6), [](CANMessage& m) { m.dlc = 4; }),
         T::MessageMaxLengthExceeded},
        {"dlc above 15", can(1, {}, [](CANMessage& m) { m.dlc = 16; }),
         T::MessageMaxLengthExceeded},
        {"standard id 0x800", can(0x800, {}), T::MessageFormattingError},
        {"extended id 0x20000000", can(0x20000000, {}, ext), T::MessageFormattingError},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Reports reports;
        Bytes out;
        // The checks have to come before the first write, since the output must still be empty
        // after a refusal.
        EXPECT_FALSE(HardwareCANPacket::EncodeFromMessage(c.message, out, reports.fn()));
        EXPECT_EQ(reports.only(), c.event);
        EXPECT_TRUE(reports.allErrors());
        EXPECT_TRUE(out.empty());
    }
}

// A 24-byte receive record plus `extra` bytes after it.
Bytes record(std::function<void(Bytes&)> fill, size_t extra = 0) {
    Bytes b(24 + extra, 0);
    fill(b);
    return b;
}

TEST(HardwareCANPacketDecode, ReadsTheReceiveRecord) {
    auto r = record([](Bytes& b) {
        // Bits 0 and 1 of the id word are flags for extended and remote, so the id starts at bit
        // 2.
        test::putLE(b, 0, 0x123 << 2, 2);
        b[3] = 0x10 | 0x40; // transmitted, fault 2
        b[4] = 2;
        b[6] = 0x11;
        b[7] = 0x22;
        b[8] = 0x33; // beyond the DLC
        test::putLE(b, 14, 0xBEEF, 2);
        test::putLE(b, 16, 0xF123'4567'89AB'CDEFull, 8); // top nibble is not time
    });
    // The decoder returns either a frame or an error message through a common base, and the cast
    // gives null if it is the wrong one.
    auto m = std::dynamic_pointer_cast<CANMessage>(HardwareCANPacket::DecodeToMessage(r));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, Message::Type::Frame);
    EXPECT_EQ(m->arbitrationId, 0x123u);
    EXPECT_FALSE(m->isExtended || m->isRemote || m->isCanFd);
    EXPECT_EQ(m->dlc, 2);
    EXPECT_EQ(m->data, hex("11 22"));
    EXPECT_EQ(m->description, 0xBEEF);
    EXPECT_EQ(m->timestamp, 0x0123'4567'89AB'CDEFull);
    EXPECT_TRUE(m->transmitted);
    // The error flag is not a bit of its own here: it follows from the fault bit, as the second
    // half of the test shows.
    EXPECT_TRUE(m->error);
    EXPECT_TRUE(m->txFault2);
    EXPECT_FALSE(m->txFault1 || m->txFault3);
    // The decoder leaves the network unset, so its caller has to fill it in.
    EXPECT_EQ(m->network.getNetID(), Network::NetID::Invalid);

    // A transmitted frame without faults is not in error.
    r[3] = 0x10;
    m = std::dynamic_pointer_cast<CANMessage>(HardwareCANPacket::DecodeToMessage(r));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->error);
}

TEST(HardwareCANPacketDecode, ExtendedIdentifierFromItsThreeParts) {
    // The id is cut into 11, 12 and 6 bits. For 0x12345678 the parts are 0x48D, 0x159 and 0x38,
    // and the last is stored shifted by 2 as 0xE0 in byte 5.
    const uint32_t id = 0x12345678 & 0x1FFFFFFF;
    auto r = record([&](Bytes& b) {
        test::putLE(b, 0, ((id >> 18) << 2) | 1, 2);
        // The middle part takes 12 of these 16 bits; the upper four bits of byte 3 hold the
        // transmitted and fault flags and stay zero.
        test::putLE(b, 2, (id >> 6) & 0xFFF, 2);
        b[5] = static_cast<uint8_t>((id & 0x3F) << 2);
    });
    auto m = std::dynamic_pointer_cast<CANMessage>(HardwareCANPacket::DecodeToMessage(r));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isExtended);
    EXPECT_EQ(m->arbitrationId, id);
}

TEST(HardwareCANPacketDecode, ErrorRecordWhateverElseItHolds) {
    auto r = record([](Bytes& b) {
        // Filling the record with FF also sets the extended, remote and FD bits. Bit 0 of byte 5
        // must outrank them all.
        for (auto& x : b)
            x = 0xFF;
        b[5] = 0x01;
        b[6] = 0x29; // bus off, passive, warning
        // The two counters are stored in reverse order: B is in byte 7 and A in byte 8.
        b[7] = 0x07;
        b[8] = 0x80;
        b[0] = 0xA5;
        b[1] = 0x5A;
        test::putLE(b, 16, 1000, 8);
    });
    auto m = std::dynamic_pointer_cast<CANErrorMessage>(HardwareCANPacket::DecodeToMessage(r));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, Message::Type::CANError);
    EXPECT_EQ(m->errorCountA, 0x80);
    EXPECT_EQ(m->errorCountB, 0x07);
    EXPECT_TRUE(m->busOff && m->errorPassive && m->errorWarning);
    EXPECT_EQ(m->recordByte0, 0xA5);
    EXPECT_EQ(m->recordByte1, 0x5A);
    EXPECT_EQ(m->timestamp, 1000u);
}

TEST(HardwareCANPacketDecode, DataLengthRules) {
    struct Case {
        const char* name;
        Bytes rec;
        bool decodes;
        bool fd;
        bool remote;
        Bytes data;
    };
    // A frame counts as FD only if both bits are set; the first row sets just the one in byte 1
    // and must read as classic.
    auto fdBit = [](Bytes& b) {
        b[1] |= 0x20;
        b[23] |= 0x80;
    };
    // The size is 24 record bytes, 4 bytes between, and the 56 data bytes that do not fit in the
    // record: 84.
    Bytes fd64(84, 0);
    fdBit(fd64);
    fd64[4] = 15;
    // The first eight data bytes are at 6 to 13 and the rest start at 28, since 20 + 8 = 28. The
    // values count up across the gap, so a wrong second offset would show.
    for (size_t i = 0; i < 8; ++i)
        fd64[6 + i] = static_cast<uint8_t>(i);
    for (size_t i = 8; i < 64; ++i)
        fd64[20 + i] = static_cast<uint8_t>(i);
    Bytes fd64Short(fd64.begin(), fd64.end() - 1);

    const Case cases[] = {
        {"fd bit without byte 23 bit 7 is classic, 8 bytes", record([](Bytes& b) {
             b[1] = 0x20;
             // Code 12 would mean 24 bytes in an FD frame; in a classic one it is capped at 8.
             b[4] = 12;
             for (int i = 0; i < 8; ++i)
                 b[6 + i] = static_cast<uint8_t>(0xA0 + i);
         }),
         true, false, false, hex("A0 A1 A2 A3 A4 A5 A6 A7")},
        {"fd 64 bytes, in two runs", fd64, true, true, false, test::counting(64, 0)},
        {"fd 64 bytes but one short", fd64Short, false, false, false, {}},
        {"standard remote, dlc 3", record([](Bytes& b) {
             b[0] = 0x02;
             b[4] = 3;
             // A remote frame carries no data, so this byte must be ignored. The result has as
             // many bytes as the length code says, all zero.
             b[6] = 0x55;
         }),
         true, false, true, hex("00 00 00")},
        {"extended remote uses byte 5", record([](Bytes& b) {
             b[0] = 0x01;
             // An extended frame has its remote flag here and not in byte 0, where a standard
             // frame has it.
             b[5] = 0x02;
             b[4] = 1;
         }),
         true, false, true, hex("00")},
        {"byte 5 bit 1 on a standard frame is not remote", record([](Bytes& b) {
             b[5] = 0x02;
             b[4] = 1;
             b[6] = 0x77;
         }),
         true, false, false, hex("77")},
        {"23 bytes", Bytes(23, 0), false, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = std::dynamic_pointer_cast<CANMessage>(HardwareCANPacket::DecodeToMessage(c.rec));
        ASSERT_EQ(m != nullptr, c.decodes);
        if (!m)
            continue;
        EXPECT_EQ(m->isCanFd, c.fd);
        EXPECT_EQ(m->isRemote, c.remote);
        EXPECT_EQ(m->data, c.data);
    }
}

// The descriptor's bus record has the receive record's bit positions, so a
// frame sent as a descriptor must read back as itself: this pins identifier
// packing, flags and data placement on both sides at once.
TEST(CANIdentifiers, DescriptorReadsBackAsTheSameFrame) {
    const uint32_t standardIds[] = {0, 1, 0x055, 0x123, 0x400, 0x7FE, 0x7FF};
    // Several ids sit at the seams of the split id: 0x3F and 0x40 around bit 6, 0x3FFFF and
    // 0x40000 around bit 18. The alternating patterns would show neighbouring bits that got
    // swapped.
    const uint32_t extendedIds[] = {0,          1,          0x3F,       0x40,       0xFFF,
                                    0x3FFFF,    0x40000,    0x12345678, 0x1FFC0000, 0x1FFFFFFE,
                                    0x1FFFFFFF, 0x00AAAAAA, 0x15555555};
    const size_t lengths[] = {0, 1, 8, 12, 20, 64};
    int checked = 0;
    for (bool extended : {false, true}) {
        for (uint32_t id : extended ? std::span<const uint32_t>(extendedIds)
                                    : std::span<const uint32_t>(standardIds)) {
            for (size_t length : lengths) {
                for (bool fd : {false, true}) {
                    // A classic frame this long is refused by the encoder, so there is nothing to
                    // read back.
                    if (!fd && length > 8)
                        continue;
                    SCOPED_TRACE(testing::Message()
                                 << std::hex << id << std::dec << " ext " << extended << " len "
                                 << length << " fd " << fd);
                    auto sent = std::make_shared<CANMessage>(can(id, test::counting(length)));
                    sent->isExtended = extended;
                    sent->isCanFd = fd;
                    // The two low id bits switch these flags, so the ids between them cover the
                    // combinations. Both stay off for classic frames.
                    sent->bitRateSwitch = fd && (id & 1);
                    sent->errorStateIndicator = fd && (id & 2);
                    // Makes the description differ from id to id and cuts it to 16 bits; 0x123
                    // gives 0x7F5.
                    sent->description = static_cast<uint16_t>(id * 7);
                    test::Reports reports;
                    auto d = TransmitMessage::EncodeFromMessage(sent, 0xC0FFEE, reports.fn());
                    // Has to stop the test here, because the iterators below need a descriptor of
                    // at least 48 bytes.
                    ASSERT_FALSE(d.empty());
                    // Receive record: descriptor bytes 20-43, four unread bytes, then
                    // the data beyond 8.
                    Bytes rec(d.begin() + 20, d.begin() + 44);
                    // The four added bytes stand where the descriptor has its network and tail
                    // length, which the receive decoder does not read.
                    rec.resize(28, 0);
                    rec.insert(rec.end(), d.begin() + 48, d.end());
                    auto back = std::dynamic_pointer_cast<CANMessage>(
                        HardwareCANPacket::DecodeToMessage(rec));
                    ASSERT_TRUE(back);
                    EXPECT_EQ(back->arbitrationId, id);
                    EXPECT_EQ(back->isExtended, extended);
                    EXPECT_EQ(back->isCanFd, fd);
                    EXPECT_EQ(back->bitRateSwitch, sent->bitRateSwitch);
                    EXPECT_EQ(back->errorStateIndicator, sent->errorStateIndicator);
                    EXPECT_EQ(back->description, sent->description);
                    EXPECT_EQ(back->dlc, *CAN_LengthToDLC(length, fd));
                    // FD lengths between sizes read back padded with what the
                    // descriptor does not carry; compare the bytes sent.
                    ASSERT_GE(back->data.size(), length);
                    EXPECT_EQ(Bytes(back->data.begin(), back->data.begin() + length), sent->data);
                    ++checked;
                }
            }
        }
    }
    // 20 ids with three classic and six FD lengths make 180 rounds. The check catches a change
    // that would make the loops skip most of them.
    EXPECT_GT(checked, 100);
}

TEST(TransmitMessage, CANDescriptorLayout) {
    auto m = std::make_shared<CANMessage>(can(0x123, test::counting(20)));
    m->isCanFd = true;
    m->description = 0x0A0B;
    test::Reports reports;
    auto d = TransmitMessage::EncodeFromMessage(m, 0x11223344, reports.fn());
    // The fixed part is 48 bytes: a 20-byte header, the 24-byte record, and 4 bytes for network
    // and tail length. Of the 20 data bytes, eight are in the record and 12 follow, which makes
    // 60.
    ASSERT_EQ(d.size(), 60u);
    // The caller's handle comes first, low byte first, and then the network number.
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 20),
              hex("44 33 22 11 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(d[24], 11); // DLC of 20 bytes
    EXPECT_EQ(Bytes(d.begin() + 26, d.begin() + 34), test::counting(8));
    // Record byte 14 lies at 20 + 14 = 34. The description is little-endian here, while the
    // compact payload has it high byte first.
    EXPECT_EQ(d[34], 0x0B);
    EXPECT_EQ(d[35], 0x0A);
    EXPECT_EQ(d[43], 0x80);
    // The tail length is 20 - 8 = 12, or 0C: it counts just the bytes behind the fixed part.
    EXPECT_EQ(Bytes(d.begin() + 44, d.begin() + 48), hex("01 00 0C 00"));
    EXPECT_EQ(Bytes(d.begin() + 48, d.end()), test::counting(12, 9));

    auto classic = std::make_shared<CANMessage>(can(0x123, test::counting(3)));
    d = TransmitMessage::EncodeFromMessage(classic, 1, reports.fn());
    EXPECT_EQ(d.size(), 48u);
    EXPECT_EQ(Bytes(d.begin() + 44, d.end()), hex("01 00 00 00"));
    EXPECT_TRUE(reports.events.empty());
}

// Id 0x3C is its own protected id, as both parity bits come out as 0.
std::shared_ptr<LINMessage> lin(uint8_t kind, Bytes data) {
    auto m = std::make_shared<LINMessage>();
    m->network = Network(Network::NetID::LIN_02);
    m->id = 0x3C;
    m->linMsgType = kind;
    m->data = std::move(data);
    m->checksum = 0x5A; // deliberately not the data's checksum
    m->description = 0x0102;
    return m;
}

TEST(TransmitMessage, LINDescriptorTakesTheChecksumUnchanged) {
    struct Case {
        const char* name;
        std::shared_ptr<LINMessage> message;
        // These are bytes 3, 5 and 4 of the record, which starts at 20. The count includes the
        // checksum, so three data bytes give 4, and kinds that send only a header give 0 even if
        // the message has data.
        uint8_t flags23, flags25, count24;
        // The checksum follows the data from byte 26, so three bytes put it at 29. Behind eight
        // bytes it would land on 34, where the description is, and so it goes to 22. Offset 0 can
        // mean none because the handle is there.
        size_t checksumAt; // 0: none
    } cases[] = {
        {"kind 1, 3 bytes", lin(1, hex("01 02 03")), 0x04, 0x00, 4, 29},
        {"kind 1, 8 bytes: checksum moves to 22", lin(1, test::counting(8)), 0x04, 0x00, 9, 22},
        {"kind 5, 2 bytes", lin(5, hex("01 02")), 0x08, 0x00, 3, 28},
        {"kind 2 header only", lin(2, hex("01 02")), 0x04, 0x00, 0, 0},
        {"kind 3 header only", lin(3, {}), 0x00, 0x20, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the later comparison can pass only if the encoder has stored the value
        // itself.
        c.message->protectedId = 0;
        test::Reports reports;
        auto d = TransmitMessage::EncodeFromMessage(c.message, 7, reports.fn());
        ASSERT_EQ(d.size(), 48u);
        EXPECT_EQ(c.message->protectedId, 0x3C); // recomputed and stored back
        EXPECT_EQ(c.message->checksum, 0x5A);
        EXPECT_EQ(d[4], 48); // NetID 48 in the header ...
        EXPECT_EQ(d[44], 0); // ... but not after the record
        EXPECT_EQ(d[20], 0x3C << 2 & 0xFF);
        EXPECT_EQ(d[21], 0x3C >> 6);
        EXPECT_EQ(d[23], c.flags23);
        EXPECT_EQ(d[25], c.flags25);
        EXPECT_EQ(d[24], c.count24);
        if (c.checksumAt) {
            EXPECT_EQ(d[c.checksumAt], 0x5A);
        }
        EXPECT_EQ(d[34], 0x02);
        EXPECT_EQ(d[35], 0x01);
    }
    auto enhanced = lin(4, {});
    enhanced->isEnhancedChecksum = true;
    test::Reports reports;
    EXPECT_EQ(TransmitMessage::EncodeFromMessage(enhanced, 7, reports.fn())[23], 0x02);
}

TEST(TransmitMessage, EthernetDescriptor) {
    auto m = std::make_shared<EthernetMessage>();
    m->network = Network(Network::NetID::AE_01);
    m->data = test::counting(42);
    m->fcs = 0x12345678;
    m->description = 0x0304;
    test::Reports reports;
    auto d = TransmitMessage::EncodeFromMessage(m, 7, reports.fn());
    // Unlike the compact Ethernet payload, the descriptor neither fills 42 bytes up to 60 nor
    // appends the frame check sequence, although padding is on and a sequence is set.
    ASSERT_EQ(d.size(), 48u + 42);
    EXPECT_EQ(Bytes(d.begin() + 20, d.begin() + 24), hex("04 08 2A 00"));
    EXPECT_EQ(d[34], 0x04);
    // The whole frame follows the fixed part, so the tail length is the full 42, or 2A. For CAN
    // the first eight bytes would be left out of it.
    EXPECT_EQ(Bytes(d.begin() + 44, d.begin() + 48), hex("11 00 2A 00"));
    EXPECT_EQ(Bytes(d.begin() + 48, d.end()), m->data);

    m->noPadding = true;
    m->fcs.reset();
    d = TransmitMessage::EncodeFromMessage(m, 7, reports.fn());
    EXPECT_EQ(Bytes(d.begin() + 20, d.begin() + 24), hex("00 00 2A 00"));
}

TEST(TransmitMessage, RefusalsGiveNoBytes) {
    auto fdRemote = std::make_shared<CANMessage>(can(1, {}));
    fdRemote->isCanFd = fdRemote->isRemote = true;
    auto tooLong = std::make_shared<CANMessage>(can(1, test::counting(9)));
    auto badId = std::make_shared<CANMessage>(can(0x800, {}));
    // This frame would be valid on a LIN network; only the mismatch between message class and
    // network type makes it fail.
    auto linOnCan = lin(1, {});
    linOnCan->network = Network(Network::NetID::DWCAN_01);
    auto canOnSwcan = std::make_shared<CANMessage>(can(1, {}));
    // A CAN message does fit this network, but the descriptor encoder does not take it, so the
    // event differs from the one for a mismatch.
    canOnSwcan->network = Network(Network::NetID::SWCAN_01);
    auto ethOnLin = std::make_shared<EthernetMessage>();
    ethOnLin->network = Network(Network::NetID::LIN_01);

    struct Case {
        const char* name;
        std::shared_ptr<Frame> frame;
        APIEvent::Type event;
    } cases[] = {
        {"null frame", nullptr, T::RequiredParameterNull},
        {"fd remote", fdRemote, T::RTRNotSupported},
        {"9 classic bytes", tooLong, T::MessageMaxLengthExceeded},
        {"standard id 0x800", badId, T::MessageFormattingError},
        {"LIN message on a CAN network", linOnCan, T::MessageFormattingError},
        {"Ethernet message on a LIN network", ethOnLin, T::MessageFormattingError},
        {"LIN kind 0", lin(0, {}), T::RequiredParameterNull},
        {"single-wire CAN", canOnSwcan, T::UnexpectedNetworkType},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Reports reports;
        // An empty vector is the only sign of failure in the result itself; the reason comes
        // through the event.
        EXPECT_TRUE(TransmitMessage::EncodeFromMessage(c.frame, 1, reports.fn()).empty());
        EXPECT_EQ(reports.only(), c.event);
        EXPECT_TRUE(reports.allErrors());
    }
}

} // namespace
} // namespace qorzen
