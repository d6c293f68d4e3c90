/*
 * Feeds raw reply bytes to the status message decoders and checks the decoded fields, or a null
 * result where the reply is malformed. For replies of fixed or declared length,
 * expectPrefixesRefused uses cut to try each shorter length and requires null every time, so a
 * partial reply must not yield a message. ClientIdMessage differs in its input, which is a pair of
 * length-prefixed protobuf messages of which the second may be absent.
 */
#include "qorzen/message/status_messages.h"
#include "qorzen/protocol/protoapi.h"

#include <gtest/gtest.h>
#include <vector>

using namespace qorzen;
using Bytes = std::vector<uint8_t>;
using NetID = Network::NetID;

namespace {

// An exact-size copy of the first n bytes, so that ASan sees reads past it.
Bytes cut(const Bytes& b, size_t n) {
    // n must not exceed b.size(), since nothing checks the iterator sum.
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

// Every proper prefix of a reply that decodes gives null.
template <typename Decode>
void expectPrefixesRefused(const Bytes& whole, size_t shortest, Decode decode, const char* name) {
    // `shortest` itself is not tried; callers pass the full size, so the loop runs from the empty
    // reply to one byte short.
    for (size_t n = 0; n < shortest; ++n)
        EXPECT_FALSE(decode(cut(whole, n))) << name << " at " << n;
}

} // namespace

TEST(LogDataMessage, Decode) {
    auto msg = LogDataMessage::DecodeToMessage(Bytes{0x48, 0x00, 0x69, 0x00});
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->logText, L"Hi");
    EXPECT_EQ(msg->type, Message::Type::LogData);
    EXPECT_EQ(msg->network.getNetID(), static_cast<NetID>(70));
    EXPECT_EQ(msg->network.getType(), Network::Type::Internal);
    EXPECT_TRUE(msg->data.empty());
    // Units are widened without surrogate handling.
    msg = LogDataMessage::DecodeToMessage(Bytes{0x3D, 0xD8});
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->logText, std::wstring(1, static_cast<wchar_t>(0xD83D)));
    // Three bytes leave half of a two-byte unit and are refused, while an empty input is a valid
    // empty text.
    EXPECT_FALSE(LogDataMessage::DecodeToMessage(Bytes{0x48, 0x00, 0x69}));
    msg = LogDataMessage::DecodeToMessage(Bytes{});
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->logText.empty());
}

TEST(ExtendedReplies, FixedLayouts) {
    const Bytes tc10 = {0x3F, 0x00, 0x02, 0x00, 0xA4, 0xA5};
    auto t = TC10StatusMessage::DecodeToMessage(tc10);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->statusByte4, 0xA4);
    EXPECT_EQ(t->statusByte5, 0xA5);
    expectPrefixesRefused(tc10, tc10.size(), TC10StatusMessage::DecodeToMessage, "tc10");
    // Two payload bytes follow, but the length field says 1. The next check changes the high byte
    // of the id instead, which shows that both id bytes are compared.
    EXPECT_FALSE(TC10StatusMessage::DecodeToMessage(Bytes{0x3F, 0x00, 0x01, 0x00, 0xA4, 0xA5}));
    EXPECT_FALSE(TC10StatusMessage::DecodeToMessage(Bytes{0x3F, 0x01, 0x02, 0x00, 0xA4, 0xA5}));

    Bytes spi(24, 0);
    spi[0] = 0x3C;
    // The value sits at offset 6, yet all 24 bytes are required.
    spi[6] = 0x77;
    auto s = SPIPortKeyMessage::DecodeToMessage(spi);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->portKeyByte, 0x77);
    expectPrefixesRefused(spi, spi.size(), SPIPortKeyMessage::DecodeToMessage, "spi");

    Bytes status = {0x1D, 0x00, 0, 0, 0, 0, 0x05, 0x34, 0x12, 0x00};
    auto g = GenericAPIStatusMessage::DecodeToMessage(status);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->functionType, 5);
    EXPECT_EQ(g->functionStatus, 0x1234);
    EXPECT_FALSE(g->finished);
    status[9] = 0x02;
    EXPECT_TRUE(GenericAPIStatusMessage::DecodeToMessage(status)->finished);
    expectPrefixesRefused(status, status.size(), GenericAPIStatusMessage::DecodeToMessage,
                          "api status");
    status[0] = 0x1E;
    EXPECT_FALSE(GenericAPIStatusMessage::DecodeToMessage(status));
}

