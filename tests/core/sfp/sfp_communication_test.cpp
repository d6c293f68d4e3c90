// Connecting to a module: the identity re-check, the slot switch, the
// recovery of a module stuck in its bootloader from the local firmware
// store (a temporary one), and the default levels of its control lines.
#include "core/device/components/communication.h"
#include "core/sfp/sfp_devices.h"
#include "sim/extract_file.h"
#include "sim/memory_package.h"
#include "tests/core/sfp/carrier_fixture.h"
#include "tests/support/firmware_sandbox.h"

#include <string>
#include <vector>

namespace {

using qor::core::sfp_slot;
using qor::testing::extract_file;
using qor::testing::firmware_sandbox;
using Bytes = std::vector<uint8_t>;
using Kind = SimulatedFt260::Report::Kind;
using Lines = std::vector<std::string>;

// Slot 1's control lines each time they reach the carrier, in order:
// "tx_disable N" for a write of the expander's GPIO register (its pin 0),
// "rate_sel A B" for a GPIO report (GPIOA and GPIOB).
Lines LineChanges(const std::vector<SimulatedFt260::Report>& reports, size_t from) {
    Lines changes;
    for (size_t i = from; i < reports.size(); ++i) {
        const auto& r = reports[i].bytes;
        // Shifts the wanted bit down and masks the rest away: for byte 0x02, n = 1 gives "1" and n
        // = 0 gives "0".
        const auto bit = [](uint8_t byte, int n) {
            return std::to_string((byte >> n) & 1);
        };
        // Byte 1 is the I2C address, byte 3 the data length, and the data starts at byte 4. A
        // length of 2 means a register number plus a value, so a transfer that only names register
        // 0x09 before a read is not taken for a change.
        if (reports[i].kind == Kind::InterruptOut && r[0] == 0xDE && r[1] == 0x20 && r[3] == 2 &&
            r[4] == 0x09)
            changes.push_back("tx_disable " + bit(r[5], 0));
        else if (reports[i].kind == Kind::FeatureOut && r[0] == 0xB0)
            changes.push_back("rate_sel " + bit(r[3], 0) + " " + bit(r[3], 1));
    }
    return changes;
}

class SfpOpen : public CarrierFixture {
protected:
    void SetUp() override {
        CarrierFixture::SetUp();
        firmware_sandbox::reset();
    }
    void TearDown() override {
        // The device goes first, while the bus and the event manager it was given still exist.
        // Members are destroyed in reverse order of declaration, so without this reset the device
        // would outlive events.
        made.reset();
        firmware_sandbox::reset();
        CarrierFixture::TearDown();
    }
    // The device of slot `slot`, over a carrier without its LED thread.
    qor::core::device* assemble(sfp_slot slot = sfp_slot::slot1) {
        // An existing bus is reused, which lets two devices share one carrier. A test that wants a
        // newly opened carrier resets bus before calling this.
        if (!bus)
            bus = bareCarrier();
        // The assignment destroys the device made before, so a pointer returned by an earlier call
        // must not be used afterwards.
        made = qor::core::create_sfp_device(bus, &events.em, slot);
        return made.get();
    }
    qksfp_handle& carrierOf() { return static_cast<qksfp_handle&>(*bus); }
    qor::core::communication& comm() {
        return *static_cast<qor::core::communication*>(
            made->get(qor::core::device_component::type::communication));
    }
    static void storeFirmware() {
        // 300 bytes are more than two chunks of 128 and fewer than three, in keeping with the
        // three chunks the open test expects. The pair 3, 4 below is also what that test gives the
        // simulated module as versionAfterFlash.
        const Bytes data(300, 0x5C);
        ASSERT_TRUE(extract_file({2, 5})
                        .chip("sfp_module_crag_kxf", {3, 4},
                              qorzen::sim::KXFImage(52, 124, {{0x1000, data}}, 3, 4))
                        .write(firmware_sandbox::user_store() / "2.5" / "sfp.bin"));
    }

