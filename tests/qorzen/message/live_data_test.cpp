/*
 * Checks the live data codec byte by byte, together with its handle counter and fixed-point
 * helpers. Encode tests fill a message, pass it to EncodeFromMessage and compare the packet, or
 * the one reported event, with a literal. Decode tests go the other way, from reply bytes written
 * out or built by valuesReply to a message of the expected class. Codec failures are collected by
 * the ReportLog whose function is passed into the call, while failures of the conversion helper
 * are read back through lastError.
 */
#include "qorzen/event/event_manager.h"
#include "qorzen/message/codec/hardware_live_data_packet.h"
#include "qorzen/message/live_data_util.h"
#include "tests/support/wire_bytes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace qorzen {
namespace {

using pd_testing::hex;
using pd_testing::putLE;
using pd_testing::ReportLog;
using Bytes = std::vector<uint8_t>;
using Ev = APIEvent::Type;
constexpr auto E = APIEvent::Severity::Error;

// Fills the whole argument with one byte value, so a test can see where each argument landed in
// the packet and that two were not swapped.
std::shared_ptr<LiveDataArgument> argument(uint8_t fill) {
    auto a = std::make_shared<LiveDataArgument>();
    a->bytes.fill(fill);
    return a;
}

// The calling thread's last error, or NoErrorFound.
Ev lastError() {
    return EventManager::GetInstance().getLastError().getType();
}

TEST(LiveDataEncode, PlainRequests) {
    ReportLog log;
    LiveDataMessage m;
    m.cmd = LiveDataCommand::Unsubscribe;
    m.handle = 7;
    Bytes out(40, 0xEE); // replaced, not appended to
    ASSERT_TRUE(HardwareLiveDataPacket::EncodeFromMessage(m, out, log.function()));
    // The numbers are little-endian. Length 0x16 is 22, two more than the 20 bytes here; 0x0C is
    // 12, the bytes after the first eight: version 1, command 2 and handle 7, four bytes each.
    EXPECT_EQ(out, hex("0B 16 00 F0 35 00 0C 00 01 00 00 00 02 00 00 00 07 00 00 00"));

    m.cmd = LiveDataCommand::ClearAll;
    ASSERT_TRUE(HardwareLiveDataPacket::EncodeFromMessage(m, out, log.function()));
    // The message still holds handle 7, yet ClearAll must send zero in the handle field.
    EXPECT_EQ(out, hex("0B 16 00 F0 35 00 0C 00 01 00 00 00 04 00 00 00 00 00 00 00"));
    EXPECT_TRUE(log.events.empty());
}

TEST(LiveDataEncode, SubscribeIssuesAHandle) {
    ReportLog log;
    LiveDataCommandMessage m;
    m.cmd = LiveDataCommand::Subscribe;
    // Needs 33 bits, but the packet has four bytes for it, so only the low half, 05 00 00 00, is
    // sent.
    m.subscribeParam1 = 0x1'0000'0005;
    m.subscribeParam2 = 6;
    m.args = {argument(0xA1), argument(0xB2)};
    Bytes out;
    ASSERT_TRUE(HardwareLiveDataPacket::EncodeFromMessage(m, out, log.function()));
    // 20 bytes up to the end of the handle, 12 for the count and the two parameters, then 2 x 14
    // argument bytes make 60. The length fields follow from that: 0x3E is 62 and 0x34 is 52.
    ASSERT_EQ(out.size(), 60u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), hex("0B 3E 00 F0 35 00 34 00"));
    // The encoder writes the handle it picked back into the message. Its value depends on earlier
    // calls, so the packet is compared with m.handle and not with a literal.
    EXPECT_NE(m.handle, 0u);
    Bytes handle(4);
    putLE(handle, 0, m.handle, 4);
    EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 20), handle);
    EXPECT_EQ(Bytes(out.begin() + 20, out.begin() + 32), hex("02 0 0 0 05 0 0 0 06 0 0 0"));
    EXPECT_EQ(Bytes(out.begin() + 32, out.begin() + 46), Bytes(14, 0xA1));
    EXPECT_EQ(Bytes(out.begin() + 46, out.end()), Bytes(14, 0xB2));

    // A handle already held is kept.
    m.handle = 99;
    ASSERT_TRUE(HardwareLiveDataPacket::EncodeFromMessage(m, out, log.function()));
    EXPECT_EQ(out[16], 99);
    EXPECT_EQ(m.handle, 99u);
}

