/*
 * Checks both directions of the FlexRay control message: the bytes its static builders make for
 * requests, and what it reads from reply packets, by way of the Decoder or straight from a Packet.
 * A request is the controller, a two-byte length that counts the opcode and the arguments, the
 * opcode and then the arguments. A reply has no length: controller, opcode, data. Numbers wider
 * than a byte go low byte first.
 */
#include "qorzen/communication/decoder.h"
#include "qorzen/message/flexray_control_message.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>
#include <string>

namespace qorzen {
namespace {

using pd_testing::hex;
using pd_testing::ReportLog;
using Bytes = std::vector<uint8_t>;
using FlexRay::Channel;
using FlexRay::Opcode;
using Msg = FlexRayControlMessage;

struct BuilderCase {
    const char* what;
    Bytes built;
    const char* expected;
};

TEST(FlexRayControlMessage, BuildsTheRequestArguments) {
    // Registers travel as word indexes, the byte address divided by 4: 0x514 / 4 = 0x145 is sent
    // as 45 01. Buffer data is rounded up to whole words, so 5 bytes become 2 words; bytes beyond
    // the requested length fill the last word if the source has them, and zeros do otherwise.
    const BuilderCase cases[] = {
        {"read CCSV", Msg::BuildReadCCRegsArgs(0, 0x100, 1), "00 04 00 01 40 00 01"},
        {"read ENDN, upper index bits zero", Msg::BuildReadCCRegsArgs(1, 0x3F4, 3),
         "01 04 00 01 FD 00 03"},
        {"read IBCR, upper index bits set", Msg::BuildReadCCRegsArgs(0, 0x514, 1),
         "00 04 00 01 45 01 01"},
        {"write LCK", Msg::BuildWriteCCRegArgs(1, 0x1C, 0xCE), "01 07 00 02 07 00 CE 00 00 00"},
        {"write a whole word", Msg::BuildWriteCCRegArgs(0, 0x80, 0x12345678),
         "00 07 00 02 20 00 78 56 34 12"},
        {"buffer: 6 bytes from 4, padded to two words",
         Msg::BuildWriteMessageBufferArgs(0, 5, hex("11 22 33 44"), 6),
         "00 0B 00 03 05 02 11 22 33 44 00 00 00 00"},
        {"buffer: odd 5 bytes make two whole words",
         Msg::BuildWriteMessageBufferArgs(0, 1, hex("01 02 03 04 05 06 07 08 09"), 5),
         "00 0B 00 03 01 02 01 02 03 04 05 06 07 08"},
        {"buffer: 3 bytes cut to one word",
         Msg::BuildWriteMessageBufferArgs(1, 0x17F, hex("01 02 03 04 05"), 3),
         "01 07 00 03 7F 01 01 02 03 04"},
        {"buffer: nothing", Msg::BuildWriteMessageBufferArgs(0, 2, hex("01 02"), 0),
         "00 03 00 03 02 00"},
        {"configured transmit message",
         Msg::BuildAddConfiguredTxMessageArgs(0, 0x1234, 0x56, 3, 8, Channel::AB),
         "00 07 00 05 34 12 56 00 0B 03"},
        {"no arguments", Msg::BuildBaseControlArgs(1, Opcode::ReadCCStatus, {}), "01 01 00 04"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.built, hex(c.expected)) << c.what;
}

TEST(FlexRayControlMessage, LengthFieldStopsAtItsLargestValue) {
    // The opcode and 0x10000 arguments would need a length of 0x10001. The field stays at 0xFFFF
    // instead of wrapping to 1, and the arguments themselves are not cut: 4 + 0x10000 bytes.
    const auto built = Msg::BuildBaseControlArgs(0, Opcode::WriteMessageBuffer, Bytes(0x10000, 7));
    ASSERT_EQ(built.size(), 0x10004u);
    EXPECT_EQ(built[1], 0xFF);
    EXPECT_EQ(built[2], 0xFF);
}

// Lays words out low byte first, as replies carry them: 0x11223344 becomes 44 33 22 11.
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<uint8_t>(w >> shift));
    return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A controller or opcode of 0xFF means that the message never got as far as filling that field.
struct ReplyCase {
    const char* what;
    Bytes data;
    bool decoded;
    uint8_t controller;
    uint8_t opcode;
    std::vector<uint32_t> registers;
};

// Every packet on NetID 243 becomes a control message, understood or not,
// and none is reported as a decoding fault.
TEST(FlexRayControlMessage, DecoderMakesOneOfEveryPacketOnItsNetwork) {
    // Two complete words, so a case that joins them to a bad controller or opcode can fail for
    // that reason alone.
    const Bytes eight = Words({0x11223344, 0x55667788});
    const ReplyCase cases[] = {
        {"empty", {}, false, 0xFF, 0xFF, {}},
        {"controller only", hex("00"), false, 0xFF, 0xFF, {}},
        {"third controller", Concat(hex("02 01"), eight), false, 2, 0xFF, {}},
        {"write opcode is no reply", Concat(hex("00 02"), eight), false, 0, 2, {}},
        {"register reply without data", hex("01 01"), true, 1, 1, {}},
        {"register reply, partial word dropped",
         Concat(hex("00 01"), hex("21 43 65 87 AA BB")),
         true,
         0,
         1,
         {0x87654321}},
        {"two registers", Concat(hex("01 01"), eight), true, 1, 1, {0x11223344, 0x55667788}},
        {"status reply under a word", hex("00 04 01 02"), false, 0, 4, {}},
    };
    for (const auto& c : cases) {
        // A new log and decoder for each case keep one packet's reports from counting against the
        // next.
        ReportLog log;
        Decoder decoder(log.function());
        auto packet = std::make_shared<Packet>();
        packet->network = Network(Network::NetID::FlexRayControl, false);
        packet->data = c.data;
        std::shared_ptr<Message> message;
        // Decoding succeeds even for an empty packet; whether the content was understood is told
        // by the message's own decoded flag.
        ASSERT_TRUE(decoder.decode(message, packet)) << c.what;
        EXPECT_TRUE(log.events.empty()) << c.what;
        auto reply = std::dynamic_pointer_cast<Msg>(message);
        ASSERT_NE(reply, nullptr) << c.what;
        EXPECT_EQ(reply->type, Message::Type::FlexRayControl);
        EXPECT_EQ(reply->decoded, c.decoded) << c.what;
        EXPECT_EQ(reply->controller, c.controller) << c.what;
        EXPECT_EQ(reply->opcode, c.opcode) << c.what;
        if (c.decoded) {
            EXPECT_EQ(reply->registers, c.registers) << c.what;
        }
        // None of the cases holds a complete status reply, so the status keeps its initial value.
        EXPECT_EQ(reply->pocStatus, 0xFF) << c.what;
    }
}

TEST(FlexRayControlMessage, StatusReplyNeedsEightWords) {
    // The low byte 0x42 must give a status of 0x02, so the bits above it have to be masked off.
    // The status words are the fifth, seventh and eighth, and their distinct values expose a wrong
    // index.
    const Bytes words = Words({0xFFFFFF42, 1, 2, 3, 0x44, 5, 0x66, 0x77});
    Packet packet;
    // Cutting two bytes leaves seven whole words and half of the eighth.
    packet.data = Concat(hex("01 04"), Bytes(words.begin(), words.end() - 2));
    const Msg cut(packet);
    EXPECT_FALSE(cut.decoded); // 30 data bytes

    packet.data = Concat(hex("01 04"), words);
    const Msg whole(packet);
    ASSERT_TRUE(whole.decoded);
    EXPECT_EQ(whole.controller, 1);
    EXPECT_EQ(whole.pocStatus, 0x02);
    EXPECT_EQ(whole.statusWords, (std::array<uint32_t, 3>{0x44, 0x66, 0x77}));
    // A status reply also keeps all its words as registers.
    EXPECT_EQ(whole.registers.size(), 8u);
}

} // namespace
} // namespace qorzen
