// The module table and its device-info rows, and the scan that makes a
// device with its components of every supported module in every carrier.
#include "core/device/components/settings.h"
#include "core/sfp/sfp_devices.h"
#include "core/sfp/sfp_info.h"
#include "tests/core/sfp/carrier_fixture.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using qor::core::find_sfp_device_info;
using qor::core::find_sfp_info;

TEST(SfpModuleTable, RowsAreFoundByPartNumberOnly) {
    struct Row {
        // The key of both lookups. The generic name is none, except for SFP-TARN-A2, where the two
        // are equal.
        const char* part;
        const char* generic;
        uint32_t type;
        const char* image;
        // True for the same two models, SFP-CRAG-A1 and SFP-ESK, that the scan test below expects
        // to have component kind 8.
        bool multiGigabit;
        uint32_t profile;
    };
    const Row rows[] = {
        {"SFP-TARN-A2", "SFP-TARN-A2", 28, "sfp_tarn_a2_mchip_kxf", false, sfp_info::t1_profile},
        {"SFP-BRISK-B1", "SFP-BRISK", 29, "sfp_brisk_b2_mchip_kxf", false, sfp_info::t1_profile},
        {"SFP-CRAG-A1", "SFP-CRAG", 30, "sfp_module_crag_kxf", true, sfp_info::t1_profile},
        {"SFP-DUNE-C1", "SFP-DUNE", 31, "sfp_module_dune_kxf", false, sfp_info::t1s_profile},
        {"SFP-ESK", "SFP-ESKER", 32, "sfp_module_esker_kxf", true, sfp_info::t1_profile},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.part);
        const sfp_info* info = find_sfp_info(row.part);
        // Both lookups take the same key and must agree: the type is checked in each result
        // against the same number.
        const auto* device = find_sfp_device_info(row.part);
        ASSERT_NE(info, nullptr);
        ASSERT_NE(device, nullptr);
        EXPECT_STREQ(info->image_name, row.image);
        EXPECT_STREQ(info->chip_vendor, "MCHIP");
        EXPECT_EQ(info->multi_gigabit, row.multiGigabit);
        EXPECT_EQ(info->device_type, row.type);
        EXPECT_EQ(info->settings_profile, row.profile);
        EXPECT_EQ(static_cast<uint32_t>(device->type), row.type);
        EXPECT_STREQ(device->fw_dist_id, "sfp");
        EXPECT_STREQ(device->generic_name, row.generic);
    }
    // Two generic names, a change of case, a trailing space and an empty string all miss. The
    // lookup compares exactly and does no trimming, so a padded field has to lose its spaces
    // beforehand.
    for (const char* other : {"SFP-BRISK", "SFP-ESKER", "sfp-esk", "SFP-ESK ", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(find_sfp_info(other), nullptr);
        EXPECT_EQ(find_sfp_device_info(other), nullptr);
    }
    // A new model has to be added to this count, to the rows above, and to the count and the type
    // set in the next test.
    EXPECT_EQ(qor::core::all_sfp_info.size(), 5u);
}

TEST(SfpModuleTable, SupportedDevicesAreFilledOnceAlsoWhenFirstCallsRace) {
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<const std::vector<qor::core::device_info*>*> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &qor::core::get_supported_sfp_devices(); });
    // All threads must have finished before seen is read; the join also makes their writes visible
    // here.
    for (auto& t : threads)
        t.join();
    const auto& rows = qor::core::get_supported_sfp_devices();
    // Compares addresses, not contents: every caller must get the one shared list.
    for (const auto* s : seen)
        EXPECT_EQ(s, &rows);
    ASSERT_EQ(rows.size(), 5u);
    std::set<uint32_t> types;
    for (const auto* row : rows)
        types.insert(static_cast<uint32_t>(row->type));
    // Five rows with five different types leave no room for a duplicate; a list filled twice would
    // have ten rows.
    EXPECT_EQ(types, (std::set<uint32_t>{28, 29, 30, 31, 32}));
    EXPECT_EQ(qor::core::get_supported_sfp_devices(), rows);
}

using Lines = std::vector<std::string>;
using type = qor::core::device_component::type;

class SfpScan : public CarrierFixture {
protected:
    // Puts a device into one line of text, type and id in brackets: a SFP-CRAG-A1 in slot 1 gives
    // "SFP-CRAG CRAG0001 [0] (30, CRAG0001)".
    Lines descriptions(const std::vector<std::unique_ptr<qor::core::device>>& devices) {
        Lines out;
        for (const auto& d : devices)
            out.push_back(d->describe() + " (" + std::to_string(uint32_t(d->get_type())) + ", " +
                          d->get_id() + ")");
        return out;
    }
    LevelledEvents events;
};

