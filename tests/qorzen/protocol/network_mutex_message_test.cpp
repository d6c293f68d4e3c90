/*
 * Checks the byte format of network mutex messages in both directions. Requests from the
 * NetworkMutexMessage encoders are compared with complete expected byte strings. Replies are built
 * here with the generated protobuf classes, framed by reply(), and passed to DecodeToMessage. Both
 * directions use the same framing: a varint length and the header, then a varint length and the
 * message. The last test cuts and corrupts a reply to pin down which inputs are rejected.
 */
#include "commands/network/v1/mutex.pb.h"
#include "common/v1/proto_header.pb.h"
#include "qorzen/message/network_mutex_message.h"
#include "qorzen/protocol/protoapi.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qorzen;
using Bytes = std::vector<uint8_t>;
using NetID = Network::NetID;

namespace {

constexpr auto DWCAN_01 = static_cast<NetID>(1);
constexpr auto DWCAN_02 = static_cast<NetID>(42);
// At 520 this id needs two varint bytes, unlike the two above: 520 = 4 * 128 + 8 is sent as 0x88
// 0x04.
constexpr auto ETHERNET_02 = static_cast<NetID>(520);

// Fails the test if a builder reports anything.
const ReportFunction mustNotReport = [](APIEvent::Type, APIEvent::Severity) {
    ADD_FAILURE() << "builder reported an event";
};

// Frames a message the way the decoder expects it. Each length prefix counts only the part that
// follows it, not itself.
Bytes reply(const commands::network::v1::NetworkMutex& message) {
    common::v1::ProtoHeader header;
    header.set_proto_id(common::v1::PROTO_ID_NETWORK_MUTEX);
    header.set_version(1);
    const std::string h = header.SerializeAsString();
    const std::string m = message.SerializeAsString();
    Bytes out;
    protoapi::writeVarint(out, static_cast<uint32_t>(h.size()));
    out.insert(out.end(), h.begin(), h.end());
    protoapi::writeVarint(out, static_cast<uint32_t>(m.size()));
    out.insert(out.end(), m.begin(), m.end());
    return out;
}

} // namespace

