// The settings component of a module device: the blocks it reads and
// writes with the module's commands, byte for byte, the SerDes speed taken
// from the A0h table, and what it does when the module is silent or the
// tree is wrong.
#include "core/device/components/settings.h"
#include "core/settings/sfp_settings.h"
#include "core/sfp/sfp_devices.h"
#include "core/sfp/sfp_settings.h"
#include "tests/core/sfp/carrier_fixture.h"

#include <string>
#include <vector>

namespace {

using qor::core::sfp_slot;
using qor::core::value;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// A module transaction as "W 02 01 ..." (a write) or "R 6" (a read of six
// bytes), at the application's address.
Lines AppTraffic(const std::vector<SimulatedFt260::I2cTransaction>& all, size_t from) {
    Lines out;
    for (size_t i = from; i < all.size(); ++i) {
        const auto& t = all[i];
        // Traffic to other addresses, such as the carrier's own chips, is dropped, so the expected
        // lists hold module traffic alone. Reads and writes of the A0h table get the prefix "A0 ".
        if (t.address != 0x1C && t.address != 0x50)
            continue;
        std::string line = t.address == 0x50 ? "A0 " : "";
        if (t.read) {
            line += "R " + std::to_string(t.bytes.size());
        } else {
            line += "W";
            // Room for a space, two hex digits and the terminating zero.
            char hex[4];
            for (uint8_t b : t.bytes) {
                std::snprintf(hex, sizeof hex, " %02X", b);
                line += hex;
            }
        }
        out.push_back(line);
    }
    return out;
}

// Assembles a whole module device in slot 1 and compares the module traffic its settings component
// causes. A test takes a mark, acts, and asks for the traffic since that mark, which leaves the
// transactions of the assembly out.
class SfpModuleSettings : public CarrierFixture {
protected:
    // The returned pointer is owned by the fixture and ends with the next call, as does a settings
    // reference taken from it. It is null when no device could be made, so tests check it before
    // using the component.
    qor::core::device* assemble(const SimulatedFt260::Module& module) {
        sim->setModule(1, module);
        if (!bus)
            bus = bareCarrier();
        made = qor::core::create_sfp_device(bus, &events.em, sfp_slot::slot1);
        return made.get();
    }
    // Needs an assembled device that has a settings component, as the result is dereferenced
    // without a check.
    qor::core::settings& settings() {
        return *static_cast<qor::core::settings*>(
            made->get(qor::core::device_component::type::settings));
    }
    size_t mark() const { return sim->transactions().size(); }
    Lines since(size_t from) const { return AppTraffic(sim->transactions(), from); }

    std::shared_ptr<qor::core::i2c_comm> bus;
    std::unique_ptr<qor::core::device> made;
    LevelledEvents events;
};

SimulatedFt260::Module Dune() {
    auto module = OurModule("SFP-DUNE-C1", "DUNE0001");
    // 100Mbps, Master, IEEE, auto-negotiated, enabled, Auto; and a T1S block.
    module.appReplies[0x02] = {1, 1, 0, 1, 1, 0};
    // Sixteen bytes; the third is max_node_count (4) and the fourth is local_id (7), the fields
    // the tests below change.
    module.appReplies[0x1C] = {8, 2, 4, 7, 32, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0};
    return module;
}

TEST_F(SfpModuleSettings, AT1sModuleWritesBothBlocksThenReadsThemBack) {
    ASSERT_NE(assemble(Dune()), nullptr);
    auto& component = settings();
    ASSERT_TRUE(component.ok());
    // The 6-byte PHY block and the 16-byte T1S block lie back to back.
    EXPECT_EQ(component.get_serial_size(), 22u);
    value* tree = component.get();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->get("t1s").get("local_id").get_uint(), 7u);
    // The edits go straight into the component's own tree, which apply then turns into bytes.
    tree->get("phy").get("phy_enable") = false;
    tree->get("t1s").get("local_id") = 9u;

