#pragma once

// A QK-SFP carrier behind a simulated FT260, found and set up through the
// carrier map as a device refresh does; short waits through the seams.

#include "core/sfp/ft260_handle.h"
#include "core/sfp/qksfp_handle.h"
#include "support/simulated_ft260.h"
#include "support/system_tree.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
    return module;
}

class CarrierFixture : public testing::Test {
protected:
    static void FastSleep(std::chrono::milliseconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    void SetUp() override {
        qor::core::ft260_handle::set_read_timeout(std::chrono::milliseconds(20));
        qksfp_handle::set_led_sleep(&FastSleep);
    }
    void TearDown() override {
        dropAll();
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
    std::shared_ptr<qksfp_handle> carrier(const std::string& serial = "QK0001") const {
        const auto& map = qksfp_handle::carriers();
        const auto found = map.find(serial);
        return found == map.end() ? nullptr : found->second;
    }

    SystemTree tree;
    std::optional<SimulatedFt260> sim{std::in_place, tree};
};

} // namespace
