// Module and PHY firmware updates over the simulated carrier, whose modules
// run an MCU with application and bootloader states: what reaches the
// module chunk by chunk, the status texts with their fractions, the polls
// and every failure's events.
#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_phy_updater.h"
#include "core/sfp/sfp_software_updater.h"
#include "sim/memory_package.h"
#include "tests/core/sfp/carrier_fixture.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using qor::core::sfp_slot;
using Bytes = std::vector<uint8_t>;
using Mcu = SimulatedFt260::Mcu;
using Lines = std::vector<std::string>;

// Bytes that tell their position, so a chunk out of place shows.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    // i * 7 alone repeats every 256 bytes; adding i / 256 shifts each further block by one. Offset
    // 0 gives 0, offset 128 gives 128 and offset 256 gives 1, so the chunks of a 300-byte image
    // all start differently.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

// The MCU image of a CRAG module (version 3.4) with `size` bytes, split in
// two records and an empty one, as KXF images come.
Bytes CragImage(size_t size, uint8_t major = 3, uint8_t minor = 4) {
    const Bytes data = Pattern(size);
    // An odd size leaves the extra byte to the last record: 2049 splits into 1024 and 1025. With
    // 300 bytes the records meet at 150, inside the second 128-byte chunk, so chunks must be cut
    // from the joined data and not from single records.
    const size_t half = size / 2;
    return qorzen::sim::KXFImage(52, 124,
                                 {{0x1000, Bytes(data.begin(), data.begin() + half)},
                                  {0x8000, {}},
                                  {0x2000, Bytes(data.begin() + half, data.end())}},
                                 major, minor);
}

// One status callback. An absent fraction differs from 0.0, which lets the tests tell the start of
// a step from measured progress.
struct Report {
    std::string text;
    std::optional<double> fraction;
    bool operator==(const Report&) const = default;
};

// Tests change the module member, call place() to put it into the simulator behind a new bus and
// handle, run an updater and look at what the simulated MCU recorded. Status reports and events
// collect in the fixture, so a test with several cases clears them between runs.
class SfpUpdate : public CarrierFixture {
protected:
    // A CRAG module (it has a PHY updater) in slot 1 with a modelled MCU.
    void SetUp() override {
        CarrierFixture::SetUp();
        module = OurModule("SFP-CRAG-A1", "CRAG0001");
        module.mcu.modelled = true;
    }
    // Changes to the module member take effect here and not before. Each call puts a new copy into
    // slot 1, so the MCU's records start over, and replaces the bus and the handle. Updaters built
    // on the earlier handle must be gone by then.
    void place() {
        sim->setModule(1, module);
        bus = bareCarrier();
        handle.emplace(bus, &events.em, sfp_slot::slot1);
        ASSERT_TRUE(handle->ok());
    }
    qor::core::status_callback recorder() {
        // Keeps a pointer to the fixture and adds to its reports, so the order of the callbacks is
        // kept.
        return [this](qorzen::OpenStatusType type, const std::string& text,
                      std::optional<double> fraction) {
            EXPECT_EQ(type, qorzen::OpenStatusType::Progress);
            reports.push_back({text, fraction});
        };
    }
    bool flashMcu(const Bytes& kxf) {
        // The updater lives for this one call; the package holds the image under the name looked
        // up for this module.
        sfp_software_updater updater(&*handle, handle->info(), &events.em);
        Package package;
        package.images["sfp_module_crag_kxf"] = kxf;
        return updater.flash(package, recorder());
    }
    // A copy of the state at this moment; a later update does not change it.
    Mcu mcu() const { return sim->module(1).mcu; }
    // Module traffic of the application and bootloader after identification.
    size_t commandsSent() const {
        // Tests take this number after place() and compare it later, which shows that a refused
        // update wrote nothing to the module's application or bootloader.
        size_t n = 0;
        for (const auto& t : sim->transactions())
            if (!t.read && (t.address == 0x1C || t.address == 0x57))
                ++n;
        return n;
    }

    SimulatedFt260::Module module;
    std::shared_ptr<qor::core::i2c_comm> bus;
    std::optional<sfp_handle> handle;
    LevelledEvents events;
    std::vector<Report> reports;
};