TEST(LiveDataEncode, SetValue) {
    ReportLog log;
    LiveDataSetValueMessage m;
    m.cmd = LiveDataCommand::SetValue;
    m.handle = 3;
    m.args = {argument(0x77)};
    // 1.5 is stored as 1.5 x 2^32 = 0x180000000, which shows up as the last eight bytes of the
    // packet, 00 00 00 80 01 00 00 00.
    m.values = {std::make_shared<LiveDataValue>(*LiveDataUtil::liveDataDoubleToValue(1.5))};
    Bytes out;
    ASSERT_TRUE(HardwareLiveDataPacket::EncodeFromMessage(m, out, log.function()));
    // 20 + 4 for the count + 14 for the argument + 12 for the value record = 50. Arguments come
    // before values, and a record is a 4-byte header followed by the 8-byte value.
    ASSERT_EQ(out.size(), 50u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), hex("0B 34 00 F0 35 00 2A 00"));
    EXPECT_EQ(Bytes(out.begin() + 20, out.begin() + 24), hex("01 00 00 00"));
    EXPECT_EQ(Bytes(out.begin() + 24, out.begin() + 38), Bytes(14, 0x77));
    EXPECT_EQ(Bytes(out.begin() + 38, out.end()), hex("08 00 00 00 00 00 00 80 01 00 00 00"));
}

// Each refusal must return false, report exactly one error and leave the handle at 0, so a failed
// subscribe does not issue one.
TEST(LiveDataEncode, RefusedRequests) {
    struct Case {
        const char* name;
        std::shared_ptr<LiveDataMessage> message;
        Ev event;
    };
    auto sub = std::make_shared<LiveDataCommandMessage>();
    sub->cmd = LiveDataCommand::Subscribe;
    auto subNull = std::make_shared<LiveDataCommandMessage>();
    subNull->cmd = LiveDataCommand::Subscribe;
    subNull->args = {nullptr};
    // The command alone is not enough: this base object has no arguments to send, so it is refused
    // although its command is Subscribe.
    auto plainSub = std::make_shared<LiveDataMessage>();
    plainSub->cmd = LiveDataCommand::Subscribe;
    auto set = std::make_shared<LiveDataSetValueMessage>();
    set->cmd = LiveDataCommand::SetValue;
    auto setShort = std::make_shared<LiveDataSetValueMessage>();
    setShort->cmd = LiveDataCommand::SetValue;
    // Two arguments against one value. That value is not null, so the refusal comes from the count
    // mismatch.
    setShort->args = {argument(1), argument(2)};
    setShort->values = {std::make_shared<LiveDataValue>()};
    auto setNullValue = std::make_shared<LiveDataSetValueMessage>();
    setNullValue->cmd = LiveDataCommand::SetValue;
    // The counts match here, so the refusal comes from the null value itself.
    setNullValue->args = {argument(1)};
    setNullValue->values = {nullptr};
    auto response = std::make_shared<LiveDataMessage>();
    response->cmd = LiveDataCommand::Response;
    auto status = std::make_shared<LiveDataMessage>();
    status->cmd = LiveDataCommand::Status;
    auto six = std::make_shared<LiveDataMessage>();
    six->cmd = static_cast<LiveDataCommand>(6);
    const Case cases[] = {
        {"subscribe without arguments", sub, Ev::LiveDataInvalidArgument},
        {"subscribe with an empty argument", subNull, Ev::LiveDataInvalidArgument},
        {"subscribe that is not a command message", plainSub, Ev::LiveDataInvalidArgument},
        {"set value without arguments", set, Ev::LiveDataInvalidArgument},
        {"set value with fewer values than arguments", setShort, Ev::LiveDataEncoding},
        {"set value with an empty value", setNullValue, Ev::LiveDataEncoding},
        {"reply command 3", response, Ev::LiveDataInvalidCommand},
        {"reply command 0", status, Ev::LiveDataInvalidCommand},
        {"command 6", six, Ev::LiveDataInvalidCommand},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportLog log;
        Bytes out;
        EXPECT_FALSE(HardwareLiveDataPacket::EncodeFromMessage(*c.message, out, log.function()));
        EXPECT_EQ(log.events, (std::vector<ReportLog::Entry>{{c.event, E}}));
        EXPECT_EQ(c.message->handle, 0u);
    }
}

