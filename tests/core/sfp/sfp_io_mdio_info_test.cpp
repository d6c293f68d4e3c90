// What lies around a module's settings: its control and status lines on
// the carrier's pins, its PHY registers through the MDIO bridge, and its
// identity and both SFF-8472 tables for the information page.
#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_hardware_info.h"
#include "core/sfp/sfp_io_accessor.h"
#include "core/sfp/sfp_mdio_accessor.h"
#include "tests/core/sfp/carrier_fixture.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using qor::core::sfp_slot;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Signal = qor::core::io_accessor::signal;
using Json = nlohmann::ordered_json;

// Holds one simulated carrier with one module handle at a time. A test places a module, builds an
// accessor on the handle it gets back, and then compares what the accessor returns with the pins,
// frames or bytes the simulator recorded. The handle does not keep the bus alive, so a test cuts a
// working accessor off by resetting the bus.
class SfpAround : public CarrierFixture {
protected:
    // The module goes into the simulator before the handle is built, so the handle meets it from
    // the start. The bus is opened on the first call and reused after that. A second call destroys
    // the previous handle, so an accessor built on it must not be used again.
    sfp_handle& place(int slot, const SimulatedFt260::Module& module) {
        sim->setModule(slot, module);
        if (!bus)
            bus = bareCarrier();
        handle.emplace(bus, &events.em, slot == 1 ? sfp_slot::slot1 : sfp_slot::slot2);
        // A non-fatal check, because the fatal ones need a function that returns void.
        EXPECT_TRUE(handle->ok());
        return *handle;
    }
    SimulatedFt260::I2cTransaction last() const { return sim->transactions().back(); }

    // Declared before the handle, so the handle is destroyed first at the end of a test.
    std::shared_ptr<qor::core::i2c_comm> bus;
    std::optional<sfp_handle> handle;
    LevelledEvents events;
};