    const size_t from = mark();
    ASSERT_TRUE(component.apply(false));
    // Both blocks are written before either is read back. The changes show as the fifth PHY byte
    // going from 01 to 00 and the fourth T1S byte from 07 to 09; the other bytes repeat the
    // module's replies.
    EXPECT_EQ(since(from), (Lines{"W 02 01 01 00 01 00 00",
                                  "W 1C 08 02 04 09 20 01 01 00 01 01 00 01 00 00 00 00", "W 02",
                                  "R 6", "W 1C", "R 16"}));
    // The tree is the module's view, in the same object.
    EXPECT_EQ(component.get(), tree);
    EXPECT_FALSE(tree->get("phy").get("phy_enable").get_bool());
    EXPECT_EQ(tree->get("t1s").get("local_id").get_uint(), 9u);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(events.lines.empty()) << events.lines.front();
}

TEST_F(SfpModuleSettings, AFailedPhyWriteSendsNothingMore) {
    ASSERT_NE(assemble(Dune()), nullptr);
    auto& component = settings();
    const Bytes before(component.get_serial(), component.get_serial() + 22);
    const size_t from = mark();
    // The count of transfers so far serves as the index of the next one, so the first transfer of
    // apply fails.
    sim->failTransfer(sim->hostTransfers());
    EXPECT_FALSE(component.apply(false));
    // The PHY write does not reach the module and the T1S write is not tried, so the module cannot
    // end up with half of the settings.
    EXPECT_EQ(since(from), Lines{});
    EXPECT_EQ(Bytes(component.get_serial(), component.get_serial() + 22), before);
}

TEST_F(SfpModuleSettings, AT1ModuleHasTheSixByteBlockAlone) {
    auto module = OurModule("SFP-TARN-A2", "TARN0001");
    module.appReplies[0x02] = {2, 1, 1, 0, 1, 0};
    ASSERT_NE(assemble(module), nullptr);
    auto& component = settings();
    EXPECT_EQ(component.get_serial_size(), 6u);
    const value* tree = component.get();
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(tree->has("t1s"));
    const size_t from = mark();
    ASSERT_TRUE(component.apply(false));
    EXPECT_EQ(since(from), (Lines{"W 02 02 01 01 00 01 00", "W 02", "R 6"}));

    // Defaults are the module's own: the command, then a read.
    const size_t again = mark();
    // The command goes out without a block; the following read brings the component's copy up to
    // date.
    ASSERT_TRUE(component.apply_defaults(false));
    EXPECT_EQ(since(again), (Lines{"W 1E", "W 02", "R 6"}));
}

