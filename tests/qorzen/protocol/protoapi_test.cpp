/*
 * Checks the wire form of protocol payloads: a header and then a message, each preceded by its
 * byte length as a varint. Requests built by getPayload are compared with fixed bytes, while
 * parseReply and parseReplyHeader are fed payloads that replyFor assembles independently of
 * getPayload. The reply tests then cut such a payload at each length and try malformed prefixes. A
 * last test sends single values through writeVarint and readVarint.
 */
#include "commands/generic/v1/client_id.pb.h"
#include "commands/network/v1/mutex.pb.h"
#include "common/v1/proto_header.pb.h"
#include "qorzen/protocol/protoapi.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

using namespace qorzen;
using Bytes = std::vector<uint8_t>;

namespace {

// A NetworkMutex whose serialised form is exactly `size` bytes (size >= 3):
// one packed network_ids field of single-byte ids.
commands::network::v1::NetworkMutex mutexOfSize(size_t size) {
    commands::network::v1::NetworkMutex m;
    // One byte goes to the field tag and one to the packed length, so size 127 takes 125 ids.
    size_t ids = size - 2;
    // From 128 ids on, the length itself needs a second byte: size 300 starts at 298 ids and drops
    // to 297, giving 1 + 2 + 297. A size of 130 cannot be built, since 127 ids make 129 bytes and
    // 128 make 131, and the check below would fail.
    if (ids >= 128)
        --ids; // two-byte length of the packed field
    for (size_t i = 0; i < ids; ++i)
        m.add_network_ids(commands::network::v1::DWCAN_01);
    EXPECT_EQ(m.ByteSizeLong(), size);
    return m;
}

// A reply payload built with the standard varint prefixes.
Bytes replyFor(const google::protobuf::MessageLite& header,
               const google::protobuf::MessageLite& message) {
    Bytes out;
    std::string h = header.SerializeAsString();
    std::string m = message.SerializeAsString();
    protoapi::writeVarint(out, static_cast<uint32_t>(h.size()));
    out.insert(out.end(), h.begin(), h.end());
    protoapi::writeVarint(out, static_cast<uint32_t>(m.size()));
    out.insert(out.end(), m.begin(), m.end());
    return out;
}

// The truncation test counts on this header staying under 128 bytes, so that its length prefix is
// a single byte.
common::v1::ProtoHeader mutexHeader() {
    common::v1::ProtoHeader h;
    h.set_proto_id(common::v1::PROTO_ID_NETWORK_MUTEX);
    h.set_version(1);
    h.set_api_command(common::v1::PROTO_API_CMD_PUT);
    h.set_auth_method(common::v1::PROTO_API_AUTH_NONE);
    return h;
}

} // namespace

// The first 0x08 is the header's length; the next eight bytes are four tag and value pairs, of
// which only the 0x18 one differs between get (1) and put (2). A message with nothing set adds no
// bytes at all, not even a zero length, whereas an id explicitly set to 0 is sent as length 2,
// then 0x08 0x00.
TEST(ProtoApiRequest, ClientIdGoldenBytes) {
    commands::generic::v1::ClientId empty;
    commands::generic::v1::ClientId zero;
    zero.set_client_id(0);
    struct Case {
        const char* name;
        protoapi::Command command;
        // Held by reference, so the messages must outlive the table.
        const commands::generic::v1::ClientId& message;
        Bytes expected;
    } cases[] = {
        {"get, nothing set",
         protoapi::Command::Get,
         empty,
         {0x08, 0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01}},
        {"get, explicit zero id",
         protoapi::Command::Get,
         zero,
         {0x08, 0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01, 0x02, 0x08, 0x00}},
        {"put, nothing set",
         protoapi::Command::Put,
         empty,
         {0x08, 0x08, 0x04, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protoapi::getPayload(c.command, c.message), c.expected) << c.name;
}

TEST(ProtoApiRequest, LongMessageGetsMultiByteVarintPrefix) {
    const Bytes header = {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01};
    struct Case {
        size_t size;
        // Low seven bits first, with the top bit set while more follow: 300 is 0x2C plus 2 * 128,
        // hence 0xAC, 0x02.
        Bytes prefix;
    } cases[] = {{127, {0x7F}}, {128, {0x80, 0x01}}, {200, {0xC8, 0x01}}, {300, {0xAC, 0x02}}};
    for (const auto& c : cases) {
        const auto message = mutexOfSize(c.size);
        const Bytes payload = protoapi::getPayload(protoapi::Command::Put, message);
        // Must stop the test on a mismatch, because the comparisons below index into the payload
        // by these sizes.
        ASSERT_EQ(payload.size(), header.size() + c.prefix.size() + c.size) << c.size;
        EXPECT_TRUE(std::equal(header.begin(), header.end(), payload.begin())) << c.size;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), payload.begin() + header.size()))
            << c.size;
    }
}

