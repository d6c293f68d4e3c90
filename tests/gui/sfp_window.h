#pragma once

// The main window over a simulated QK-SFP carrier: discovery finds the
// carrier's modules as the program does, with short waits through the seams.
#include "core/sfp/ft260_handle.h"
#include "core/sfp/qksfp_handle.h"
#include "core/sfp/sfp_devices.h"
#include "sim/sfp_module.h"
#include "sim/simulated_ft260.h"
#include "sim/system_tree.h"
#include "tests/gui/window_fixture.h"

#include <chrono>
#include <optional>
#include <thread>

namespace sfp {

// The carrier starts empty: a test puts its modules in before it refreshes.
class carrier_window : public fake::window_test {
protected:
    static void fast_sleep(std::chrono::milliseconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    void SetUp() override {
        window_test::SetUp();
        qor::core::ft260_handle::set_read_timeout(std::chrono::milliseconds(20));
        qksfp_handle::set_led_sleep(&fast_sleep);
        sim.emplace(tree);
        qor::pd::main_window::set_discovery([this](qor::core::event_manager*, qor::core::fw_bin*) {
            return qor::core::find_qksfp_devices(&events);
        });
    }
    void TearDown() override {
        window_test::TearDown();
        // The carriers go before the bridge they talk to.
        tree.remove("/sys/bus/usb/devices");
        libtorvex_found_device** found = nullptr;
        std::size_t count = 0;
        qksfp_handle::refresh_carriers(found, count);
        sim.reset();
        qksfp_handle::set_led_sleep(nullptr);
        qor::core::ft260_handle::set_read_timeout(qor::core::ft260_handle::default_read_timeout);
    }
    void connect(QString const& text) {
        window->get_device_selector()->setCurrentText(text);
        window->connect_device(text);
        finish_connect();
    }

    qorzen::sim::SystemTree tree;
    std::optional<SimulatedFt260> sim;
};

} // namespace sfp