TEST_F(SfpModuleSettings, AMultiGigabitModuleTakesAnOpenSerdesSpeedFromTheA0hTable) {
    struct Case {
        uint8_t block; // serdes_link_speed as the PHY block reads
        uint8_t byte99;
        const char* shown;
        bool readsTable;
    };
    // A speed of 0 in the block leaves it open, and byte 99 of the table decides: 0x0C gives
    // 10GBASE-R, while 0xF3 matches no speed and stays Auto. In the last case the block already
    // says 3, so its own speed is shown and the table is not read, although byte 99 holds a valid
    // speed.
    const Case cases[] = {
        {0, 0x0C, "10GBASE-R", true}, {0, 0x04, "2.5GBASE-X", true},  {0, 0x08, "5GBASE-R", true},
        {0, 0xF3, "Auto", true},      {3, 0x0C, "5000BASE-R", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        auto module = OurModule("SFP-CRAG-A1", "CRAG0001");
        module.appReplies[0x02] = {0, 3, 0, 0, 1, c.block};
        module.a0[99] = c.byte99;
        ASSERT_NE(assemble(module), nullptr);
        const size_t from = mark();
        ASSERT_TRUE(settings().refresh());
        EXPECT_EQ(settings().get()->get("phy").get("serdes_link_speed").get_string(), c.shown);
        // 0x63 is offset 99; a single byte is then read from there.
        const Lines table =
            c.readsTable ? Lines{"A0 W 63 00 00 00 00 00 00 00", "A0 R 1"} : Lines{};
        Lines expected{"W 02", "R 6"};
        expected.insert(expected.end(), table.begin(), table.end());
        EXPECT_EQ(since(from), expected);
    }
    // Without multi-gigabit support the table is not looked at.
    auto brisk = OurModule("SFP-BRISK-B1", "B1");
    // A byte that would give 10GBASE-R, so the model alone keeps the table from being read.
    brisk.a0[99] = 0x0C;
    ASSERT_NE(assemble(brisk), nullptr);
    const size_t from = mark();
    ASSERT_TRUE(settings().refresh());
    EXPECT_EQ(since(from), (Lines{"W 02", "R 6"}));
}

TEST_F(SfpModuleSettings, ASilentModuleIsListedWithATreeOfItsEmptyBlock) {
    // Silenced before assembly, so the component has not had one successful read.
    sim->silence(0x1C, true);
    ASSERT_NE(assemble(Dune()), nullptr);
    auto& component = settings();
    EXPECT_FALSE(component.ok());
    const size_t from = sim->transactions().size();
    const value* tree = component.get();
    // Getting the tree causes no traffic; it is built from the block in memory, which is still 22
    // zero bytes.
    EXPECT_EQ(sim->transactions().size(), from);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->get("t1s").get("local_id").get_uint(), 0u);
    EXPECT_EQ(Bytes(component.get_serial(), component.get_serial() + 22), Bytes(22, 0));

    const value read = component.read_settings();
    // A failed read comes back as the boolean false instead of an object, so callers must check
    // the type before looking up fields.
    EXPECT_EQ(read.get_type(), qor::core::value_type::boolean);
    EXPECT_FALSE(read.get_bool());
    EXPECT_FALSE(component.refresh());
    EXPECT_FALSE(component.apply_defaults(false));
    sim->silence(0x1C, false);
    const value fresh = component.read_settings();
    ASSERT_EQ(fresh.get_type(), qor::core::value_type::object);
    EXPECT_EQ(fresh.get("t1s").get("local_id").get_uint(), 7u);
    // A successful read_settings also renews the component's own tree, not just the value it
    // returns.
    EXPECT_EQ(component.get()->get("t1s").get("local_id").get_uint(), 7u);
}

TEST_F(SfpModuleSettings, AGivenTreeIsWrittenAndAWrongOneSendsNothing) {
    ASSERT_NE(assemble(Dune()), nullptr);
    auto& component = settings();
    // A copy, so the change below leaves the component's tree as it was until apply takes the
    // given one.
    value given = *component.get();
    given.get("t1s").get("max_node_count") = 12u;
    const size_t from = mark();
    ASSERT_TRUE(component.apply(given, false));
    const Lines sent = since(from);
    ASSERT_EQ(sent.size(), 6u);
    // max_node_count 12 appears as 0C in the third byte of the block, and local_id stays 07.
    EXPECT_EQ(sent[1], "W 1C 08 02 0C 07 20 01 01 00 01 01 00 01 00 00 00 00");
    // The simulator keeps the written block as its next reply, so the value read back is the one
    // the module received.
    EXPECT_EQ(sim->module(1).appReplies[0x1C][2], 12);
    EXPECT_EQ(component.get()->get("t1s").get("max_node_count").get_uint(), 12u);

    // A tree of the wrong shape: one event, nothing sent, the block kept.
    const Bytes block(component.get_serial(), component.get_serial() + 22);
    const size_t later = mark();
    events.lines.clear();
    value wrong = given;
    // A string where an object belongs. The PHY part is still valid, yet it must not be sent or
    // stored either.
    wrong.get("t1s") = value("not a block");
    EXPECT_FALSE(component.apply(wrong, false));
    EXPECT_EQ(since(later), Lines{});
    EXPECT_EQ(Bytes(component.get_serial(), component.get_serial() + 22), block);
    ASSERT_EQ(events.lines.size(), 1u);
    // A search that may match at position 0 alone tests the start of the line and leaves the
    // detail after it open.
    EXPECT_EQ(events.lines[0].rfind("E Writing the given settings failed", 0), 0u)
        << events.lines[0];
}

} // namespace