TEST(ExtendedReplies, GenericApiDataStaysInsideTheReply) {
    // The length 3 is at offset 4, the API index 9 at offset 8 and the data starts at offset 9, so
    // 9 + 3 gives the 12 bytes.
    const Bytes reply = {0x2E, 0x00, 0, 0, 0x03, 0x00, 0, 0, 0x09, 0xD1, 0xD2, 0xD3};
    auto msg = GenericAPIDataMessage::DecodeToMessage(reply);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->apiIndex, 9);
    EXPECT_EQ(msg->data, (Bytes{0xD1, 0xD2, 0xD3}));
    // The declared length no longer fits once the reply is cut.
    expectPrefixesRefused(reply, reply.size(), GenericAPIDataMessage::DecodeToMessage, "api data");
    Bytes huge = reply;
    huge[4] = 0xFF;
    huge[5] = 0xFF;
    EXPECT_FALSE(GenericAPIDataMessage::DecodeToMessage(huge));
    msg = GenericAPIDataMessage::DecodeToMessage(
        cut(Bytes{0x2E, 0x00, 0, 0, 0x00, 0x00, 0, 0, 0x01}, 9));
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->data.empty());
}

TEST(AllMACAddressesMessage, Decode) {
    // A six-byte header with the entry count at offset 4, then eight bytes per entry: the network
    // number, a byte that does not show in the result, and six address bytes.
    Bytes reply = {0x40, 0x00, 0, 0, 0x03, 0x00};
    const Bytes entries[] = {
        {0x00, 0xEE, 1, 2, 3, 4, 5, 6},             // script number 0: DW CAN 01
        {0x00, 0xEE, 9, 9, 9, 9, 9, 9},             // the same network again: ignored
        {0x64, 0xEE, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF}, // 100: LIN 16
    };
    for (const auto& e : entries)
        reply.insert(reply.end(), e.begin(), e.end());
    auto msg = AllMACAddressesMessage::DecodeToMessage(reply);
    ASSERT_TRUE(msg);
    // Three entries give two map keys: the repeated network keeps its first address, 1 to 6.
    ASSERT_EQ(msg->macAddresses.size(), 2u);
    EXPECT_EQ(msg->macAddresses.at(static_cast<NetID>(1)),
              (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(msg->macAddresses.at(static_cast<NetID>(570)),
              (std::array<uint8_t, 6>{0xA, 0xB, 0xC, 0xD, 0xE, 0xF}));
    expectPrefixesRefused(reply, reply.size(), AllMACAddressesMessage::DecodeToMessage, "mac");

    msg = AllMACAddressesMessage::DecodeToMessage(Bytes{0x40, 0x00, 0, 0, 0x00, 0x00});
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->macAddresses.empty());
    Bytes tooMany = {0x40, 0x00, 0, 0, 33, 0x00};
    // All 270 bytes are present, so the refusal comes from the count 33 and not from a short
    // reply.
    tooMany.resize(6 + 8 * 33);
    EXPECT_FALSE(AllMACAddressesMessage::DecodeToMessage(tooMany));
}

TEST(EthernetStatusMessage, Decode) {
    // The bytes are state, speed code, duplex, network low and high, mode. Speed codes are
    // remapped: 0, 1, 2 and 3 decode to 1, 2, 3 and 0, while 4 and 6 keep their value. The mode
    // depends on the network's group: raw 0 becomes 4 for network 93 but stays 0 for network 17.
    // The expected speed and mode count only in rows that decode.
    struct Case {
        const char* name;
        Bytes data;
        bool decodes;
        uint8_t speed, mode;
    } cases[] = {
        {"Ethernet group, mode 0", {1, 0, 1, 93, 0, 0}, true, 1, 4},
        {"Ethernet group, mode 3", {1, 3, 1, 93, 0, 3}, true, 0, 0},
        {"Ethernet group, mode 255", {1, 6, 0, 0x08, 0x02, 255}, true, 6, 3},
        {"Ethernet group, mode 4", {1, 0, 1, 93, 0, 4}, false, 0, 0},
        {"automotive group, mode 0", {1, 2, 1, 17, 0, 0}, true, 3, 0},
        {"automotive group, mode 2", {1, 1, 1, 0x2C, 0x02, 2}, true, 2, 2},
        {"automotive group, mode 3", {1, 1, 1, 17, 0, 3}, false, 0, 0},
        {"speed code 7", {1, 7, 1, 93, 0, 0}, false, 0, 0},
        {"network outside both groups", {1, 0, 1, 1, 0, 0}, false, 0, 0},
        {"five bytes", {1, 0, 1, 93, 0}, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto msg = EthernetStatusMessage::DecodeToMessage(c.data);
        ASSERT_EQ(bool(msg), c.decodes) << c.name;
        if (!msg)
            continue;
        EXPECT_EQ(msg->speed, c.speed) << c.name;
        EXPECT_EQ(msg->mode, c.mode) << c.name;
        EXPECT_TRUE(msg->state) << c.name;
        EXPECT_EQ(msg->duplex, c.data[2] != 0) << c.name;
        EXPECT_EQ(msg->network.getNetID(), static_cast<NetID>(c.data[3] | (c.data[4] << 8)));
    }
    const auto ae = EthernetStatusMessage::DecodeToMessage(Bytes{0, 4, 0, 17, 0, 1});
    ASSERT_TRUE(ae);
    EXPECT_FALSE(ae->state);
    EXPECT_EQ(ae->speed, 4);
    EXPECT_EQ(ae->type, Message::Type::EthernetStatus);
    EXPECT_EQ(ae->network.getType(), Network::Type::AutomotiveEthernet);
}

TEST(ClientIdMessage, Decode) {
    const Bytes header = {0x08, 0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01};
    Bytes withId = header;
    // Length 3, then field 1 as a varint: 0xAC gives 44 and 0x02 gives 2 * 128, together 300.
    withId.insert(withId.end(), {0x03, 0x08, 0xAC, 0x02}); // client_id 300
    auto msg = ClientIdMessage::DecodeToMessage(withId);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->type, Message::Type::ClientId);
    EXPECT_EQ(msg->clientId, 300u);

    Bytes noId = header;
    noId.push_back(0x00);
    msg = ClientIdMessage::DecodeToMessage(noId);
    ASSERT_TRUE(msg);
    EXPECT_FALSE(msg->clientId);
    msg = ClientIdMessage::DecodeToMessage(header);
    ASSERT_TRUE(msg);
    EXPECT_FALSE(msg->clientId);

    // The one prefix that decodes ends exactly after the header; a cut inside either message, or
    // an empty input, is refused.
    for (size_t n = 0; n < withId.size(); ++n)
        EXPECT_EQ(bool(ClientIdMessage::DecodeToMessage(cut(withId, n))), n == header.size()) << n;
    Bytes badMessage = header;
    // The length 2 is correct, but 0x80 has its continuation bit set and no byte follows, so the
    // varint is never finished.
    badMessage.insert(badMessage.end(), {0x02, 0x08, 0x80});
    EXPECT_FALSE(ClientIdMessage::DecodeToMessage(badMessage));
    EXPECT_FALSE(ClientIdMessage::DecodeToMessage(Bytes{0x08}));
}
