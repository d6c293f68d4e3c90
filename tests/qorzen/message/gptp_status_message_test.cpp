/*
 * Checks how a gPTP status reply is decoded: a 4-byte header whose second half gives the body
 * length, then a body filled in stages. A stage is decoded only when the body reaches its end;
 * later members stay zero and `shortReply` is set until the last stage is present. A body length
 * that promises more than the reply carries gives null and one error report, whereas a body that
 * is merely short gives a message and no report.
 */
#include "qorzen/message/gptp_status_message.h"
#include "tests/support/wire_bytes.h"

#include <cstring>
#include <gtest/gtest.h>

namespace qorzen {
namespace {

using pd_testing::hex;
using pd_testing::putLE;
using pd_testing::ReportLog;

// A reply whose body byte k (reply offset 4 + k) holds k + 1, so every member
// shows which bytes it came from.
std::vector<uint8_t> reply(uint16_t length, size_t carried) {
    // `length` is what the header claims and `carried` is what follows it; the refusal test makes
    // them differ.
    std::vector<uint8_t> b(4 + carried);
    putLE(b, 0, 0x19, 2);
    putLE(b, 2, length, 2);
    for (size_t k = 0; k < carried; ++k)
        b[4 + k] = static_cast<uint8_t>(k + 1);
    return b;
}

// For replies that must decode without any report; short bodies count among them.
std::shared_ptr<GPTPStatus> decode(const std::vector<uint8_t>& b) {
    ReportLog log;
    auto m = GPTPStatus::DecodeToMessage(b, log.function());
    EXPECT_TRUE(log.events.empty());
    return m;
}

TEST(GPTPStatus, TimestampLayout) {
    auto b = reply(10, 10);
    const auto body = hex("01 00 02 00 00 00 05 00 00 00");
    std::copy(body.begin(), body.end(), b.begin() + 4);
    auto m = decode(b);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, Message::Type::GPTPStatus);
    // The upper 16 bits of the seconds come first, then the lower 32: 1 x 2^32 + 2 = 4294967298.
    EXPECT_EQ(m->firstTimestamp.seconds, 4294967298u);
    EXPECT_EQ(m->firstTimestamp.nanoseconds, 5u);
    EXPECT_EQ(m->priorityVector.priority1, 0);
    EXPECT_TRUE(m->shortReply);
}

// Which stages each body length fills: each stage's first and last member.
TEST(GPTPStatus, BodyLengthDecidesTheStages) {
    struct Case {
        uint16_t length;
        bool first, priority, int1, byte1, byte2, int2, byte5, second, current, parent;
    };
    // The lengths sit on both sides of most stage ends. At 37 the priority stage lacks one byte
    // and stays zero entirely; at 38 it is complete. Likewise 116 and 144 fall one short of the
    // current and parent data sets.
    const Case cases[] = {
        {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {37, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {38, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {46, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},  {47, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
        {48, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},  {59, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
        {116, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, {117, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
        {144, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {145, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {200, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        auto m = decode(reply(c.length, c.length));
        ASSERT_TRUE(m);
        // Reply offset r holds r - 3.
        EXPECT_EQ(m->firstTimestamp.nanoseconds, c.first ? 0x0A090807u : 0u);
        EXPECT_EQ(m->priorityVector.priority1, c.priority ? 11 : 0);
        EXPECT_EQ(m->priorityVector.portNumber, c.priority ? 0x2625 : 0);
        EXPECT_EQ(m->priorityVector.sourcePortIdentity.portNumber, c.priority ? 0x2423 : 0);
        EXPECT_EQ(m->int64Value1, c.int1 ? int64_t(0x2E2D2C2B2A292827) : 0);
        EXPECT_EQ(m->byteValue1, c.byte1 ? 47 : 0);
        EXPECT_EQ(m->byteValue2, c.byte2 ? 48 : 0);
        EXPECT_EQ(m->int64Value2, c.int2 ? int64_t(0x3837363534333231) : 0);
        EXPECT_EQ(m->byteValue5, c.byte5 ? 59 : 0);
        // Body bytes 60 and 61 form the upper part, 0x3D3C, and bytes 62 to 65 the lower part,
        // 0x41403F3E.
        EXPECT_EQ(m->secondTimestamp.seconds, c.second ? 0x3D3C'4140'3F3Eull : 0u);
        EXPECT_EQ(m->currentDS.stepsRemoved, c.current ? 0x4746 : 0);
        EXPECT_EQ(m->currentDS.timeOfLastGmFreqChangeEvent, c.current ? 0x75747372u : 0u);
        // Body byte 118 directly follows 117, the last byte of the current data set.
        EXPECT_EQ(m->parentDS.parentPortIdentity.clockIdentity[0], c.parent ? 118 : 0);
        EXPECT_EQ(m->parentDS.grandmasterPriority2, c.parent ? 145 : 0);
        EXPECT_EQ(m->shortReply, !c.parent);
    }
}

TEST(GPTPStatus, FloatingPointMember) {
    auto b = reply(145, 145);
    const double v = -1.25;
    // Reply offset 95 is not a multiple of eight, hence memcpy instead of a write through a double
    // pointer. -1.25 is exact in binary, so the comparison needs no tolerance.
    std::memcpy(&b[95], &v, sizeof v);
    EXPECT_EQ(decode(b)->currentDS.lastGmFreqChange, -1.25);
}

TEST(GPTPStatus, BodyLengthBeyondTheReplyIsRefused) {
    // Each pair claims exactly one byte more than is carried, down to a bare header that claims
    // one.
    for (auto [length, carried] : {std::pair<uint16_t, size_t>{145, 144}, {10, 9}, {1, 0}}) {
        SCOPED_TRACE(length);
        ReportLog log;
        EXPECT_FALSE(GPTPStatus::DecodeToMessage(reply(length, carried), log.function()));
        EXPECT_EQ(log.events, (std::vector<ReportLog::Entry>{{APIEvent::Type::PacketDecodingError,
                                                              APIEvent::Severity::Error}}));
    }
    ReportLog log;
    // Three bytes do not even hold the header, and this too is reported once.
    EXPECT_FALSE(GPTPStatus::DecodeToMessage(hex("19 00 00"), log.function()));
    EXPECT_EQ(log.events.size(), 1u);
}

} // namespace
} // namespace qorzen