// Builds a values reply: 0x35 at offset 0, version at 4, command 3 at 8, handle at 12, count at
// 16, then 12-byte records from 20. The count is written as given, whatever the number of records,
// so a caller can make the two disagree.
Bytes valuesReply(uint32_t count, size_t records) {
    Bytes b(20 + 12 * records, 0);
    putLE(b, 0, 0x35, 2);
    putLE(b, 4, 1, 4);
    putLE(b, 8, 3, 4);
    putLE(b, 12, 0x42, 4);
    putLE(b, 16, count, 4);
    for (size_t i = 0; i < records; ++i) {
        // Record 0 gets header 0x100 and value -1, record 1 gets 0x101 and -2. Negative values
        // show that the eight bytes are read as signed.
        putLE(b, 20 + 12 * i, 0x100 + i, 4);
        putLE(b, 24 + 12 * i, uint64_t(-int64_t(i + 1)), 8);
    }
    return b;
}

TEST(LiveDataDecode, Replies) {
    ReportLog log;
    auto m = HardwareLiveDataPacket::DecodeToMessage(valuesReply(2, 2), log.function());
    auto values = std::dynamic_pointer_cast<LiveDataValueMessage>(m);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->type, Message::Type::LiveData);
    EXPECT_EQ(values->cmd, LiveDataCommand::Response);
    EXPECT_EQ(values->handle, 0x42u);
    EXPECT_EQ(values->numArgs, 2u);
    ASSERT_EQ(values->values.size(), 2u);
    EXPECT_EQ(values->values[0]->header, 0x100u);
    EXPECT_EQ(values->values[0]->value, -1);
    EXPECT_EQ(values->values[1]->header, 0x101u);
    EXPECT_EQ(values->values[1]->value, -2);
    // valuesReply writes no network field, so the decoder has to fill these in itself.
    EXPECT_EQ(values->network.getNetID(), Network::NetID::ExtendedCommand);
    EXPECT_EQ(values->network.getType(), Network::Type::FlexRay);
    EXPECT_EQ(values->network.getVnetIndex(), 2);

    // A count of zero still gives a values message, not a null result.
    auto zero = HardwareLiveDataPacket::DecodeToMessage(valuesReply(0, 0), log.function());
    ASSERT_TRUE(std::dynamic_pointer_cast<LiveDataValueMessage>(zero));

    // A status reply has command 0 at offset 8, then handle 9, the requested command (5) and the
    // status (2), 24 bytes in all.
    auto s = HardwareLiveDataPacket::DecodeToMessage(
        hex("35 00 00 00 01 00 00 00 00 00 00 00 09 00 00 00 05 00 00 00 02 00 00 00"),
        log.function());
    auto st = std::dynamic_pointer_cast<LiveDataStatusMessage>(s);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->handle, 9u);
    EXPECT_EQ(st->requestedCommand, LiveDataCommand::SetValue);
    EXPECT_EQ(st->status, LiveDataStatus::InvalidHandle);
    EXPECT_TRUE(log.events.empty());
}

