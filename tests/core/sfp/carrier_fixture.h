#pragma once

// A QK-SFP carrier behind a simulated FT260, found and set up through the
// carrier map as a device refresh does; short waits through the seams.

#include "core/event_manager.h"
#include "core/firmware/fw_repo.h"
#include "core/sfp/ft260_handle.h"
#include "core/sfp/qksfp_handle.h"
#include "core/sfp/sfp_updater.h"
#include "sim/simulated_ft260.h"
#include "sim/system_tree.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qorzen::sim::SimulatedFt260;
using qorzen::sim::SystemTree;

// A field of an A0h table: the text, padded with spaces.
template <size_t N>
void PutText(std::array<uint8_t, 256>& table, size_t at, const std::string& text) {
    std::memset(table.data() + at, ' ', N);
    std::memcpy(table.data() + at, text.data(), std::min(text.size(), N));
}

[[maybe_unused]] SimulatedFt260::Module
OurModule(const std::string& part, const std::string& serial, const std::string& vendor = "QOR") {
    SimulatedFt260::Module module;
    PutText<16>(module.a0, 20, vendor);
    PutText<16>(module.a0, 40, part);
    PutText<16>(module.a0, 68, serial);
    // Auto Negotiate, Auto, IEEE, auto-negotiated, enabled, Auto.
    module.appReplies[0x02] = {0, 3, 0, 1, 1, 0};
    return module;
}

// A firmware package held in memory.
class Package : public qor::core::fw_repo {
public:
    std::map<std::string, std::vector<uint8_t>> images;
    qor::core::fw_version version{};

    bool get_fw(const std::string& name, std::vector<uint8_t>& image) const override {
        const auto found = images.find(name);
        if (found == images.end())
            return false;
        image = found->second;
        return true;
    }
    bool get_chip_version(const std::string&, qor::core::fw_version&) const override {
        return false;
    }
    const qor::core::fw_version& get_version() const override { return version; }
};

// Every event raised, as "E text", "W text" or "I text" by level.
struct LevelledEvents {
    LevelledEvents() {
        em.add_event_callback([this](std::string text, qor::core::event_level level) {
            const char* tag = level == qor::core::event_level::error     ? "E "
                              : level == qor::core::event_level::warning ? "W "
                                                                         : "I ";
            lines.push_back(tag + text);
        });
    }
    qor::core::event_manager em;
    std::vector<std::string> lines; // appended under the manager's mutex
};

// An update's waits, short enough for tests: no settling sleeps, and a poll
// that never sees its bits gives up after a fraction of a second.
[[maybe_unused]] sfp_update_timing FastUpdates() {
    sfp_update_timing fast;
    fast.entry_delay = fast.init_delay = fast.erase_delay = fast.app_start =
        std::chrono::milliseconds(0);
    fast.entry_timeout = fast.init_timeout = fast.erase_timeout = fast.flash_timeout =
        std::chrono::milliseconds(300);
    return fast;
}

class CarrierFixture : public testing::Test {
protected:
    static void FastSleep(std::chrono::milliseconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    void SetUp() override {
        qor::core::ft260_handle::set_read_timeout(std::chrono::milliseconds(20));
        qksfp_handle::set_led_sleep(&FastSleep);
        sfp_updater::set_timing(FastUpdates());
    }
    void TearDown() override {
        dropAll();
        sfp_updater::set_timing({});
        qksfp_handle::set_led_sleep(nullptr);
        qor::core::ft260_handle::set_read_timeout(qor::core::ft260_handle::default_read_timeout);
    }

    // A refresh, the found list freed as the scan frees it.
    bool refresh() {
        libtorvex_found_device** found = nullptr;
        size_t count = 0;
        const bool searched = qksfp_handle::refresh_carriers(found, count);
        EXPECT_TRUE(qor::core::ft260_handle::free_found(found));
        return searched;
    }
    // A search that fails empties the map.
    void dropAll() {
        tree.remove("/sys/bus/usb/devices");
        refresh();
        tree.folder("/sys/bus/usb/devices");
    }
    // Another carrier in place of the present one, once every carrier is
    // dropped (the LED thread must not outlive the bridge it talks to).
    SimulatedFt260& replug(const std::string& serial) {
        dropAll();
        sim.reset();
        return sim.emplace(tree, serial);
    }
    // A carrier of its own, not set up: no LED thread adds traffic, so the
    // transfers a case fails are its own. Handles keep it weakly.
    std::shared_ptr<qor::core::i2c_comm> bareCarrier() {
        libtorvex_found_device** found = nullptr;
        size_t count = 0;
        EXPECT_TRUE(qor::core::ft260_handle::find_all(0x093C, 0x1300, &found, &count, nullptr));
        EXPECT_EQ(count, 1u);
        std::shared_ptr<qor::core::i2c_comm> made;
        if (count == 1)
            made = std::make_shared<qksfp_handle>(found[0]);
        EXPECT_TRUE(qor::core::ft260_handle::free_found(found));
        return made;
    }
    std::shared_ptr<qksfp_handle> carrier(const std::string& serial = "QK0001") const {
        const auto& map = qksfp_handle::carriers();
        const auto found = map.find(serial);
        return found == map.end() ? nullptr : found->second;
    }

    SystemTree tree;
    std::optional<SimulatedFt260> sim{std::in_place, tree};
};

} // namespace