TEST_F(SfpScan, CarriersInSerialOrderSlotOneFirst) {
    sim->setModule(1, OurModule("SFP-CRAG-A1", "CRAG0001"));
    sim->setModule(2, OurModule("SFP-BRISK-B1", "BRISK002"));
    {
        // Created after the fixture's carrier, yet its module must be listed first, so the order
        // cannot come from creation. At the end of the block devices is destroyed before this
        // carrier, being declared later.
        SimulatedFt260 earlier(tree, "QK0000", 8, "1-2");
        earlier.setModule(2, OurModule("SFP-ESK", "ESK00003"));
        const auto devices = qor::core::find_qksfp_devices(&events.em);
        // The number in square brackets is the slot counted from 0, so the module in slot 2 of the
        // added carrier shows [1].
        EXPECT_EQ(descriptions(devices), (Lines{"SFP-ESKER ESK00003 [1] (32, ESK00003)",
                                                "SFP-CRAG CRAG0001 [0] (30, CRAG0001)",
                                                "SFP-BRISK BRISK002 [1] (29, BRISK002)"}));
        dropAll();
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(events.lines.empty()) << events.lines.front();
}

TEST_F(SfpScan, EachModelGetsItsComponentsAndItsBlock) {
    struct Model {
        const char* part;
        uint32_t type;
        // The size expected of the settings block: 22 for SFP-DUNE-C1, the one model with the t1s
        // profile, and 6 for the t1 models.
        uint32_t block;
        bool phyUpdater;
    };
    const Model models[] = {{"SFP-TARN-A2", 28, 6, false},
                            {"SFP-BRISK-B1", 29, 6, false},
                            {"SFP-CRAG-A1", 30, 6, true},
                            {"SFP-DUNE-C1", 31, 22, false},
                            {"SFP-ESK", 32, 6, true}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.part);
        // Each pass replaces the module in slot 2, and the single device found below must be that
        // one.
        sim->setModule(2, OurModule(m.part, "SER"));
        const auto devices = qor::core::sfp_find_qksfp_devices(&events.em);
        ASSERT_EQ(devices.size(), 1u);
        const auto& d = *devices[0];
        EXPECT_EQ(uint32_t(d.get_type()), m.type);
        std::set<int> kinds;
        // The key a component is stored under must match the type it reports itself.
        for (const auto& [kind, component] : d.get_components()) {
            kinds.insert(int(kind));
            EXPECT_EQ(component->get_type(), kind);
        }
        // Kinds are compared as plain numbers, so renumbering the enum fails here as well as a
        // missing or an extra component.
        std::set<int> expected{0, 1, 2, 3, 10, 11};
        if (m.phyUpdater)
            expected.insert(8);
        EXPECT_EQ(kinds, expected);
        const auto* settings = static_cast<const qor::core::settings*>(d.get(type::settings));
        EXPECT_EQ(settings->get_serial_size(), m.block);
        EXPECT_TRUE(settings->ok());
        EXPECT_FALSE(d.is_open());
    }
}

TEST_F(SfpScan, ModulesThatAreNoDevice) {
    // One module fails by its part number, a generic name, and the other by its maker; neither is
    // an error, so no event is expected.
    sim->setModule(1, OurModule("SFP-BRISK", "GENERIC1"));
    sim->setModule(2, OurModule("SFP-CRAG-A1", "OTHER002", "ACME"));
    EXPECT_TRUE(qor::core::find_qksfp_devices(&events.em).empty());
    sim->setPresent(1, false);
    sim->setPresent(2, false);
    EXPECT_TRUE(qor::core::find_qksfp_devices(&events.em).empty());
    // Covers the two scans above, with unsuitable modules and with empty slots.
    EXPECT_TRUE(events.lines.empty());
    // No carrier at all.
    dropAll();
    tree.remove("/sys/bus/usb/devices");
    EXPECT_TRUE(qor::core::find_qksfp_devices(&events.em).empty());
    // Puts back the folder removed for the scan without carriers.
    tree.folder("/sys/bus/usb/devices");
}

TEST_F(SfpScan, ASlotThatCannotBeSelectedIsSkipped) {
    sim->setModule(1, OurModule("SFP-TARN-A2", "TARN0001"));
    sim->setModule(2, OurModule("SFP-DUNE-C1", "DUNE0002"));
    // Slot 2 holds a supported module, so its absence from the result comes from the refused
    // selection alone, and slot 1 must still be found.
    sim->refuseSlot(2);
    const auto devices = qor::core::find_qksfp_devices(&events.em);
    EXPECT_EQ(descriptions(devices), (Lines{"SFP-TARN-A2 TARN0001 [0] (28, TARN0001)"}));
    EXPECT_EQ(events.lines, (Lines{"E Could not update QK-SFP slot"}));
    // 0 matches neither slot, which ends the refusal.
    sim->refuseSlot(0);
}

} // namespace