TEST(LiveDataDecode, MalformedReplies) {
    Bytes v2 = valuesReply(0, 0);
    v2[4] = 2;
    Bytes cmd7 = valuesReply(0, 0);
    cmd7[8] = 7;
    Bytes wrongCommand = valuesReply(0, 0);
    wrongCommand[0] = 0x36;
    // In 32-bit arithmetic 20 + 12 x 0xFFFFFFFF wraps to 8, which would pass a length check
    // against the 32 bytes here.
    Bytes hugeCount = valuesReply(0xFFFFFFFF, 1);
    Bytes cut15 = valuesReply(0, 0);
    cut15.resize(15);
    Bytes cut16 = valuesReply(0, 0);
    // Sixteen bytes reach the end of the handle, so only the count is missing and the event is
    // LiveDataDecoding. At 15 bytes the handle itself is cut, and RequiredParameterNull is
    // expected.
    cut16.resize(16);
    const struct {
        const char* name;
        Bytes reply;
        Ev event;
    } cases[] = {
        {"15 bytes", cut15, Ev::RequiredParameterNull},
        {"another extended command", wrongCommand, Ev::LiveDataInvalidCommand},
        {"version 2", v2, Ev::LiveDataVersionMismatch},
        {"command 7", cmd7, Ev::LiveDataInvalidCommand},
        {"count beyond the records", valuesReply(3, 2), Ev::LiveDataDecoding},
        {"count that overflows a size", hugeCount, Ev::LiveDataDecoding},
        {"values reply without its count", cut16, Ev::LiveDataDecoding},
        {"status reply without its status",
         hex("35 00 00 00 01 00 00 00 00 00 00 00 09 00 00 00 05 00 00 00 02 00 00"),
         Ev::LiveDataDecoding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportLog log;
        EXPECT_FALSE(HardwareLiveDataPacket::DecodeToMessage(c.reply, log.function()));
        EXPECT_EQ(log.events, (std::vector<ReportLog::Entry>{{c.event, E}}));
    }
}

TEST(LiveDataUtil, HandlesCountUpFromOne) {
    const uint32_t a = LiveDataUtil::getNewHandle();
    const uint32_t b = LiveDataUtil::getNewHandle();
    const uint32_t c = LiveDataUtil::getNewHandle();
    // Other tests in the same process may already have taken handles, so the first value has only
    // a lower bound, while the steps between calls are exact.
    EXPECT_GE(a, 1u);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
}

// Stored values are signed 64-bit numbers with 32 fraction bits, that is real x 2^32. The range
// runs from -2^31 to just under 2^31 in steps of 2^-32.
TEST(LiveDataUtil, FixedPointConversion) {
    const double two31 = 2147483648.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        std::optional<int64_t> out;
        Ev event;
    };
    // 0.9999999999 x 2^32 is about 4294967295.57 and becomes 0x100000000, so results are rounded,
    // not truncated. Half a step, 2^-33, is refused instead of being rounded. 2^31 - 2^-33 is the
    // same double as 2^31, so it overflows too.
    const Case cases[] = {
        {1.5, 0x180000000, Ev::NoErrorFound},
        {-1.5, -0x180000000, Ev::NoErrorFound},
        {0.0, 0, Ev::NoErrorFound},
        {-0.0, 0, Ev::NoErrorFound},
        {std::ldexp(1.0, -32), 1, Ev::NoErrorFound},
        {0.9999999999, 0x100000000, Ev::NoErrorFound},
        {-two31, std::numeric_limits<int64_t>::min(), Ev::NoErrorFound},
        // Large integers keep their low fraction bits exactly.
        {1048576.0 + std::ldexp(1.0, -32), (int64_t(1048576) << 32) + 1, Ev::NoErrorFound},
        {two31, std::nullopt, Ev::FixedPointOverflow},
        {two31 - std::ldexp(1.0, -33), std::nullopt, Ev::FixedPointOverflow},
        {-two31 - 1, std::nullopt, Ev::FixedPointOverflow},
        {inf, std::nullopt, Ev::FixedPointOverflow},
        {-inf, std::nullopt, Ev::FixedPointOverflow},
        {nan, std::nullopt, Ev::FixedPointOverflow},
        {std::ldexp(1.0, -33), std::nullopt, Ev::FixedPointPrecision},
        {-std::ldexp(1.0, -33), std::nullopt, Ev::FixedPointPrecision},
    };
    // Takes out an error that an earlier test may have left on this thread, since the first cases
    // expect NoErrorFound. This relies on reading an error also removing it.
    lastError();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto v = LiveDataUtil::liveDataDoubleToValue(c.in);
        // An assertion, because the next step dereferences c.out whenever v holds a value.
        ASSERT_EQ(v.has_value(), c.out.has_value());
        if (v) {
            EXPECT_EQ(v->value, *c.out);
        }
        EXPECT_EQ(lastError(), c.event);
    }
    LiveDataValue v;
    // 0x80000000 is 2^31, and 2^31 / 2^32 = 0.5.
    v.value = 0x80000000;
    EXPECT_EQ(LiveDataUtil::liveDataValueToDouble(v), 0.5);
    v.value = -1;
    EXPECT_EQ(LiveDataUtil::liveDataValueToDouble(v), -std::ldexp(1.0, -32));
}

} // namespace
} // namespace qorzen
