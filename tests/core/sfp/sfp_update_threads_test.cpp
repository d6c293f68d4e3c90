// An MCU update of one slot while the other slot's settings are written and
// device scans run, with the bridge's shipped read limit and the update's
// shipped poll limits: the slot lock keeps every chunk on its own module, and
// no scan touches the module while it sits in its bootloader.
#include "core/device/components/settings.h"
#include "core/device/components/software_updater.h"
#include "core/sfp/sfp_devices.h"
#include "sim/memory_package.h"
#include "tests/core/sfp/carrier_fixture.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using type = qor::core::device_component::type;

using UpdateThreads = CarrierFixture;

TEST_F(UpdateThreads, AnUpdateKeepsItsSlotWhileTheOtherSlotAndScansUseTheCarrier) {
    // A scan that assembled the module in its bootloader would wait the full
    // read limit on each settings read, holding the slot.
    qor::core::ft260_handle::set_read_timeout(qor::core::ft260_handle::default_read_timeout);
    sfp_update_timing shipped;
    shipped.entry_delay = shipped.init_delay = shipped.erase_delay = shipped.app_start =
        std::chrono::milliseconds(0);
    sfp_updater::set_timing(shipped);

    auto crag = OurModule("SFP-CRAG-A1", "SLOT-ONE");
    crag.mcu.modelled = true;
    crag.mcu.versionAfterFlash = std::array<uint8_t, 2>{3, 4};
    // Writing sent data keeps the module busy for a few status reads.
    crag.mcu.bootloaderStatus[0x18] = {0x28, 0x28, 0x28, 0x20};
    sim->setModule(1, crag);
    auto dune = OurModule("SFP-DUNE-C1", "SLOT-TWO");
    sim->setModule(2, dune);
    LevelledEvents events;
    auto devices = qor::core::find_qksfp_devices(&events.em);
    ASSERT_EQ(devices.size(), 2u);

    std::vector<uint8_t> image(4096);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i % 251);
    Package package;
    package.images["sfp_module_crag_kxf"] = qorzen::sim::KXFImage(52, 124, {{0, image}}, 3, 4);

    std::atomic<bool> updating{true};
    std::atomic<int> scans{0};
    std::vector<std::string> scanned; // by the scanner thread alone
    // The transactions from the first chunk to the switch to the
    // application: the module is in its bootloader throughout.
    size_t flashingFrom = 0, flashingTo = 0;
    bool flashed = false;
    std::thread update([&] {
        auto* updater =
            static_cast<qor::core::software_updater*>(devices[0]->get(type::software_updater));
        flashed = updater->flash(package, [&](qorzen::OpenStatusType, const std::string& text,
                                              std::optional<double> fraction) {
            if (text == "Flashing firmware..." && fraction == 0.0) {
                flashingFrom = sim->transactions().size();
                // Two more scans: one of them runs whole while the module is
                // in its bootloader.
                const int seen = scans.load();
                while (scans.load() < seen + 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (text == "Switching to application..." && !fraction) {
                flashingTo = sim->transactions().size();
            }
        });
        updating = false;
    });
    std::atomic<int> writes{0}, failedWrites{0};
    std::thread settings([&] {
        auto* block = static_cast<qor::core::settings*>(devices[1]->get(type::settings));
        do {
            if (!block->apply(false))
                ++failedWrites;
            ++writes;
        } while (updating.load());
    });
    std::thread scanner([&] {
        do {
            for (const auto& device : qor::core::find_qksfp_devices(nullptr))
                scanned.push_back(device->describe());
            ++scans;
        } while (updating.load());
    });
    update.join();
    settings.join();
    scanner.join();
    EXPECT_TRUE(flashed) << testing::PrintToString(events.lines);
    EXPECT_GT(writes.load(), 0);
    EXPECT_EQ(failedWrites.load(), 0);
    EXPECT_GE(scans.load(), 2);
    // Scans left the updating module out and still listed the other one.
    EXPECT_NE(std::find(scanned.begin(), scanned.end(), "SFP-DUNE SLOT-TWO [1]"), scanned.end());

    const auto transactions = sim->transactions();
    ASSERT_LT(flashingFrom, flashingTo);
    ASSERT_LE(flashingTo, transactions.size());
    for (size_t i = flashingFrom; i < flashingTo; ++i) {
        const auto& t = transactions[i];
        // The expander and the switch sit before the switch, the bootloader
        // is the update's.
        const bool allowed = t.address == 0x57 || t.address == 0x70 || t.address == 0x20;
        EXPECT_TRUE(t.slot != 1 || allowed)
            << "transaction " << i << " at 0x" << std::hex << int(t.address)
            << " reached the module in its bootloader";
    }
    std::vector<uint8_t> received;
    for (const auto& t : transactions) {
        if (t.read || t.address != 0x57 || t.bytes.empty() || t.bytes[0] != 0x14)
            continue;
        EXPECT_EQ(t.slot, 1) << "a chunk reached slot " << int(t.slot);
        received.insert(received.end(), t.bytes.begin() + 1, t.bytes.end());
    }
    EXPECT_EQ(received, image);
    const auto mcu = sim->module(1).mcu;
    EXPECT_EQ(mcu.chunks.size(), 32u);
    EXPECT_EQ(mcu.flashPoints, (std::vector<size_t>{2048, 4096}));
    EXPECT_TRUE(sim->module(2).mcu.chunks.empty());
}

} // namespace