TEST_F(SfpUpdate, McuImagesGoInChunksWithFlashesEvery2048Bytes) {
    struct Case {
        size_t size;
        std::vector<size_t> chunks;
        std::vector<size_t> flashPoints;
    };
    // The sizes cover a short image, an exact multiple and one byte over. 300 splits into 128, 128
    // and 44 with one flash at the end. 4096 is flashed at 2048 and 4096, without an empty flash
    // after the last chunk. 2049 needs a seventeenth chunk of one byte and a flash of its own for
    // it.
    const Case cases[] = {
        {300, {128, 128, 44}, {300}},
        {4096, std::vector<size_t>(32, 128), {2048, 4096}},
        {2049,
         [] {
             std::vector<size_t> c(16, 128);
             c.push_back(1);
             return c;
         }(),
         {2048, 2049}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Must equal the version CragImage puts into the image, or the check at the end of the
        // update fails.
        module.mcu.versionAfterFlash = std::array<uint8_t, 2>{3, 4};
        place();
        reports.clear();
        ASSERT_TRUE(flashMcu(CragImage(c.size)));
        const Mcu done = mcu();
        std::vector<size_t> sizes;
        Bytes joined;
        for (const auto& chunk : done.chunks) {
            sizes.push_back(chunk.size());
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(sizes, c.chunks);
        EXPECT_EQ(joined, Pattern(c.size));
        EXPECT_EQ(done.flashPoints, c.flashPoints);
        EXPECT_EQ(done.erases, (std::vector<Bytes>{{0, 0, 0, 0}}));
        // The module was running its application, so the updater asks it to enter the bootloader
        // and needs no reset.
        EXPECT_EQ(done.requests, 1u);
        EXPECT_EQ(done.resets, 0u);
        EXPECT_FALSE(done.inBootloader);
        // One progress report before each chunk, at the bytes sent so far.
        std::vector<double> fractions;
        // The step also reports once without a fraction when it starts; that report is left out
        // here.
        for (const auto& r : reports)
            if (r.text == "Flashing firmware..." && r.fraction)
                fractions.push_back(*r.fraction);
        // A fatal check, as the loop below indexes both lists by the same position.
        ASSERT_EQ(fractions.size(), c.chunks.size());
        size_t sent = 0;
        for (size_t i = 0; i < fractions.size(); ++i) {
            // The fraction counts bytes sent before the chunk: 0, 128/300 and 256/300 for the
            // short image. The step therefore does not report 1.0 itself.
            EXPECT_DOUBLE_EQ(fractions[i], double(sent) / double(c.size));
            sent += c.chunks[i];
        }
        EXPECT_TRUE(events.lines.empty()) << events.lines.front();
    }
}

TEST_F(SfpUpdate, StatusTextsOfAFullRunAndTheResetPath) {
    // The part both entries share. Each step reports first without a fraction and, apart from the
    // flashing itself, ends with 1.0.
    const std::vector<Report> tail = {
        {"Erasing firmware...", std::nullopt},
        {"Erasing firmware...", 1.0},
        {"Flashing firmware...", std::nullopt},
        {"Flashing firmware...", 0.0},
        {"Flashing firmware...", 128.0 / 300},
        {"Flashing firmware...", 256.0 / 300},
        {"Switching to application...", std::nullopt},
        {"Switching to application...", 1.0},
        {"Verifying flashed firmware version...", std::nullopt},
        {"Verifying flashed firmware version...", 1.0},
    };
    // The state in which the module is found decides the entry: a running application gets a
    // request, a module already in its bootloader gets a reset. The texts of the first step differ
    // accordingly.
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "in its bootloader: the reset path" : "running: the request path");
        module.mcu.inBootloader = stuck;
        module.mcu.versionAfterFlash = std::array<uint8_t, 2>{3, 4};
        place();
        reports.clear();
        ASSERT_TRUE(flashMcu(CragImage(300)));
        const char* entry = stuck ? "Resetting bootloader..." : "Entering bootloader mode...";
        std::vector<Report> expected{{entry, std::nullopt}, {entry, 1.0}};
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(reports, expected);
        EXPECT_EQ(mcu().resets, stuck ? 1u : 0u);
        EXPECT_EQ(mcu().requests, stuck ? 0u : 1u);
    }
}

