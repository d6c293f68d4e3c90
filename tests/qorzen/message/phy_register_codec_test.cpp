/*
 * Tests the packet that carries a batch of PHY register accesses, in both directions. Requests and
 * replies share one layout, a 4-byte header followed by 8-byte entries, so the round-trip test
 * feeds the encoder's output straight into the decoder. The encoder refuses a batch as a whole and
 * reports why. The decoder tells two kinds of bad reply apart: one too short for the header gives
 * null and an event, while one with a wrong header or length gives an empty batch and no event.
 */
#include "qorzen/message/codec/hardware_ethernet_phy_register_packet.h"
#include "tests/qorzen/message/bytes.h"

#include <gtest/gtest.h>

namespace qorzen {
namespace {

using test::Bytes;
using test::hex;
using T = APIEvent::Type;
using Packet = HardwareEthernetPhyRegisterPacket;

// Writes the addresses through the clause 22 view even for clause 45 entries. Both views share the
// same bytes, so first serves as PHY or port address and second as page or device address.
std::shared_ptr<PhyMessage> entry(bool clause45, uint8_t first, uint8_t second, uint16_t reg,
                                  uint16_t value = 0) {
    auto e = std::make_shared<PhyMessage>();
    e->enabled = true;
    e->version = 1;
    e->clause45Enable = clause45;
    e->clause22 = {first, second, reg, value};
    return e;
}

TEST(PhyRegisterEncode, GoldenBatch) {
    EthPhyMessage batch;
    batch.phyMessages = {entry(false, 1, 0, 2)};
    test::Reports reports;
    Bytes out = hex("EE");
    ASSERT_TRUE(Packet::EncodeFromMessage(batch, out, reports.fn()));
    // The EE already in the buffer stays in front, so the encoder appends. Next come count 1 in
    // two bytes, version 1 and entry size 8. The entry is flags 01, then 10 with its version in
    // the high half, PHY 1, page 0, register 2 and value 0.
    EXPECT_EQ(out, hex("EE 01 00 01 08 01 10 01 00 02 00 00 00"));

    // Every flag and field in its place.
    auto e = entry(true, 31, 31, 0x8000, 0xBEEF);
    e->writeEnable = true;
    e->reserved = 0x0A;
    e->version = 0x0F;
    batch.phyMessages = {e};
    out.clear();
    ASSERT_TRUE(Packet::EncodeFromMessage(batch, out, reports.fn()));
    // The three flags together give 07. Version 0x0F and reserved 0x0A share the next byte as FA.
    // Register 0x8000 and value 0xBEEF go out low byte first, as 00 80 and EF BE.
    EXPECT_EQ(out, hex("01 00 01 08 07 FA 1F 1F 00 80 EF BE"));
    EXPECT_TRUE(reports.events.empty());
}

TEST(PhyRegisterEncode, Limits) {
    // All n slots point to the same entry, which is enough here because the limits concern the
    // count and the field values.
    auto batchOf = [](size_t n, std::shared_ptr<PhyMessage> e) {
        EthPhyMessage b;
        b.phyMessages.assign(n, e);
        return b;
    };
    struct Case {
        const char* name;
        EthPhyMessage batch;
        std::optional<APIEvent::Type> event; // none: accepted
        size_t size;
    } cases[] = {
        {"128 entries", batchOf(128, entry(false, 1, 0, 2)), std::nullopt, 1028},
        {"129 entries", batchOf(129, entry(false, 1, 0, 2)), T::MessageMaxLengthExceeded, 0},
        {"empty batch", batchOf(0, nullptr), T::RequiredParameterNull, 0},
        {"empty entry", batchOf(1, nullptr), T::RequiredParameterNull, 0},
        {"clause 45, register 0x8000", batchOf(1, entry(true, 1, 7, 0x8000)), std::nullopt, 12},
        {"clause 22, page 200", batchOf(1, entry(false, 1, 200, 31)), std::nullopt, 12},
        {"clause 22, register 32", batchOf(1, entry(false, 1, 0, 32)), T::ParameterOutOfRange, 0},
        {"clause 22, PHY 32", batchOf(1, entry(false, 32, 0, 1)), T::ParameterOutOfRange, 0},
        {"clause 45, port 32", batchOf(1, entry(true, 32, 1, 1)), T::ParameterOutOfRange, 0},
        {"clause 45, device 32", batchOf(1, entry(true, 1, 32, 1)), T::ParameterOutOfRange, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Reports reports;
        Bytes out;
        EXPECT_EQ(Packet::EncodeFromMessage(c.batch, out, reports.fn()), !c.event);
        EXPECT_EQ(out.size(), c.size);
        if (c.event) {
            EXPECT_EQ(reports.only(), *c.event);
            EXPECT_TRUE(reports.allErrors());
        }
    }
    // A bad entry after good ones still sends nothing.
    EthPhyMessage mixed;
    // Register 40 is over the clause 22 limit of 31. The first entry is valid, so this fails if
    // the encoder leaves entries in the buffer before it has accepted the whole batch.
    mixed.phyMessages = {entry(false, 1, 0, 2), entry(false, 1, 0, 40)};
    test::Reports reports;
    Bytes out;
    EXPECT_FALSE(Packet::EncodeFromMessage(mixed, out, reports.fn()));
    EXPECT_TRUE(out.empty());
}

TEST(PhyRegisterDecode, ReplyReadsBackTheBatch) {
    EthPhyMessage batch;
    // Odd entries use clause 45. The largest numbers, at i = 4, are device 12 and register 20, so
    // all five entries stay within the encoder's limits.
    for (uint8_t i = 0; i < 5; ++i)
        batch.phyMessages.push_back(
            entry(i % 2, i, i * 3, i * 5, static_cast<uint16_t>(0x1000 + i)));
    batch.phyMessages[2]->writeEnable = true;
    batch.phyMessages[3]->reserved = 9;
    test::Reports reports;
    Bytes reply;
    ASSERT_TRUE(Packet::EncodeFromMessage(batch, reply, reports.fn()));
    auto back = Packet::DecodeToMessage(reply, reports.fn());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, Message::Type::EthernetPhyRegister);
    ASSERT_EQ(back->getMessageCount(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const auto& a = *batch.phyMessages[i];
        const auto& b = *back->phyMessages[i];
        EXPECT_EQ(b.enabled, a.enabled);
        EXPECT_EQ(b.writeEnable, a.writeEnable);
        EXPECT_EQ(b.clause45Enable, a.clause45Enable);
        EXPECT_EQ(b.reserved, a.reserved);
        EXPECT_EQ(b.version, a.version);
        // Written through the clause 22 view and read through clause 45, which also confirms that
        // the decoder fills the shared bytes.
        EXPECT_EQ(b.clause45.portAddress, a.clause22.phyAddress);
        EXPECT_EQ(b.clause45.deviceAddress, a.clause22.page);
        EXPECT_EQ(b.clause22.registerAddress, a.clause22.registerAddress);
        EXPECT_EQ(b.clause22.registerValue, a.clause22.registerValue);
    }
    EXPECT_TRUE(reports.events.empty());
}

TEST(PhyRegisterDecode, MalformedRepliesGiveAnEmptyBatch) {
    const Bytes good = hex("01 00 01 08 01 10 01 00 02 00 34 12");
    // Copies the good reply and changes one byte, so each case differs from a valid reply in a
    // single place.
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    Bytes longer = good;
    longer.push_back(0);
    Bytes shorter(good.begin(), good.end() - 1);
    const std::pair<const char*, Bytes> cases[] = {
        {"one byte too many", longer},
        {"one byte short", shorter},
        {"count 0", with(0, 0)},
        {"count 2", with(0, 2)},
        {"version 2", with(2, 2)},
        {"entry size 7", with(3, 7)},
        {"count 129",
         [] {
             // The length matches 129 entries exactly, and version and entry size are right, so
             // only the limit of 128 can reject this reply.
             Bytes b(4 + 8 * 129, 0);
             b[0] = 129;
             b[2] = 1;
             b[3] = 8;
             return b;
         }()},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        test::Reports reports;
        auto m = Packet::DecodeToMessage(reply, reports.fn());
        // The message must exist even though it is empty; a caller has to look at the count, not
        // just at the pointer.
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getMessageCount(), 0u);
        EXPECT_TRUE(reports.events.empty());
    }
    // Lengths 0 to 3 cannot hold the 4-byte header, and here the result is null with one event.
    for (size_t length = 0; length < 4; ++length) {
        test::Reports reports;
        EXPECT_FALSE(
            Packet::DecodeToMessage(Bytes(good.begin(), good.begin() + length), reports.fn()));
        EXPECT_EQ(reports.only(), T::RequiredParameterNull);
    }
    test::Reports reports;
    // The unchanged reply must decode, which shows that the cases above failed because of their
    // one change. Its last bytes, 34 12, read low byte first as 0x1234.
    auto m = Packet::DecodeToMessage(good, reports.fn());
    ASSERT_EQ(m->getMessageCount(), 1u);
    EXPECT_EQ(m->phyMessages[0]->clause22.registerValue, 0x1234);
}

} // namespace
} // namespace qorzen