    // Shared with the devices but not kept alive by them, so a test can take the carrier away from
    // under a device that still exists.
    std::shared_ptr<qor::core::i2c_comm> bus;
    std::unique_ptr<qor::core::device> made;
    LevelledEvents events;
};

TEST_F(SfpOpen, OpeningChecksTheModuleRecoversItAndSetsItsLines) {
    struct Case {
        const char* what;
        uint8_t marker;     // A0h byte 126 at open
        bool storeFirmware; // a local "sfp" extract
        unsigned long flags;
        // Runs once the device has been made, so the device knows the original module and only
        // open meets the change. Null means no disturbance.
        void (*before)(SimulatedFt260&);
        bool opens;
        Lines events;
        bool flashed;
        Lines lines; // the line changes open makes
    };
    // Order matters: with all lines high beforehand, clearing GPIOA first gives "0 1", and
    // clearing GPIOB then gives "0 0".
    const Lines defaults = {"tx_disable 0", "rate_sel 0 1", "rate_sel 0 0"};
    // The lambdas capture nothing because before is a plain function pointer. The transfer index
    // in the last case is worked out when the lambda runs, so + 4 fails the fifth transfer that
    // open makes.
    const Case cases[] = {
        {"a module in its application", 0x00, false, 0, nullptr, true, {}, false, defaults},
        {"flags 1 leave the lines", 0x00, false, 1, nullptr, true, {}, false, {}},
        {"another module of the same model",
         0x00,
         false,
         0,
         [](SimulatedFt260& s) {
             // Part number and maker stay the same and only the serial differs, CRAG9999 for
             // CRAG0001; open must refuse it without an event and without touching a line.
             auto other = OurModule("SFP-CRAG-A1", "CRAG9999");
             other.mcu.modelled = true;
             s.setModule(1, other);
         },
         false,
         {},
         false,
         {}},
        {"stuck without local firmware",
         0xAA,
         false,
         0,
         nullptr,
         false,
         {"E Failed to find local SFP firmware"},
         false,
         {}},
        {"stuck with local firmware", 0xAA, true, 0, nullptr, true, {}, true, defaults},
        {"marker 0x03, flags 1", 0x03, true, 1, nullptr, true, {}, true, {}},
        {"the table does not read again",
         0x00,
         false,
         0,
         [](SimulatedFt260& s) { s.silence(0x50, true); },
         false,
         {"E Failed to read SFP MSA table during verification"},
         false,
         {}},
        {"the line levels do not reach the expander",
         0x00,
         false,
         0,
         [](SimulatedFt260& s) { s.failTransfer(s.hostTransfers() + 4); },
         false,
         {"E Could not set default SFP IO values"},
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the store for every case; otherwise the firmware written for one case would
        // still be found by the next.
        firmware_sandbox::reset();
        if (c.storeFirmware)
            storeFirmware();
        auto module = OurModule("SFP-CRAG-A1", "CRAG0001");
        module.mcu.modelled = true;
        // Marker 0 stands for a module running its application; any other value puts it in the
        // bootloader showing that marker. The 0xAA fallback below only fills the field when
        // inBootloader is false.
        module.mcu.inBootloader = c.marker != 0;
        module.mcu.bootloaderMarker = c.marker != 0 ? c.marker : 0xAA;
        module.mcu.versionAfterFlash = std::array<uint8_t, 2>{3, 4};
        sim->setModule(1, module);
        // Needed because assemble keeps a bus that is already there. The module is placed first,
        // so the new device is made with it in the slot.
        bus.reset();
        made.reset();
        ASSERT_NE(assemble(), nullptr);
        // Every line high, so that each one driven low shows.
        ASSERT_TRUE(carrierOf().expander().read_modify_write_pin(
            0x09, qksfp_handle::mcp23008_handle::pin0, true));
        ASSERT_TRUE(carrierOf().write_gpio(qor::core::ft260_gpio::gpioa, true));
        ASSERT_TRUE(carrierOf().write_gpio(qor::core::ft260_gpio::gpiob, true));
        events.lines.clear();
        if (c.before)
            c.before(*sim);
        // Taken after the lines were raised and the disturbance was applied, so that LineChanges
        // sees only what open itself sends.
        const size_t from = sim->reports().size();
        std::vector<std::string> statuses;
        const bool opened = made->open([&](qorzen::OpenStatusType, const std::string& text,
                                           std::optional<double>) { statuses.push_back(text); },
                                       c.flags);
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(made->is_open(), c.opens);
        EXPECT_EQ(events.lines, c.events);
        EXPECT_EQ(LineChanges(sim->reports(), from), c.lines);
        const auto mcu = sim->module(1).mcu;
        EXPECT_EQ(mcu.chunks.size(), c.flashed ? 3u : 0u);
        // Status texts are expected only when firmware is written; an open without recovery never
        // calls the callback.
        EXPECT_EQ(!statuses.empty(), c.flashed);
        if (c.flashed) {
            EXPECT_EQ(statuses.front(), "Resetting bootloader...");
            EXPECT_FALSE(mcu.inBootloader);
        }
        // Undoes the silenced table of one case, since the next could not make its device from a
        // table that does not answer.
        sim->silence(0x50, false);
    }
}

TEST_F(SfpOpen, ReopeningPointsTheSwitchBackAtItsOwnSlot) {
    sim->setModule(1, OurModule("SFP-TARN-A2", "TARN0001"));
    sim->setModule(2, OurModule("SFP-BRISK-B1", "BRISK002"));
    bus = bareCarrier();
    // Made directly and not through assemble, because made has room for one device and is needed
    // for slot 2 on the same bus.
    auto first = qor::core::create_sfp_device(bus, &events.em, sfp_slot::slot1);
    ASSERT_NE(assemble(sfp_slot::slot2), nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->open(nullptr, 0));
    EXPECT_EQ(sim->selectedSlot(), 1);

    // Opening the first device left the switch at slot 1, so the first reopen of slot 2 costs one
    // write and the second none.
    size_t writes = sim->switchWrites();
    EXPECT_TRUE(made->notify_reopen());
    EXPECT_EQ(sim->selectedSlot(), 2);
    EXPECT_EQ(sim->switchWrites(), writes + 1);
    EXPECT_TRUE(made->notify_reopen());
    EXPECT_EQ(sim->switchWrites(), writes + 1);
    EXPECT_TRUE(events.lines.empty());

    // A switch write that fails leaves the switch where it was.
    EXPECT_TRUE(first->notify_reopen());
    writes = sim->switchWrites();
    // The index equals the number of transfers so far, so the very next one fails, which is the
    // switch write.
    sim->failTransfer(sim->hostTransfers());
    EXPECT_FALSE(made->notify_reopen());
    EXPECT_EQ(sim->switchWrites(), writes);
    EXPECT_EQ(sim->selectedSlot(), 1);
    // Selecting the slot raises the first text and the reopen adds the second. Without a carrier,
    // below, only the second is raised.
    EXPECT_EQ(events.lines, (Lines{"E Could not update QK-SFP slot", "E Failed to update slot"}));

    // Once the carrier is gone.
    events.lines.clear();
    bus.reset();
    dropAll();
    EXPECT_FALSE(made->notify_reopen());
    EXPECT_EQ(events.lines, (Lines{"E Failed to update slot"}));
    EXPECT_FALSE(made->open(nullptr, 0));
    // Closing a device that never opened, with its carrier gone, must leave it closed.
    made->close();
    EXPECT_FALSE(made->is_open());
}

} // namespace