TEST_F(SfpUpdate, PollsWaitForTheirBitsAndFailAtTheErrorBit) {
    struct Case {
        const char* what;
        void (*script)(Mcu&);
        // In the failing polls the first event names why the poll ended and the second names the
        // step that gave up.
        Lines events; // none: the update succeeds
    };
    // Each script lists the statuses that successive polls of one command see, and the last one
    // repeats: a lone 0x44 for the erase stays busy until the poll times out. The error bit is
    // 0x02 and ends a poll whatever else is set, as in 0x2A, which is 0x28 with 0x02 added. The
    // flash poll goes on while 0x08 is set, so 0x28 does not end it although it contains the ready
    // bit 0x20.
    const Case cases[] = {
        {"0x44 ends the flash-init poll", [](Mcu& m) { m.bootloaderStatus[0x17] = {0x44}; }, {}},
        {"the erase poll waits until 0x04 clears",
         [](Mcu& m) {
             m.bootloaderStatus[0x20] = {0x44, 0x44, 0x44, 0x40};
         },
         {}},
        {"an erase that stays busy times out",
         [](Mcu& m) { m.bootloaderStatus[0x20] = {0x44}; },
         {"W Timeout while polling status", "E Failed to erase firmware"}},
        {"the flash poll waits until write-busy clears",
         [](Mcu& m) {
             m.bootloaderStatus[0x18] = {0x28, 0x08, 0x20};
         },
         {}},
        // Ready with write-busy is no end: the poll reads on to the error.
        {"write-busy holds the flash poll although ready is set",
         [](Mcu& m) {
             m.bootloaderStatus[0x18] = {0x28, 0x28, 0x2A};
         },
         {"E Error status received", "E Failed to flash sent firmware"}},
        {"the error bit on entry",
         [](Mcu& m) { m.bootloaderStatus[0x01] = {0x22}; },
         {"E Error status received", "E Failed to switch to bootloader mode"}},
        {"the error bit at flash init",
         [](Mcu& m) {
             m.bootloaderStatus[0x17] = {0x00, 0x42};
         },
         {"E Error status received", "E Failed to initialize flash"}},
        {"the error bit while erasing",
         [](Mcu& m) {
             m.bootloaderStatus[0x20] = {0x04, 0x06};
         },
         {"E Error status received", "E Failed to erase firmware"}},
        {"the error bit after a chunk",
         [](Mcu& m) { m.bootloaderStatus[0x14] = {0x02}; },
         {"E Error status received", "E Failed to send firmware"}},
        {"the error bit after flashing sent data",
         [](Mcu& m) { m.bootloaderStatus[0x18] = {0x22}; },
         {"E Error status received", "E Failed to flash sent firmware"}},
        {"a bootloader that never gets ready",
         [](Mcu& m) { m.bootloaderStatus[0x01] = {0x00}; },
         {"W Timeout while polling status", "E Failed to switch to bootloader mode"}},
        {"still in the bootloader after the switch",
         [](Mcu& m) { m.staysInBootloader = true; },
         {"I Failed to update firmware"}},
        {"another version than the image's",
         [](Mcu& m) {
             m.versionAfterFlash = std::array<uint8_t, 2>{3, 5};
         },
         {"E Failed to verify flashed version"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The member outlives each case, so the previous script has to be wiped before the next
        // one.
        module.mcu = {};
        module.mcu.modelled = true;
        module.mcu.versionAfterFlash = std::array<uint8_t, 2>{3, 4};
        // Runs after the defaults, so a case can replace them, as the one with version 3.5 does.
        c.script(module.mcu);
        place();
        events.lines.clear();
        // A case without expected events is one that must succeed.
        EXPECT_EQ(flashMcu(CragImage(300)), c.events.empty());
        EXPECT_EQ(events.lines, c.events);
    }
}

TEST_F(SfpUpdate, PackagesWithoutAUsableImageSendNothing) {
    struct Case {
        const char* what;
        // Absent means that the package has no entry of that name, which is a different failure
        // from an entry that cannot be parsed.
        std::optional<Bytes> image;
        Lines events;
    };
    // The three failures lie at successive stages: finding the image, parsing it, and joining its
    // records. The last image parses, but its two records add up to no bytes.
    const Case cases[] = {
        {"no image of the module's name",
         std::nullopt,
         {"E Failed to get firmware binary", "E Failed to load firmware binary"}},
        {"no KXF",
         Bytes{0x55, 1, 2, 3, 4, 0, 9, 9, 9},
         {"E Failed to load KXF", "E Failed to load firmware binary"}},
        {"records without bytes",
         qorzen::sim::KXFImage(52, 124, {{0x1000, {}}, {0x2000, {}}}),
         {"E Empty firmware binary"}},
    };
    place();
    const size_t before = commandsSent();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.lines.clear();
        sfp_software_updater updater(&*handle, handle->info(), &events.em);
        Package package;
        if (c.image)
            package.images["sfp_module_crag_kxf"] = *c.image;
        EXPECT_FALSE(updater.flash(package, recorder()));
        EXPECT_EQ(events.lines, c.events);
    }
    // The image is checked before the module is asked to leave its application, so a bad package
    // leaves a working module running.
    EXPECT_EQ(commandsSent(), before);
    // Not even the first status text appears, since the refusal comes before the first step.
    EXPECT_TRUE(reports.empty());
}

TEST_F(SfpUpdate, TheMcuVersionDecidesWhetherAnUpdateIsDue) {
    struct Case {
        std::optional<std::array<uint8_t, 2>> running; // none: unreadable
        bool due;
        Lines events;
    };
    // The image is version 3.4. A difference in either number makes the update due, and so does a
    // version that cannot be read, with a warning instead of an error.
    const Case cases[] = {
        {std::array<uint8_t, 2>{3, 4}, false, {}},
        {std::array<uint8_t, 2>{3, 3}, true, {}},
        {std::array<uint8_t, 2>{2, 4}, true, {}},
        {std::nullopt, true, {"W Failed to get device firmware version"}},
    };
    Package package;
    package.images["sfp_module_crag_kxf"] = CragImage(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.due);
        if (c.running)
            module.mcu.version = *c.running;
        place();
        // Silenced after place(), so the handle is still set up with an answering module; lifted
        // at the end of the round for the next one.
        sim->silence(0x1C, !c.running);
        events.lines.clear();
        const sfp_software_updater updater(&*handle, handle->info(), &events.em);
        EXPECT_EQ(updater.requires_update(package), c.due);
        EXPECT_EQ(events.lines, c.events);
        sim->silence(0x1C, false);
    }
    // A package without the image needs nothing.
    events.lines.clear();
    const sfp_software_updater updater(&*handle, handle->info(), &events.em);
    // False here means that there is nothing to install, so the running version does not matter.
    EXPECT_FALSE(updater.requires_update(Package{}));
    EXPECT_EQ(events.lines, (Lines{"E Failed to get firmware binary"}));
}

