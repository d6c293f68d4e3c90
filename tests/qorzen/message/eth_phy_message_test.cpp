/*
 * Exercises a batch of PHY register accesses that is filled through two overloads of
 * `appendPhyMessage`. One builds an entry from separate values and checks the address ranges for
 * the chosen clause; the other takes a finished entry by shared pointer. A refused append returns
 * false and leaves the batch unchanged, while accepted entries keep the order in which they were
 * added.
 */
#include "qorzen/message/eth_phy_message.h"

#include <gtest/gtest.h>

using namespace qorzen;

TEST(EthPhyMessage, AppendChecksAddresses) {
    struct Case {
        const char* name;
        bool clause45;
        // Clause 22 takes these as PHY address and page, clause 45 as port and device address. All
        // but the page must stay within 0 to 31.
        uint8_t first, second;
        uint16_t reg;
        bool accepted;
    } cases[] = {
        {"clause 22 in range", false, 31, 200, 31, true}, // the page is not limited
        {"clause 22 register 32", false, 1, 0, 32, false},
        {"clause 22 PHY 32", false, 32, 0, 1, false},
        {"clause 45 high register", true, 31, 31, 0x8000, true},
        {"clause 45 device 32", true, 1, 32, 0, false},
        {"clause 45 port 32", true, 32, 1, 0, false},
    };
    for (const auto& c : cases) {
        EthPhyMessage batch;
        // The first argument becomes `writeEnable` and the last one `enabled`; they differ here so
        // that a mix-up would show.
        EXPECT_EQ(batch.appendPhyMessage(true, c.clause45, c.first, c.second, c.reg, 0xBEEF, false),
                  c.accepted)
            << c.name;
        ASSERT_EQ(batch.getMessageCount(), c.accepted ? 1u : 0u) << c.name;
        if (!c.accepted)
            continue;
        const PhyMessage& e = *batch.phyMessages.front();
        EXPECT_FALSE(e.enabled);
        EXPECT_TRUE(e.writeEnable);
        EXPECT_EQ(e.clause45Enable, c.clause45);
        EXPECT_EQ(e.version, 1);
        EXPECT_EQ(e.reserved, 0);
        if (c.clause45) {
            EXPECT_EQ(e.clause45.portAddress, c.first);
            EXPECT_EQ(e.clause45.deviceAddress, c.second);
            EXPECT_EQ(e.clause45.registerAddress, c.reg);
            EXPECT_EQ(e.clause45.registerValue, 0xBEEF);
        } else {
            EXPECT_EQ(e.clause22.phyAddress, c.first);
            EXPECT_EQ(e.clause22.page, c.second);
            EXPECT_EQ(e.clause22.registerAddress, c.reg);
            EXPECT_EQ(e.clause22.registerValue, 0xBEEF);
        }
    }
}

TEST(EthPhyMessage, AppendKeepsOrderAndRefusesEmptyPointer) {
    EthPhyMessage batch;
    EXPECT_EQ(batch.type, Message::Type::EthernetPhyRegister);
    EXPECT_FALSE(batch.appendPhyMessage(std::shared_ptr<PhyMessage>{}));
    EXPECT_EQ(batch.getMessageCount(), 0u);
    auto first = std::make_shared<PhyMessage>();
    ASSERT_TRUE(batch.appendPhyMessage(first));
    ASSERT_TRUE(batch.appendPhyMessage(false, false, 2, 0, 3, 0));
    ASSERT_EQ(batch.getMessageCount(), 2u);
    // The batch holds the very object passed in, not a copy, so the caller still shares it.
    EXPECT_EQ(batch.phyMessages[0], first);
    EXPECT_EQ(batch.phyMessages[1]->clause22.phyAddress, 2);
}
