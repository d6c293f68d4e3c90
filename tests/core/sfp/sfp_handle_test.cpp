// Identifying a module in a carrier slot and reaching it through its
// handle, over the simulated FT260: the events of each failure, the text
// fields, the bootloader byte and slot selection.
#include "core/event_manager.h"
#include "core/settings/sfp_settings.h"
#include "core/sfp/sfp_handle.h"
#include "tests/core/sfp/carrier_fixture.h"

#include <vector>

namespace {

using qor::core::sfp_slot;
using Kind = SimulatedFt260::Report::Kind;
using Bytes = std::vector<uint8_t>;

// The texts of the events raised, every one an error.
struct EventLog {
    // The callback keeps this, so the log must stay at its address for as long as em can raise
    // events; it is built in place and handed on by reference or by the address of em.
    EventLog() {
        em.add_event_callback([this](std::string text, qor::core::event_level level) {
            // An event of another level fails the test but is still recorded. The text is used
            // here before the next line moves it away.
            EXPECT_EQ(level, qor::core::event_level::error) << text;
            texts.push_back(std::move(text));
        });
    }
    qor::core::event_manager em;
    std::vector<std::string> texts;
};

std::vector<std::string> Events(const EventLog& log) {
    return log.texts;
}

class ModuleHandle : public CarrierFixture {
protected:
    // The caller has to keep the returned pointer while it uses its handles: a handle does not
    // keep the carrier alive, and its operations fail once the last owner lets go.
    std::shared_ptr<qor::core::i2c_comm> bus() { return bareCarrier(); }
    EventLog events;
};

// Identification happens in the constructor of the handle, so each case sets up a fault,
// constructs one handle, and then looks at the events and at ok().
TEST_F(ModuleHandle, IdentificationFailsWithItsTextOrInSilence) {
    struct Case {
        const char* what;
        // Runs when the carrier is already open but before the handle exists. An index of
        // hostTransfers() + 1 therefore means the handle's second transfer, the status read.
        void (*prepare)(SimulatedFt260&);
        // Also takes 0 and 3, which name no slot; they end with the same text as an absent pin
        // that does not read.
        sfp_slot slot;
        const char* event; // none: silence
        bool ok;
    };
    // The handle's first transfers: the clock (+0), the status (+1), the
    // absent pin (+2).
    const Case cases[] = {
        {"an identified module", [](SimulatedFt260&) {}, sfp_slot::slot1, nullptr, true},
        {"the second slot", [](SimulatedFt260&) {}, sfp_slot::slot2, nullptr, true},
        {"the clock is refused", [](SimulatedFt260& s) { s.failTransfer(s.hostTransfers()); },
         sfp_slot::slot1, "Could not set SFP I2C speed", false},
        {"the status does not read",
         [](SimulatedFt260& s) { s.failTransfer(s.hostTransfers() + 1); }, sfp_slot::slot1,
         "Error on SFP I2C", false},
        {"the bus is busy", [](SimulatedFt260& s) { s.setBusy(true); }, sfp_slot::slot1,
         "Error on SFP I2C", false},
        {"the absent pin does not read",
         [](SimulatedFt260& s) { s.failTransfer(s.hostTransfers() + 2); }, sfp_slot::slot1,
         "Could not determine if SFP connected", false},
        {"slot 0", [](SimulatedFt260&) {}, sfp_slot{0}, "Could not determine if SFP connected",
         false},
        {"slot 3", [](SimulatedFt260&) {}, sfp_slot{3}, "Could not determine if SFP connected",
         false},
        {"an empty slot", [](SimulatedFt260& s) { s.setPresent(1, false); }, sfp_slot::slot1,
         nullptr, false},
        {"the table does not read", [](SimulatedFt260& s) { s.silence(0x50, true); },
         sfp_slot::slot1, "Could not get SFP MSA table", false},
        {"another maker",
         [](SimulatedFt260& s) { s.setModule(1, OurModule("SFP-CRAG-A1", "S1", "ACME")); },
         sfp_slot::slot1, nullptr, false},
        {"the maker's name in other case",
         [](SimulatedFt260& s) { s.setModule(1, OurModule("SFP-CRAG-A1", "S1", "Qor")); },
         sfp_slot::slot1, nullptr, false},
        {"an unknown part number",
         [](SimulatedFt260& s) { s.setModule(1, OurModule("SFP-CRAG-A9", "S1")); }, sfp_slot::slot1,
         nullptr, false},
        {"a generic name is no part number",
         [](SimulatedFt260& s) { s.setModule(1, OurModule("SFP-BRISK", "S1")); }, sfp_slot::slot1,
         nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on the bridge returned here and starts with a supported module in both
        // slots, so cases differ only in their preparation and their slot.
        SimulatedFt260& bridge = replug("QK0005");
        bridge.setModule(1, OurModule("SFP-CRAG-A1", "CRAG0001"));
        bridge.setModule(2, OurModule("SFP-DUNE-C1", "DUNE0002"));
        // Opened before prepare, so the transfers of opening the carrier cannot use up the failure
        // meant for the handle.
        auto shared = bus();
        ASSERT_NE(shared, nullptr);
        c.prepare(bridge);
        // A log for this case alone, not the fixture's events, so texts of earlier cases do not
        // mix in.
        EventLog em;
        sfp_handle module(shared, &em.em, c.slot);
        EXPECT_EQ(Events(em),
                  c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
        EXPECT_EQ(module.ok(), c.ok);
        // Both pointers are null unless identification succeeded, so a caller checks ok() before
        // following them.
        EXPECT_EQ(module.info() != nullptr, c.ok);
        EXPECT_EQ(module.device_info() != nullptr, c.ok);
        if (c.ok) {
            // The slots hold different models, so a handle that read the wrong slot would show the
            // wrong type, name and serial.
            const bool crag = c.slot == sfp_slot::slot1;
            EXPECT_EQ(module.info()->device_type, crag ? 30u : 31u);
            EXPECT_STREQ(module.device_info()->generic_name, crag ? "SFP-CRAG" : "SFP-DUNE");
            EXPECT_EQ(module.vendor_serial(), crag ? "CRAG0001" : "DUNE0002");
        }
        // Lifts the busy state before module and shared are destroyed at the end of this pass.
        bridge.setBusy(false);
    }
}

TEST_F(ModuleHandle, BusesThatAreNoCarrierOrAreGoneOrClosed) {
    sim->setModule(1, OurModule("SFP-CRAG-A1", "CRAG0001"));
    // A bare bridge is no carrier: clock and status are set and read, then
    // nothing more.
    libtorvex_found_device** found = nullptr;
    // find_all fills the list, which the test owns until free_found at its end; found[0] is used
    // for two different handles before that.
    size_t count = 0;
    ASSERT_TRUE(qor::core::ft260_handle::find_all(0x093C, 0x1300, &found, &count, nullptr));
    ASSERT_EQ(count, 1u);
    {
        // A plain ft260_handle, not a qksfp_handle. The block lets go of it before the same device
        // is opened again further down.
        std::shared_ptr<qor::core::i2c_comm> bridge =
            std::make_shared<qor::core::ft260_handle>(found[0]);
        sfp_handle module(bridge, &events.em, sfp_slot::slot1);
        EXPECT_FALSE(module.ok());
        // Two transfers, the clock and the status: the handle stops before it would read an absent
        // pin.
        EXPECT_EQ(sim->hostTransfers(), 2u);
        EXPECT_TRUE(module.update_slot()); // nothing to select
    }
    EXPECT_TRUE(Events(events).empty());
    // A carrier already gone.
    std::shared_ptr<qor::core::i2c_comm> none;
    // With a null bus the slot update fails, whereas on the bare bridge above it succeeds; neither
    // raises an event.
    sfp_handle orphan(none, &events.em, sfp_slot::slot1);
    EXPECT_FALSE(orphan.ok());
    EXPECT_FALSE(orphan.update_slot());
    EXPECT_TRUE(Events(events).empty());
    // A bridge that did not open.
    sim->usb().failOpen(EACCES);
    // The bus object exists although opening it failed. That is reported with a text of its own,
    // unlike a bus that is gone, which stays silent.
    std::shared_ptr<qor::core::i2c_comm> closed = std::make_shared<qksfp_handle>(found[0]);
    sfp_handle unopened(closed, &events.em, sfp_slot::slot1);
    EXPECT_EQ(Events(events), std::vector<std::string>{"Could not open SFP communications"});
    sim->usb().failOpen(0);
    // Comes after the last use of found[0].
    EXPECT_TRUE(qor::core::ft260_handle::free_found(found));
}

TEST_F(ModuleHandle, TextFieldsLoseTrailingSpacesOnly) {
    // The first of each pair goes into the module's serial field and the second is what must be
    // read back. The 16 characters of the first case fill the field with no padding to mark the
    // end; "A B " loses its last space but keeps the inner one.
    const std::pair<std::string, std::string> cases[] = {
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"ABC", "ABC"}, // padded with 13 spaces
        {"  ABC", "  ABC"},
        {"", ""},
        {"A B ", "A B"},
    };
    auto shared = bus();
    for (const auto& [field, text] : cases) {
        SCOPED_TRACE(field);
        sim->setModule(1, OurModule("SFP-TARN-A2", field));
        // Made anew for each field, because the table is read when a handle is constructed.
        sfp_handle module(shared, &events.em, sfp_slot::slot1);
        ASSERT_TRUE(module.ok());
        EXPECT_EQ(module.vendor_serial(), text);
        EXPECT_EQ(module.vendor_name(), "QOR");
        EXPECT_EQ(module.vendor_part_number(), "SFP-TARN-A2");
    }
}

TEST_F(ModuleHandle, TheBootloaderByteIsReadLiveWithItsOffsetAsEightBytes) {
    // Kept as a local copy: each case changes its byte 126 and puts the whole module back into the
    // slot.
    auto module = OurModule("SFP-ESK", "ESK1");
    sim->setModule(2, module);
    auto shared = bus();
    sfp_handle handle(shared, &events.em, sfp_slot::slot2);
    ASSERT_TRUE(handle.ok());
    // Only the exact values 0x03 and 0xAA count. It is no test of bits: 0x01 shares a bit with
    // 0x03, and 0xFF contains both, yet neither is accepted.
    const std::pair<uint8_t, bool> cases[] = {
        {0x03, true}, {0xAA, true}, {0x00, false}, {0x01, false}, {0xFF, false}};
    for (const auto& [byte, in] : cases) {
        SCOPED_TRACE(int(byte));
        module.a0[126] = byte;
        // The handle already exists, so the new byte can reach the answer only through a new read,
        // not from the table read at identification.
        sim->setModule(2, module);
        const size_t before = sim->reports().size();
        // Starts as the opposite of the expected answer, so a call that succeeds without setting
        // it fails the check.
        bool answer = !in;
        ASSERT_TRUE(handle.in_bootloader(answer));
        EXPECT_EQ(answer, in);
        std::vector<Bytes> out;
        const auto reports = sim->reports();
        // Looks only at reports sent since before, and keeps those addressed to 0x50, so traffic
        // to other addresses does not disturb the count of two.
        for (size_t i = before; i < reports.size(); ++i)
            if (reports[i].kind == Kind::InterruptOut && reports[i].bytes[1] == 0x50)
                out.push_back(reports[i].bytes);
        ASSERT_EQ(out.size(), 2u);
        // After the length 8 comes the offset with its low byte first: 126 is 0x7E, followed by
        // seven zero bytes.
        EXPECT_EQ(Bytes(out[0].begin(), out[0].begin() + 12),
                  (Bytes{0xDE, 0x50, 0x06, 8, 0x7E, 0, 0, 0, 0, 0, 0, 0}));
        // The read request also has its length low byte first: 1, 0 asks for a single byte.
        EXPECT_EQ(Bytes(out[1].begin(), out[1].begin() + 5), (Bytes{0xC2, 0x50, 0x06, 1, 0}));
    }
    sim->silence(0x50, true);
    // Starts as true, so a failing call that wrote false into it would be noticed.
    bool untouched = true;
    EXPECT_FALSE(handle.in_bootloader(untouched));
    EXPECT_TRUE(untouched);
}

TEST_F(ModuleHandle, IdentificationReadsTheTableWithFourZeroRegisterBytes) {
    sim->setModule(1, OurModule("SFP-BRISK-B1", "B1"));
    auto shared = bus();
    // Taken before the handle is made, because the table is read inside its constructor.
    const size_t before = sim->reports().size();
    sfp_handle handle(shared, &events.em, sfp_slot::slot1);
    ASSERT_TRUE(handle.ok());
    EXPECT_STREQ(handle.device_info()->generic_name, "SFP-BRISK");
    std::vector<Bytes> out;
    const auto reports = sim->reports();
    for (size_t i = before; i < reports.size(); ++i)
        if (reports[i].kind == Kind::InterruptOut && reports[i].bytes[1] == 0x50)
            out.push_back(reports[i].bytes);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(Bytes(out[0].begin(), out[0].begin() + 8), (Bytes{0xDE, 0x50, 0x06, 4, 0, 0, 0, 0}));
    // The length 0x00, 0x01 has its low byte first and means 256, so the whole table comes in one
    // read.
    EXPECT_EQ(Bytes(out[1].begin(), out[1].begin() + 5), (Bytes{0xC2, 0x50, 0x06, 0x00, 0x01}));
    // The clock is set by the first transfer of the handle.
    EXPECT_EQ(sim->settings().clockKhz, 100);
}

TEST_F(ModuleHandle, SlotSelectionWritesTheSwitchOnlyWhenItMoves) {
    sim->setModule(1, OurModule("SFP-CRAG-A1", "C1"));
    sim->setModule(2, OurModule("SFP-DUNE-C1", "D2"));
    auto shared = bus();
    sfp_handle one(shared, &events.em, sfp_slot::slot1);
    sfp_handle two(shared, &events.em, sfp_slot::slot2);
    ASSERT_TRUE(one.ok());
    ASSERT_TRUE(two.ok());
    // Identifying slot 2 last left the switch there, so the first update of slot 1 has to write
    // and the repeated one does not.
    const size_t before = sim->switchWrites();
    EXPECT_TRUE(one.update_slot());
    EXPECT_TRUE(one.update_slot());
    EXPECT_EQ(sim->switchWrites() - before, 1u);
    EXPECT_EQ(sim->selectedSlot(), 1);
    // A module transaction of slot 2 moves the switch first.
    const uint8_t code = qor::core::SFP_CMD_APP_SET_DEFAULT_SETTINGS;
    // No data and length 0: only the command code goes out, seen below as the single byte 0x1E.
    EXPECT_TRUE(two.write(qor::core::SFP_ADDR_APP, code, nullptr, 0));
    EXPECT_EQ(sim->selectedSlot(), 2);
    const auto last = sim->transactions().back();
    EXPECT_EQ(last.address, qor::core::SFP_ADDR_APP);
    EXPECT_EQ(last.slot, 2);
    EXPECT_EQ(last.bytes, (Bytes{0x1E}));
    EXPECT_TRUE(Events(events).empty());

    // A slot that is neither 1 nor 2 is refused unless the switch is there.
    sfp_handle three(shared, &events.em, sfp_slot{3});
    // The first text was raised by the constructor, the second by this call, and the switch stays
    // at slot 2.
    EXPECT_FALSE(three.update_slot());
    EXPECT_EQ(Events(events), (std::vector<std::string>{"Could not determine if SFP connected",
                                                        "Could not update QK-SFP slot"}));
    EXPECT_EQ(sim->selectedSlot(), 2);
    // A failed switch write leaves the remembered slot.
    sim->failTransfer(sim->hostTransfers());
    // Slot 2 must still be remembered as selected after this failure, which the next update shows
    // by succeeding without a write. Had slot 1 been noted too early, that update would write
    // again.
    EXPECT_FALSE(one.update_slot());
    const size_t writes = sim->switchWrites();
    EXPECT_TRUE(two.update_slot());
    EXPECT_EQ(sim->switchWrites(), writes);

    // Once the carrier is dropped every operation fails, without events.
    shared.reset();
    // The log already holds texts from the failures above, so the check below compares counts
    // instead of expecting an empty log.
    const size_t eventsBefore = events.texts.size();
    bool in = false;
    EXPECT_FALSE(one.update_slot());
    EXPECT_FALSE(one.in_bootloader(in));
    qor::core::sfp_t1s_settings t1s{};
    EXPECT_FALSE(
        one.read(qor::core::SFP_ADDR_APP, uint8_t{qor::core::SFP_CMD_APP_SET_T1S_SETTINGS}, t1s));
    EXPECT_EQ(events.texts.size(), eventsBefore);
}

TEST_F(ModuleHandle, CommandsAreRegisterReadsAndWritesOfTheirCode) {
    auto module = OurModule("SFP-DUNE-C1", "D1");
    // Nine bytes that land in the fields of sfp_t1s_settings in order: 3 comes first, in
    // max_burst_count, and the fourth byte, 6, in local_id.
    module.appReplies[qor::core::SFP_CMD_APP_SET_T1S_SETTINGS] = Bytes{3, 4, 5, 6, 7, 1, 1, 0, 1};
    sim->setModule(1, module);
    auto shared = bus();
    sfp_handle handle(shared, &events.em, sfp_slot::slot1);
    ASSERT_TRUE(handle.ok());
    qor::core::sfp_t1s_settings t1s{};
    ASSERT_TRUE(handle.read(qor::core::SFP_ADDR_APP,
                            uint8_t{qor::core::SFP_CMD_APP_SET_T1S_SETTINGS}, t1s));
    EXPECT_EQ(t1s.max_burst_count, 3);
    EXPECT_EQ(t1s.local_id, 6);
    EXPECT_TRUE(t1s.multi_id_enabled);
    const auto transactions = sim->transactions();
    ASSERT_GE(transactions.size(), 2u);
    // A read makes two transactions: a write of the code 0x1C alone, then a read of 16 bytes, more
    // than the nine given as the reply.
    EXPECT_EQ(transactions[transactions.size() - 2].bytes, (Bytes{0x1C}));
    EXPECT_EQ(transactions.back().bytes.size(), 16u);

    const Bytes chunk(128, 0x5A);
    ASSERT_TRUE(handle.write(qor::core::SFP_ADDR_BL, uint8_t{qor::core::SFP_CMD_BL_SEND_FW},
                             chunk.data(), 128));
    // The code and its data must go out as one transaction of 129 bytes, 0x14 followed by the
    // unchanged chunk; a split in two would leave only part of it in the last transaction.
    Bytes expected{0x14};
    expected.insert(expected.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(sim->transactions().back().bytes, expected);
    EXPECT_EQ(sim->transactions().back().address, 0x57);
}

} // namespace