TEST_F(SfpUpdate, TheChipListNamesTheMcuAtItsRunningVersion) {
    module.mcu.version = {3, 4};
    place();
    sfp_software_updater updater(&*handle, handle->info(), &events.em);
    const auto chips = updater.get_chip_info();
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].name, "MCHIP");
    EXPECT_EQ(chips[0].image_name, "sfp_module_crag_kxf");
    // The MCU gives two numbers; the remaining two places are filled with zeros.
    EXPECT_EQ(chips[0].version.to_string(), "3.4.0.0");
    EXPECT_TRUE(chips[0].properties.empty());
    sim->silence(0x1C, true);
    // Without a version the chip is left out of the list instead of being shown with a made-up
    // one, and the event is an error, where requires_update gives a warning.
    EXPECT_TRUE(updater.get_chip_info().empty());
    EXPECT_EQ(events.lines, (Lines{"E Failed to get device firmware version"}));
}

TEST_F(SfpUpdate, PhyImagesGoThroughTheApplicationAsRead) {
    module.mcu.phyVersion = {1, 2, 3};
    place();
    sfp_phy_updater_mv3244 phy(&*handle, &events.em);
    const Bytes image = Pattern(300);
    ASSERT_TRUE(phy.flash(0, image, recorder()));
    const Mcu done = mcu();
    EXPECT_EQ(done.phyInits, (std::vector<Bytes>{{0x00}}));
    // The erase command carries the image size in four bytes, low byte first: 0x2C + 0x01 * 256 =
    // 300.
    EXPECT_EQ(done.phyErases, (std::vector<Bytes>{{0x2C, 0x01, 0, 0}}));
    Bytes joined;
    for (const auto& chunk : done.phyChunks)
        joined.insert(joined.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(joined, image);
    EXPECT_EQ(done.phyChunks.size(), 3u);
    // 300 bytes stay below 2048, so a single flash follows the last of the three chunks.
    EXPECT_EQ(done.phyFlashPoints, (std::vector<size_t>{300}));
    EXPECT_EQ(done.phyAppStarts, 1u);
    // The MCU stays in its application throughout.
    EXPECT_EQ(done.requests, 0u);
    EXPECT_EQ(done.resets, 0u);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (Report{"Erasing firmware...", std::nullopt}));
    EXPECT_TRUE(events.lines.empty());
    EXPECT_EQ(phy.get_version(0), "1.2.3");
    sim->silence(0x1C, true);
    // An unreadable version gives zeros in place of an error, the same text as for a PHY without
    // firmware.
    EXPECT_EQ(phy.get_version(0), "0.0.0");
}