TEST(ProtoApiReply, PrefixesAreStandardVarints) {
    // 127 fits one byte; 128 and 300 need the low group first.
    for (size_t size : {size_t{127}, size_t{128}, size_t{300}}) {
        const auto sent = mutexOfSize(size);
        const Bytes reply = replyFor(mutexHeader(), sent);
        common::v1::ProtoHeader header;
        commands::network::v1::NetworkMutex got;
        ASSERT_TRUE(protoapi::parseReply(reply, header, got)) << size;
        EXPECT_EQ(header.proto_id(), common::v1::PROTO_ID_NETWORK_MUTEX) << size;
        EXPECT_EQ(got.network_ids_size(), sent.network_ids_size()) << size;
    }
    // A request built by the channel reads back as a reply.
    const auto sent = mutexOfSize(300);
    const Bytes request = protoapi::getPayload(protoapi::Command::Get, sent);
    common::v1::ProtoHeader header;
    commands::network::v1::NetworkMutex got;
    ASSERT_TRUE(protoapi::parseReply(request, header, got));
    EXPECT_EQ(header.api_command(), common::v1::PROTO_API_CMD_GET);
    EXPECT_EQ(got.network_ids_size(), sent.network_ids_size());
}

TEST(ProtoApiReply, TruncationsFailWithoutReadingPastTheEnd) {
    commands::network::v1::NetworkMutex sent;
    sent.set_client_id(7);
    sent.add_network_ids(commands::network::v1::ETHERNET_02);
    const Bytes full = replyFor(mutexHeader(), sent);
    // One byte of length prefix plus the header itself.
    const size_t headerEnd = 1 + mutexHeader().ByteSizeLong();
    for (size_t n = 0; n <= full.size(); ++n) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        common::v1::ProtoHeader header;
        commands::network::v1::NetworkMutex got;
        got.set_ttl(5); // must not survive a successful parse
        const bool ok = protoapi::parseReply(cut, header, got);
        // Whole header with nothing after it: an empty message part.
        if (n == headerEnd) {
            ASSERT_TRUE(ok) << n;
            EXPECT_FALSE(got.has_ttl());
            EXPECT_EQ(got.network_ids_size(), 0);
        } else {
            EXPECT_EQ(ok, n == full.size()) << n;
        }
        // The header alone can be read from any cut that contains it whole, even where the message
        // after it is incomplete and parseReply fails.
        EXPECT_EQ(protoapi::parseReplyHeader(cut, header), n >= headerEnd) << n;
    }
}

// Each payload breaks one rule. In the fifth byte of a varint only the low four bits still fit a
// 32-bit value, so 0x7F there is refused; the six-byte form is refused although its value is 0.
// The huge length is 0xFFFFFFFF with one byte left, which a bounds check that adds it to a 32-bit
// position would let wrap round.
TEST(ProtoApiReply, MalformedPrefixesAreRefused) {
    struct Case {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"lone header length", {0x08}},
        {"header length beyond the payload",
         {0x09, 0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01}},
        {"unterminated varint", {0x80, 0x80}},
        {"varint longer than 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"six-byte varint", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
        {"huge message length", {0x02, 0x08, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}},
        {"header bytes not protobuf", {0x02, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        common::v1::ProtoHeader header;
        commands::network::v1::NetworkMutex got;
        EXPECT_FALSE(protoapi::parseReply(c.payload, header, got)) << c.name;
    }
}

TEST(ProtoApiReply, VarintRoundTrip) {
    // The values sit on both sides of the points where the encoding grows, 127 to 128 and 16383 to
    // 16384, and end with the largest, which takes five bytes.
    for (uint32_t v : {0u, 1u, 127u, 128u, 300u, 16383u, 16384u, 0xFFFFFFFFu}) {
        Bytes b;
        protoapi::writeVarint(b, v);
        size_t pos = 0;
        uint32_t back = 0;
        ASSERT_TRUE(protoapi::readVarint(b, pos, back)) << v;
        EXPECT_EQ(back, v);
        // The position must end just past the varint, since the bytes it measures start there.
        EXPECT_EQ(pos, b.size());
    }
}
