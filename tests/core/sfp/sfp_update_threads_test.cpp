// An MCU update of one slot while the other slot's settings are written and
// device scans run: the slot lock keeps every chunk on its own module.
#include "carrier_fixture.h"
#include "core/device/components/settings.h"
#include "core/device/components/software_updater.h"
#include "core/sfp/sfp_devices.h"
#include "support/memory_package.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using type = qor::core::device_component::type;

using UpdateThreads = CarrierFixture;

TEST_F(UpdateThreads, AnUpdateKeepsItsSlotWhileTheOtherSlotAndScansUseTheCarrier) {
    auto crag = OurModule("SFP-CRAG-A1", "SLOT-ONE");
    crag.mcu.modelled = true;
    crag.mcu.versionAfterFlash = std::array<uint8_t, 2>{3, 4};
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
    bool flashed = false;
    std::thread update([&] {
        auto* updater =
            static_cast<qor::core::software_updater*>(devices[0]->get(type::software_updater));
        flashed = updater->flash(package, nullptr);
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
    std::atomic<int> scans{0};
    std::thread scanner([&] {
        do {
            qor::core::find_qksfp_devices(nullptr);
            ++scans;
        } while (updating.load());
    });
    update.join();
    settings.join();
    scanner.join();
    EXPECT_TRUE(flashed) << (events.lines.empty() ? "" : events.lines.front());
    EXPECT_GT(writes.load(), 0);
    EXPECT_EQ(failedWrites.load(), 0);
    EXPECT_GT(scans.load(), 0);

    std::vector<uint8_t> received;
    for (const auto& t : sim->transactions()) {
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