TEST_F(SfpUpdate, PhyVersionsThatMarkNoFirmwareFail) {
    // Three zeros or three times 255 mean that no firmware answers. One differing number is enough
    // to pass, so 0.0.1 and 255.255.0 both count as versions.
    const std::pair<std::array<uint8_t, 3>, bool> cases[] = {
        {{0, 0, 0}, false}, {{255, 255, 255}, false}, {{0, 0, 1}, true}, {{255, 255, 0}, true}};
    for (const auto& [version, passes] : cases) {
        // Packs the three numbers into one for the failure message: 0.0.1 gives 1, 255.255.0 gives
        // 16776960.
        SCOPED_TRACE(int(version[0]) * 65536 + version[1] * 256 + version[2]);
        module.mcu.phyVersion = version;
        place();
        events.lines.clear();
        sfp_phy_updater_ent11100 phy(&*handle, &events.em);
        EXPECT_EQ(phy.flash(0, Pattern(10), recorder()), passes);
        EXPECT_EQ(events.lines, passes ? Lines{} : Lines{"E Failed to verify flashed version"});
    }
}

TEST_F(SfpUpdate, PhyImagesThatCannotFitAreRefusedBeforeAnythingIsSent) {
    place();
    sfp_phy_updater_mv3244 marvell(&*handle, &events.em);
    sfp_phy_updater_ent11100 ethernovia(&*handle, &events.em);
    const size_t before = commandsSent();
    EXPECT_FALSE(marvell.flash(0, {}, recorder()));
    // One byte over the area of 0x100000 bytes; the other model's limit of 256000 is passed by one
    // byte in the same way.
    EXPECT_FALSE(marvell.flash(0, Bytes(0x100001, 0xEE), recorder()));
    EXPECT_FALSE(ethernovia.flash(0, Bytes(256001, 0xEE), recorder()));
    EXPECT_EQ(commandsSent(), before);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(events.lines, (Lines{"E PHY firmware image is empty",
                                   "E PHY firmware image is larger than the PHY's firmware area",
                                   "E PHY firmware image is larger than the PHY's firmware area"}));
    // A size beyond 32 bits is never sent as a cut one.
    EXPECT_FALSE(marvell.request_firmware_erase(size_t{1} << 32));
    EXPECT_EQ(commandsSent(), before);
    ASSERT_TRUE(marvell.request_firmware_erase((size_t{1} << 32) - 1));
    EXPECT_EQ(mcu().phyErases, (std::vector<Bytes>{{0xFF, 0xFF, 0xFF, 0xFF}}));
}

TEST_F(SfpUpdate, APhyInABootloaderModuleIsLeftAlone) {
    // PHY images pass through the MCU's application, which is not running in this state, so the
    // updater must refuse before it erases anything.
    module.mcu.inBootloader = true;
    place();
    sfp_phy_updater_mv3244 phy(&*handle, &events.em);
    const size_t before = commandsSent();
    EXPECT_FALSE(phy.flash(0, Pattern(300), recorder()));
    EXPECT_EQ(events.lines, (Lines{"E Device cannot flash in bootloader mode"}));
    EXPECT_EQ(commandsSent(), before);
}

TEST_F(SfpUpdate, ThePhyAccessoriesOfBothModels) {
    place();
    sfp_phy_updater_mv3244 marvell(&*handle, &events.em);
    sfp_phy_updater_ent11100 ethernovia(&*handle, &events.em);
    // Refers to the updater through its base class, so both models go through the same checks
    // without being copied.
    struct Case {
        sfp_phy_updater& phy;
        uint32_t size;
        const char* name;
    };
    for (const Case& c : {Case{marvell, 0x100000, "Marvell MV-Q3244 (10GBASE-T1 PHY)"},
                          Case{ethernovia, 256000, "Ethernovia ENT11100 (10GBASE-T1 PHY)"}}) {
        SCOPED_TRACE(c.name);
        const auto& info = c.phy.get_info();
        ASSERT_EQ(info.size(), 1u);
        // The key is the PHY's index, the same 0 that flash and get_version take.
        ASSERT_EQ(info.count(0), 1u);
        // Also the limit that flash holds an image against, so a changed size here moves the
        // refusal as well.
        EXPECT_EQ(info.at(0).size, c.size);
        EXPECT_EQ(info.at(0).name, c.name);
        // Both calls return the same object, so a caller can keep the reference while the updater
        // lives.
        EXPECT_EQ(&c.phy.get_info(), &info);
        EXPECT_TRUE(c.phy.ok());
        EXPECT_FALSE(c.phy.version_mismatch());
        EXPECT_TRUE(c.phy.display_main());
    }
}

} // namespace