// Each expected string starts with the header length 8, the 8 header bytes and the message length.
// In the lock case that length is 0x0D, 13 bytes: the packed ids 1 and 42, then client id 7, 10,
// 1000 as 0xE8 0x07, and the type. Tags 0x30 and 0x38 appear only for the "all" and unlock forms.
// The encoders run while the table is built, so an event reported by one fails the test before the
// loop.
TEST(NetworkMutexRequest, GoldenBytes) {
    using M = NetworkMutexMessage;
    const auto tx = NetworkMutexType::TxExclusive;
    struct Case {
        const char* name;
        Bytes got;
        Bytes expected;
    } cases[] = {
        {"lock",
         M::EncodeArgumentsForLock(7, tx, 10, 1000, {DWCAN_01, DWCAN_02}, mustNotReport),
         {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01, 0x0D, 0x0A, 0x02,
          0x01, 0x2A, 0x10, 0x07, 0x18, 0x0A, 0x20, 0xE8, 0x07, 0x28, 0x01}},
        {"lock all",
         M::EncodeArgumentsForLockAll(7, tx, 10, 1000, mustNotReport),
         {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01, 0x0B, 0x10,
          0x07, 0x18, 0x0A, 0x20, 0xE8, 0x07, 0x28, 0x01, 0x30, 0x01}},
        {"unlock",
         M::EncodeArgumentsForUnlock(7, {DWCAN_01, DWCAN_02}, mustNotReport),
         {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01, 0x08, 0x0A, 0x02, 0x01, 0x2A, 0x10,
          0x07, 0x38, 0x01}},
        {"unlock all",
         M::EncodeArgumentsForUnlockAll(7, mustNotReport),
         {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01, 0x06, 0x10, 0x07, 0x30, 0x01, 0x38,
          0x01}},
        {"status DWCAN_01",
         M::EncodeArgumentsForStatus(DWCAN_01, mustNotReport),
         {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01, 0x03, 0x0A, 0x01, 0x01}},
        {"status ETHERNET_02",
         M::EncodeArgumentsForStatus(ETHERNET_02, mustNotReport),
         {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01, 0x04, 0x0A, 0x02, 0x88, 0x04}},
        // No network_ids field at all for an empty set.
        {"lock of no networks",
         M::EncodeArgumentsForLock(7, NetworkMutexType::Shared, 10, 1000, {}, mustNotReport),
         {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01, 0x09, 0x10, 0x07, 0x18, 0x0A, 0x20,
          0xE8, 0x07, 0x28, 0x00}},
        // Ids the schema does not name travel as their number.
        {"status of an unnamed id",
         M::EncodeArgumentsForStatus(static_cast<NetID>(5), mustNotReport),
         {0x08, 0x08, 0x03, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01, 0x03, 0x0A, 0x01, 0x05}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(NetworkMutexReply, DecodesFieldsPresentInTheMessage) {
    commands::network::v1::NetworkMutex full;
    full.set_client_id(9);
    full.set_type(commands::network::v1::FullyExclusive);
    full.set_priority(3);
    full.set_ttl(400);
    full.set_global(true);
    full.set_release(true);
    full.set_event(commands::network::v1::Preempted);
    // The repeated 42 must collapse, since the decoded networks form a set: four ids go in and
    // three come out.
    for (int id : {42, 1, 42, 570})
        full.add_network_ids(static_cast<commands::network::v1::NetworkId>(id));
    auto msg = NetworkMutexMessage::DecodeToMessage(reply(full));
    ASSERT_TRUE(msg);
    // The qualifier is needed because the mutex type member has the same name and hides the one in
    // the base class.
    EXPECT_EQ(msg->Message::type, Message::Type::NetworkMutex);
    EXPECT_EQ(msg->clientId, 9u);
    EXPECT_EQ(msg->type, NetworkMutexType::FullyExclusive);
    EXPECT_EQ(msg->priority, 3u);
    EXPECT_EQ(msg->ttl, 400u);
    EXPECT_EQ(msg->event, 2);
    EXPECT_EQ(msg->networks, (std::set<NetID>{DWCAN_01, DWCAN_02, static_cast<NetID>(570)}));

    commands::network::v1::NetworkMutex acquired;
    acquired.set_event(commands::network::v1::Acquired);
    msg = NetworkMutexMessage::DecodeToMessage(reply(acquired));
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->event, 4);
    // Fields missing from the reply stay unset instead of turning into zero, so a caller can tell
    // the two apart.
    EXPECT_FALSE(msg->clientId);
    EXPECT_FALSE(msg->type);
    EXPECT_FALSE(msg->ttl);
    EXPECT_TRUE(msg->networks.empty());
}

TEST(NetworkMutexReply, LargeReplyWithTwoByteLengthPrefix) {
    commands::network::v1::NetworkMutex many;
    // Ids 534 to 570 are 37 values, each added four times. At two bytes per id, the 148 entries
    // take at least 296 bytes, so the message length no longer fits in one varint byte.
    for (int id = 534; id <= 570; ++id)
        for (int k = 0; k < 4; ++k)
            many.add_network_ids(static_cast<commands::network::v1::NetworkId>(id));
    // Guards the premise of the test: below 128 bytes the prefix would be a single byte.
    ASSERT_GE(many.ByteSizeLong(), 128u);
    const auto msg = NetworkMutexMessage::DecodeToMessage(reply(many));
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->networks.size(), 37u);
}

TEST(NetworkMutexReply, TruncatedAndMalformedReplies) {
    commands::network::v1::NetworkMutex m;
    m.set_client_id(7);
    m.add_network_ids(commands::network::v1::ETHERNET_02);
    const Bytes full = reply(m);
    // The 1 is the message's length prefix, a single byte because this message is far shorter than
    // 128 bytes.
    const size_t headerEnd = full.size() - 1 - m.ByteSizeLong();
    // Tries each shorter prefix, including the empty one. One byte past headerEnd the length
    // promises a message that is not there, which must fail.
    for (size_t n = 0; n < full.size(); ++n) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        const auto msg = NetworkMutexMessage::DecodeToMessage(cut);
        if (n == headerEnd) {
            // Nothing after the header: an empty message part.
            ASSERT_TRUE(msg);
            EXPECT_FALSE(msg->clientId);
        } else {
            EXPECT_FALSE(msg) << n;
        }
    }
    Bytes badMessage(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(headerEnd));
    // The length 2 is correct, so framing succeeds and the failure has to come from parsing: 0xFF
    // 0xFF is a varint that never ends.
    badMessage.insert(badMessage.end(), {0x02, 0xFF, 0xFF});
    EXPECT_FALSE(NetworkMutexMessage::DecodeToMessage(badMessage));
}
