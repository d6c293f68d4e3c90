/*
 * Checks command requests byte for byte and the decoding of their replies, without a device. A
 * request starts with a little-endian code and a little-endian payload length. headerReply builds
 * the one reply that has a variable number of records, while the other replies are literal rows of
 * a table. A reply that is too short decodes to a null pointer, so the table loop tests the
 * pointer before it reads a field. The last test covers a separate status exchange with a fixed
 * 16-byte reply.
 */
#include "qorzen/message/codec/airtap_command_packet.h"
#include "qorzen/message/codec/generic_binary_status_packet.h"
#include "tests/qorzen/message/bytes.h"

#include <gtest/gtest.h>

namespace qorzen {
namespace {

using Airtap::CommandPacket;
using test::Bytes;
using test::concat;
using test::hex;

TEST(AirtapRequests, Encoders) {
    EXPECT_EQ(CommandPacket::GetSignal::Encode(125), hex("13 00 02 00 7D 00"));
    EXPECT_EQ(CommandPacket::GetAllHeader::Encode(), hex("10 00 06 00 00 00 00 00 00 00"));
    EXPECT_EQ(CommandPacket::ClearUploads::Encode(hex("01 02 03")), hex("11 00 03 00 01 02 03"));
    EXPECT_EQ(CommandPacket::ClearUploads::Encode({}), hex("11 00 00 00"));
    // The payload is 10 bytes: a 16-bit index, then a 64-bit fixed-point value with the fraction
    // in the low half. Integer 2 gives four zero bytes and then 02 00 00 00; -1 fills just the
    // upper half with FF.
    EXPECT_EQ(CommandPacket::SetSignal::Encode(109, RuneletFixedPointValue::FromInteger(2)),
              hex("12 00 0A 00 6D 00 00 00 00 00 02 00 00 00"));
    EXPECT_EQ(CommandPacket::SetSignal::Encode(1, RuneletFixedPointValue::FromInteger(-1)),
              hex("12 00 0A 00 01 00 00 00 00 00 FF FF FF FF"));
    EXPECT_EQ(CommandPacket::GetVIN::Encode(), concat(hex("16 00 12 00"), Bytes(18, 0)));
}

// count is what the reply claims and records is what it holds, so a test can make them disagree.
// The length field stays zero, and the decoder accepts the reply all the same.
Bytes headerReply(uint16_t count, size_t records, size_t extra) {
    Bytes b = hex("10 00 00 00 00 01 34 12");
    b.push_back(static_cast<uint8_t>(count));
    b.push_back(static_cast<uint8_t>(count >> 8));
    for (size_t r = 0; r < records; ++r)
        for (size_t i = 0; i < 38; ++i)
            b.push_back(static_cast<uint8_t>(r * 38 + i));
    for (size_t i = 0; i < extra; ++i)
        b.push_back(static_cast<uint8_t>(0xE0 + i));
    return b;
}

TEST(AirtapReplies, HeaderReplyHoldsEveryRecord) {
    EXPECT_FALSE(CommandPacket::DecodeToMessage(headerReply(2, 1, 0)));
    // Two records need 10 + 2 * 38 = 86 bytes. One record and 37 extra bytes make 85, one short.
    EXPECT_FALSE(CommandPacket::DecodeToMessage(headerReply(2, 1, 37)));
    // The claimed count would need 2,490,330 bytes of records after a 10-byte start, so the size
    // has to be checked before anything is copied.
    EXPECT_FALSE(CommandPacket::DecodeToMessage(headerReply(0xFFFF, 0, 0)));

    auto m = CommandPacket::DecodeToMessage(headerReply(2, 2, 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, Message::Type::AirtapCommandResponse);
    EXPECT_EQ(m->responseTo, 0x10);
    ASSERT_TRUE(m->header);
    EXPECT_EQ(m->header->sleepFlags, 0x01);
    EXPECT_EQ(m->header->sleepRequestValue, 0x1234);
    ASSERT_EQ(m->header->captureInfos.size(), 2u);
    // Record 1 starts at 1 * 38 + 0 = 38 and ends at 38 + 37 = 75, which proves the 38-byte
    // stride.
    EXPECT_EQ(m->header->captureInfos[1][0], 38);
    EXPECT_EQ(m->header->captureInfos[1][37], 75);
    EXPECT_EQ(m->header->vinFlags, 0);

    // One byte beyond the records is not enough for the VIN flags; two are.
    EXPECT_EQ(CommandPacket::DecodeToMessage(headerReply(2, 2, 1))->header->vinFlags, 0);
    EXPECT_EQ(CommandPacket::DecodeToMessage(headerReply(2, 2, 2))->header->vinFlags, 0xE0);
    EXPECT_TRUE(CommandPacket::DecodeToMessage(headerReply(0, 0, 0))->header->captureInfos.empty());
}

TEST(AirtapReplies, OtherCodes) {
    struct Case {
        const char* name;
        Bytes reply;
        bool decodes;
        // A result reply names the command it answers in bytes 4-5, so code 0x14 yields 0x12 here.
        // The other replies report their own code.
        std::optional<uint16_t> responseTo;
        // Only the result reply carries a success flag; the signal and VIN replies count as
        // successful once they decode.
        bool success;
        std::optional<uint32_t> value;
        // The text stops at the first zero or after 18 characters, so the X and Y bytes behind the
        // zero must not appear.
        std::optional<std::string> vin;
    } cases[] = {
        {"result", hex("14 00 04 00 12 00 00 00"), true, 0x12, false, {}, {}},
        {"result, success", hex("14 00 04 00 12 00 01 00"), true, 0x12, true, {}, {}},
        {"result, short", hex("14 00 04 00 12 00 01"), false, {}, true, {}, {}},
        {"signal",
         concat(hex("13 00 00 00 00 00 00 00 00 00"), hex("78 56 34 12")),
         true,
         0x13,
         true,
         0x12345678,
         {}},
        {"signal, short", hex("13 00 00 00 00 00 00 00 00 00 78 56 34"), false, {}, true, {}, {}},
        {"vin up to its zero",
         concat(concat(hex("16 00 12 00"), Bytes{'W', 'V', 'W', 0, 'X'}), Bytes(13, 'Y')),
         true,
         0x16,
         true,
         {},
         "WVW"},
        {"vin without a zero",
         concat(hex("16 00 12 00"), Bytes(18, 'Z')),
         true,
         0x16,
         true,
         {},
         std::string(18, 'Z')},
        {"vin, short", concat(hex("16 00 12 00"), Bytes(17, 'Z')), false, {}, true, {}, {}},
        {"3 bytes", hex("14 00 04"), false, {}, true, {}, {}},
        {"unlisted code",
         hex("15 00 04 00 00 00 00 00 00 00 00 00 00 00"),
         false,
         {},
         true,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = CommandPacket::DecodeToMessage(c.reply);
        ASSERT_EQ(m != nullptr, c.decodes);
        if (!m)
            continue;
        EXPECT_EQ(m->responseTo, c.responseTo);
        EXPECT_EQ(m->success, c.success);
        EXPECT_EQ(m->value, c.value);
        EXPECT_EQ(m->vin, c.vin);
        EXPECT_FALSE(m->header);
    }
}

TEST(GenericBinaryStatus, RequestAndReply) {
    EXPECT_EQ(GenericBinaryStatusPacket::EncodeArguments(5),
              hex("00 00 00 00 00 00 00 00 00 00 00 00 05 00 00 00"));
    EXPECT_FALSE(GenericBinaryStatusPacket::DecodeToMessage(Bytes(15, 0xFF)));
    // The first four bytes are FF to show that they reach neither result. The size is the 64-bit
    // little-endian value at byte 4, and the status word is the 32-bit one at byte 12.
    auto m = GenericBinaryStatusPacket::DecodeToMessage(
        hex("FF FF FF FF 08 07 06 05 04 03 02 01 0D 0C 0B 0A"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, Message::Type::GenericBinaryStatus);
    EXPECT_EQ(m->binarySize, 0x0102030405060708ull);
    EXPECT_EQ(m->statusWord, 0x0A0B0C0Du);
}

} // namespace
} // namespace qorzen