TEST_F(SfpAround, TheSignalTableFollowsTheModel) {
    for (const bool multiGigabit : {true, false}) {
        SCOPED_TRACE(multiGigabit);
        // The trailing "S" is a serial number that plays no part here; the model name alone
        // decides which signals exist.
        sfp_io_accessor io(&place(1, OurModule(multiGigabit ? "SFP-CRAG-A1" : "SFP-TARN-A2", "S")));
        Lines shown;
        // Each signal is flattened into one line with its id, text and directions, so one
        // comparison covers the whole table and its order by name.
        for (const auto& [name, s] : io.get_signals())
            shown.push_back(name + " " + std::to_string(s.id) + " " + s.description +
                            (s.readable ? " in" : "") + (s.writable ? " out" : ""));
        Lines expected{"rate_sel0 2 Rate select 0 out"};
        // Pushed between rate_sel0 and rx_los to keep the order by name; a model without
        // multi-gigabit support has four signals instead of five.
        if (multiGigabit)
            expected.push_back("rate_sel1 3 Rate select 1 out");
        expected.insert(expected.end(),
                        {"rx_los 4 Receive loss of signal in", "tx_disable 1 Transmit disable out",
                         "tx_fault 0 Transmit fault in"});
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(SfpAround, InputsReadTheirSlotsPins) {
    for (const int slot : {1, 2}) {
        for (const bool high : {true, false}) {
            // Slot and level become one number in a failure message: slot 1 with high gives 11,
            // slot 2 with low gives 20.
            SCOPED_TRACE(slot * 10 + high);
            auto module = OurModule("SFP-ESK", "E");
            // The two inputs get opposite levels, so reading one line in place of the other is
            // noticed.
            module.txFault = high;
            module.rxLos = !high;
            sfp_io_accessor io(&place(slot, module));
            // The other slot's module has the opposite levels.
            auto other = module;
            other.txFault = !high;
            other.rxLos = high;
            // 3 - slot names the other slot: 1 gives 2 and 2 gives 1.
            sim->setModule(3 - slot, other);
            // Both start at the opposite of the level expected, so a read that returns true
            // without storing anything fails the checks below.
            bool fault = !high, los = high;
            ASSERT_TRUE(io.read(io.get_signals().at("tx_fault"), fault));
            ASSERT_TRUE(io.read(io.get_signals().at("rx_los"), los));
            EXPECT_EQ(fault, high);
            EXPECT_EQ(los, !high);
        }
    }
    EXPECT_TRUE(events.lines.empty());
}

TEST_F(SfpAround, OutputsDriveTheirSlotsPinsAndKeepTheOthers) {
    sfp_io_accessor io(&place(2, OurModule("SFP-ESK", "E")));
    // Expander bits of other lines stay as read.
    ASSERT_TRUE(static_cast<qksfp_handle&>(*bus).expander().read_modify_write_pin(
        0x09, qksfp_handle::mcp23008_handle::pin5, true));
    ASSERT_TRUE(io.write(io.get_signals().at("tx_disable"), true));
    // 0x22 is pin 5 (0x20), set above, together with slot 2's transmit disable (0x02). Clearing
    // the disable must leave 0x20, which shows that the write changes its own bit and keeps the
    // rest.
    EXPECT_EQ(sim->expanderRegister(0x09), 0x22);
    ASSERT_TRUE(io.write(io.get_signals().at("tx_disable"), false));
    EXPECT_EQ(sim->expanderRegister(0x09), 0x20);
    // Slot 2's rate selects are GPIO3 and GPIOF.
    ASSERT_TRUE(io.write(io.get_signals().at("rate_sel0"), true));
    ASSERT_TRUE(io.write(io.get_signals().at("rate_sel1"), true));
    auto gpio = sim->gpioWritten();
    // GPIO3 is bit 3 of the first byte (0x08), and GPIOF is bit 5 of the third (0x20).
    EXPECT_EQ(gpio[0] & 0x08, 0x08);
    EXPECT_EQ(gpio[2] & 0x20, 0x20);
    // Lowering one rate select while the other stays high shows that the two are driven
    // independently.
    ASSERT_TRUE(io.write(io.get_signals().at("rate_sel0"), false));
    gpio = sim->gpioWritten();
    EXPECT_EQ(gpio[0] & 0x08, 0);
    EXPECT_EQ(gpio[2] & 0x20, 0x20);
    EXPECT_TRUE(events.lines.empty());
}

TEST_F(SfpAround, LinesUsedTheWrongWayOrUnreachableFail) {
    sfp_io_accessor io(&place(1, OurModule("SFP-CRAG-A1", "C")));
    const auto& signals = io.get_signals();
    bool level = true;
    EXPECT_FALSE(io.read(signals.at("tx_disable"), level));
    // This signal claims both directions but has an id outside the table, so the id itself must be
    // refused, not just the direction. The level keeps its earlier value after both refusals.
    EXPECT_FALSE(io.read(Signal{7, "none", true, true}, level));
    EXPECT_TRUE(level);
    EXPECT_FALSE(io.write(signals.at("rx_los"), true));
    EXPECT_FALSE(io.write(signals.at("tx_fault"), true));
    // With feature reads failing, the write of a rate select fails too, so a write depends on
    // reading the bridge's state first.
    sim->failFeatureReads(true, sim->hostTransfers());
    EXPECT_FALSE(io.read(signals.at("rx_los"), level));
    EXPECT_FALSE(io.write(signals.at("rate_sel0"), true));
    sim->failFeatureReads(false);
    // Drops the bus under a live accessor; later calls must return false instead of using a bus
    // that is gone.
    bus.reset();
    EXPECT_FALSE(io.read(signals.at("rx_los"), level));
    EXPECT_FALSE(io.write(signals.at("rate_sel0"), true));
    // One event per failed call, in call order: two reads, two writes, then a read and a write for
    // the failing bridge, and the same pair for the lost bus.
    EXPECT_EQ(events.lines, (Lines{"E Could not read SFP IO", "E Could not read SFP IO",
                                   "E Could not write SFP IO", "E Could not write SFP IO",
                                   "E Could not read SFP IO", "E Could not write SFP IO",
                                   "E Could not read SFP IO", "E Could not write SFP IO"}));
}

TEST_F(SfpAround, MdioFramesByteForByte) {
    auto module = OurModule("SFP-CRAG-A1", "C");
    module.mdioReply = {0x12, 0x34};
    sfp_mdio_accessor mdio(&place(1, module));
    struct Case {
        const char* what;
        // The cases use lambdas without captures, which convert to plain function pointers. Writes
        // take the value parameter as well, unnamed, so that both kinds share one signature.
        bool (*run)(sfp_mdio_accessor&, uint16_t&);
        Bytes sent;
        bool reads;
    };
    // Comparing first bytes shows their make-up: a read adds 0x20 (0x60 against 0x40, 0xE1 against
    // 0xC1), and clause 45 adds 0x80 and the device number. The number keeps its low five bits, so
    // 33 goes out as 1 in 0xE1. Registers and values follow with the high byte first: 0xBEEF is
    // sent as BE EF.
    const Case cases[] = {
        {"clause 45 write",
         [](sfp_mdio_accessor& m, uint16_t&) { return m.write_clause_45(3, 1, 0x0000, 0x2040); },
         {0xC1, 0x00, 0x00, 0x20, 0x40},
         false},
        {"clause 22 read",
         [](sfp_mdio_accessor& m, uint16_t& v) { return m.read_clause_22(5, 2, v); },
         {0x60, 0x00, 0x02},
         true},
        {"clause 22 write",
         [](sfp_mdio_accessor& m, uint16_t&) { return m.write_clause_22(9, 0x0110, 0xBEEF); },
         {0x40, 0x01, 0x10, 0xBE, 0xEF},
         false},
        {"clause 45 read, a device above 31",
         [](sfp_mdio_accessor& m, uint16_t& v) { return m.read_clause_45(0, 33, 0x8001, v); },
         {0xE1, 0x80, 0x01},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The index of the first transaction this case will cause, since the simulator's list
        // keeps growing across cases.
        const size_t from = sim->transactions().size();
        uint16_t value = 0;
        ASSERT_TRUE(c.run(mdio, value));
        const auto all = sim->transactions();
        // A read takes two transactions, the frame that names the register and then the fetch of
        // the reply; a write is complete in one.
        ASSERT_EQ(all.size() - from, c.reads ? 2u : 1u);
        EXPECT_EQ(all[from].address, 0x40);
        EXPECT_EQ(all[from].bytes, c.sent);
        if (c.reads) {
            EXPECT_TRUE(all[from + 1].read);
            // The reply bytes 0x12 and 0x34 are joined with the high byte first.
            EXPECT_EQ(value, 0x1234);
        }
    }
    // A failed read leaves the value; nothing is reported.
    sim->silence(0x40, true);
    uint16_t value = 0x5555;
    EXPECT_FALSE(mdio.read_clause_22(0, 1, value));
    EXPECT_FALSE(mdio.read_clause_45(0, 1, 1, value));
    EXPECT_EQ(value, 0x5555);
    bus.reset();
    EXPECT_FALSE(mdio.write_clause_22(0, 1, 1));
    EXPECT_TRUE(events.lines.empty());
}

TEST_F(SfpAround, TheHardwareSectionComesFromTheCachedTable) {
    auto module = OurModule("SFP-BRISK-B1", "BR0042");
    // The date field at offset 84 holds year, month and day in two digits each, so "240315" is
    // shown as 2024-03-15.
    std::memcpy(module.a0.data() + 84, "240315", 6);
    // The revision is padded with spaces to four characters; the page must show it trimmed, as
    // "A1".
    std::memcpy(module.a0.data() + 56, "A1  ", 4);
    sfp_hardware_info info(&place(1, module));
    const size_t from = sim->transactions().size();
    const auto sections = info.get();
    // No new transaction: the section is built from the table the handle already holds.
    EXPECT_EQ(sim->transactions().size(), from);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections.at("Hardware"),
              (std::map<std::string, std::string>{{"Hardware Revision", "A1"},
                                                  {"Manufacture Date", "2024-03-15"},
                                                  {"Part Number", "SFP-BRISK-B1"},
                                                  {"Serial Number", "BR0042"},
                                                  {"Vendor", "QOR"}}));
}

TEST_F(SfpAround, BothTablesAsJsonInDeclarationOrder) {
    auto module = OurModule("SFP-CRAG-A1", "C");
    // Each byte holds 255 minus its offset, so a decoded value tells which offset it came from.
    for (size_t i = 0; i < 256; ++i)
        module.a2[i] = static_cast<uint8_t>(255 - i);
    module.a0[99] = 0x0C;
    module.a0[126] = 0xAA;
    sfp_hardware_info info(&place(1, module));
    const auto ext = info.get_ext();
    ASSERT_EQ(ext.size(), 2u);
    // The ordered JSON type keeps keys as they stand in the text; the default type would sort them
    // and hide a wrong order.
    const auto msa = Json::parse(ext.at("MSA Table"));
    Lines keys;
    for (const auto& [key, v] : msa.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (Lines{"id",
                           "ext_id",
                           "connector",
                           "tranceiver_0",
                           "encoding",
                           "br_nominal",
                           "rate",
                           "link_len_fiber_0",
                           "link_len_copper",
                           "link_len_fiber_1",
                           "vendor_name",
                           "tranceiver_2",
                           "vendor_oui",
                           "vendor_part_number",
                           "vendor_revision",
                           "wavelength",
                           "speed_fiber",
                           "cc_base",
                           "options",
                           "br_max",
                           "br_min",
                           "vendor_serial",
                           "vendor_manufacture_date",
                           "diag_type",
                           "enhanced_options",
                           "sff_8472_compliance",
                           "cc_ext",
                           "vendor_specific",
                           "reserved"}));
    // Text fields come out as arrays of character codes, padding included: 81, 79, 82 and then
    // thirteen times 32, sixteen entries in all.
    Json name = Json::array();
    for (const char ch : std::string("QOR") + std::string(13, ' '))
        name.push_back(int(ch));
    EXPECT_EQ(msa["vendor_name"], name);
    EXPECT_EQ(msa["reserved"].size(), 128u);
    Lines date;
    for (const auto& [key, v] : msa["vendor_manufacture_date"].items())
        date.push_back(key);
    EXPECT_EQ(date, (Lines{"year", "month", "day", "lot"}));
    const auto& vendor = msa["vendor_specific"];
    Lines multiG;
    for (const auto& [key, v] : vendor["multi_g"].items())
        multiG.push_back(key);
    EXPECT_EQ(multiG, (Lines{"mdio_bridge", "persistent_settings", "status", "serdes_link_speed",
                             "reserved0", "tc10_sleep_active", "reserved1", "pcb_sn"}));
    // Byte 99 of the table, set to 0x0C above, read back as decimal 12.
    EXPECT_EQ(vendor["multi_g"]["serdes_link_speed"], 12);
    EXPECT_EQ(vendor["is_in_bootloader"], 0xAA);
    EXPECT_EQ(vendor.size(), 3u);
    // Four-space indentation.
    EXPECT_NE(ext.at("MSA Table").find("\n    \"id\": 0,"), std::string::npos);

    const auto dmi = Json::parse(ext.at("DMI Table"));
    keys.clear();
    for (const auto& [key, v] : dmi.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (Lines{"alarm_warning_thresholds", "ext_cal_constants", "reserved0", "cc_dmi",
                           "diagnostics", "alarm_warning_flags", "ext_mod_ctrl_status",
                           "vendor_specific", "page_select", "user_eeprom", "vendor_control"}));
    EXPECT_EQ(dmi["alarm_warning_thresholds"][0], 255);
    EXPECT_EQ(dmi["cc_dmi"], 255 - 95);
    // Temperature covers offsets 96 and 97, so it must read 159 and 158; a shift by one byte would
    // show at once.
    EXPECT_EQ(dmi["diagnostics"]["temperature"], Json::array({255 - 96, 255 - 97}));
    EXPECT_EQ(dmi["diagnostics"]["reserved"], 255 - 111);
    // The last byte of the table, offset 255, holds 255 - 255 = 0, so the layout fills exactly 256
    // bytes.
    EXPECT_EQ(dmi["vendor_control"][7], 0);

    // A table that does not read is left out.
    sim->silence(0x51, true);
    const auto only = info.get_ext();
    EXPECT_EQ(only.size(), 1u);
    EXPECT_EQ(only.count("MSA Table"), 1u);
    sim->silence(0x50, true);
    // The identity table drops out as well once its address is silent, so this call reads the
    // module again instead of using the handle's copy.
    EXPECT_TRUE(info.get_ext().empty());
    EXPECT_TRUE(events.lines.empty());
}

} // namespace
