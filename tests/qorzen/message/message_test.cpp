/*
 * Pins down what message objects look like straight after construction, before a decoder has
 * touched them. A table of factories builds one object per class, and each is checked for its
 * numeric type tag, a zero timestamp and whether it can be cast to RawMessage and Frame. Further
 * tests check default field values, the order of the extended data header's fields, and the shared
 * storage behind the two address views of a PHY entry.
 */
#include "qorzen/message/a2b_message.h"
#include "qorzen/message/airtap_response_message.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/disk_data_message.h"
#include "qorzen/message/ethernet_message.h"
#include "qorzen/message/extended_data_message.h"
#include "qorzen/message/extended_response_message.h"
#include "qorzen/message/flash_memory_message.h"
#include "qorzen/message/flexray_message.h"
#include "qorzen/message/generic_binary_status_message.h"
#include "qorzen/message/i2c_message.h"
#include "qorzen/message/iso9141_message.h"
#include "qorzen/message/lin_message.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/mdio_message.h"
#include "qorzen/message/message.h"
#include "qorzen/message/phy_message.h"
#include "qorzen/message/read_settings_message.h"
#include "qorzen/message/reset_status_message.h"
#include "qorzen/message/spi_message.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace qorzen {
namespace {

// One row of the class table. The factory returns a base pointer, so the casts in the test depend
// on the real class of the object and not on its static type.
struct TagCase {
    const char* name;
    std::function<std::shared_ptr<Message>()> make;
    // Kept as a number and not as an enumerator, so that a change to an enumerator's value makes
    // the test fail.
    uint16_t tag;
    bool raw;   // derives from RawMessage (carries a network)
    bool frame; // derives from Frame
};

// Works for classes with a default constructor. One that needs constructor arguments has to supply
// its own lambda in the table.
template <class M> std::function<std::shared_ptr<Message>()> maker() {
    return [] {
        return std::make_shared<M>();
    };
}

// Filters and consumers recognise messages by tag first and by class second, so
// both must hold exactly.
TEST(MessageModel, EveryClassCarriesItsTagAndBase) {
    // A tag does not identify one class: the Frame rows all share 0x0000, and RawMessage shares
    // 0x8001 with the disk, flash and SD memory messages. Each Frame row is also a RawMessage, but
    // not the reverse: CANErrorMessage carries a network and is no Frame.
    const TagCase cases[] = {
        {"RawMessage", maker<RawMessage>(), 0x8001, true, false},
        {"CANMessage", maker<CANMessage>(), 0x0000, true, true},
        {"CANErrorMessage", maker<CANErrorMessage>(), 0x0100, true, false},
        {"EthernetMessage", maker<EthernetMessage>(), 0x0000, true, true},
        {"LINMessage", maker<LINMessage>(), 0x0000, true, true},
        {"FlexRayMessage", maker<FlexRayMessage>(), 0x0000, true, true},
        {"ISO9141Message", maker<ISO9141Message>(), 0x0000, true, true},
        {"A2BMessage", maker<A2BMessage>(), 0x0000, true, true},
        {"I2CMessage", maker<I2CMessage>(), 0x0000, true, true},
        {"SPIMessage", maker<SPIMessage>(), 0x0000, true, true},
        {"MDIOMessage", maker<MDIOMessage>(), 0x0000, true, true},
        {"ExtendedDataMessage",
         [] {
             // Built from a value-initialised header, so its fields start from their defaults or
             // zero.
             return std::make_shared<ExtendedDataMessage>(
                 ExtendedDataMessage::ExtendedDataHeader{});
         },
         0x0000, true, true},
        {"Main51Message", maker<Main51Message>(), 0x8005, true, false},
        {"SerialNumberMessage", maker<SerialNumberMessage>(), 0x8005, true, false},
        {"ReadSettingsMessage", maker<ReadSettingsMessage>(), 0x8002, true, false},
        {"DiskDataMessage", maker<DiskDataMessage>(), 0x8001, true, false},
        {"FlashMemoryMessage", maker<FlashMemoryMessage>(), 0x8001, true, false},
        {"ZenReadMemorySDMessage", maker<ZenReadMemorySDMessage>(), 0x8001, true, false},
        {"ExtendedResponseMessage", maker<ExtendedResponseMessage>(), 0x8009, false, false},
        {"ResetStatusMessage", maker<ResetStatusMessage>(), 0x8003, false, false},
        {"Airtap::ResponseMessage", maker<Airtap::ResponseMessage>(), 0x800A, false, false},
        {"GenericBinaryStatusMessage", maker<GenericBinaryStatusMessage>(), 0x800E, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = c.make();
        EXPECT_EQ(static_cast<uint16_t>(m->type), c.tag);
        EXPECT_EQ(m->timestamp, 0u);
        // The cast gives null when the object does not derive from the class, so comparing with
        // c.raw checks both presence and absence of the base.
        EXPECT_EQ(std::dynamic_pointer_cast<RawMessage>(m) != nullptr, c.raw);
        EXPECT_EQ(std::dynamic_pointer_cast<Frame>(m) != nullptr, c.frame);
    }
}

TEST(MessageModel, DefaultsBeforeTheDecoderFillsThem) {
    RawMessage raw;
    EXPECT_EQ(raw.type, Message::Type::RawMessage);
    EXPECT_EQ(raw.network.getNetID(), Network::NetID::Invalid);
    EXPECT_EQ(raw.network.getType(), Network::Type::Invalid);
    EXPECT_EQ(raw.network.getVnetAgnosticNetid(), Network::NetID::Invalid);
    EXPECT_EQ(raw.network.getVnetIndex(), 0);
    EXPECT_TRUE(raw.data.empty());

    SerialNumberMessage serial;
    // The command is already set by the constructor, although the message holds no data yet.
    EXPECT_EQ(serial.command, Command::RequestSerialNumber);
    EXPECT_TRUE(serial.data.empty());
    EXPECT_FALSE(serial.macAddress);
    EXPECT_FALSE(serial.boardSerial);
    EXPECT_FALSE(serial.useShortForm);

    Airtap::ResponseMessage airtap;
    EXPECT_TRUE(airtap.success);
    // One check for four fields: it fails as soon as one of them is set.
    EXPECT_FALSE(airtap.responseTo || airtap.value || airtap.header || airtap.vin);

    // The braces fill the header by position. Four different numbers are used, so reordering its
    // fields would show up below.
    ExtendedDataMessage block({13, 7, 4096, 2048});
    EXPECT_EQ(block.header.subCommand, 13u);
    EXPECT_EQ(block.header.binaryIndex, 7u);
    EXPECT_EQ(block.header.offset, 4096u);
    EXPECT_EQ(block.header.length, 2048u);
}

// The two address views of a PHY entry share one set of bytes: a decoder fills
// one and the clause-45 reader sees the same values.
TEST(MessageModel, PhyEntryAddressViewsAlias) {
    PhyMessage entry;
    // Filled by position: PHY address, page, register, value. The four numbers differ, so a view
    // with swapped fields would fail. 200 also shows that the page and the device address share a
    // whole byte, not just the five bits that a value up to 31 needs.
    entry.clause22 = {3, 200, 0x1F, 0xBEEF};
    EXPECT_EQ(entry.clause45.portAddress, 3);
    EXPECT_EQ(entry.clause45.deviceAddress, 200);
    EXPECT_EQ(entry.clause45.registerAddress, 0x1F);
    EXPECT_EQ(entry.clause45.registerValue, 0xBEEF);
}

} // namespace
} // namespace qorzen
