// A VEL-wBMS gateway found and opened the program's default way, through
// the stand-in daemon, and driven by the gateway operations over its stream.
#include "core/device/device.h"
#include "core/event_manager.h"
#include "gui/wbms/velwbms_settings.h"
#include "qorzen/device/device.h"
#include "qorzen/models/model_factory.h"
#include "sim/simd/served_settings.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_device.h"
#include "sim/simulated_wil_gateway.h"
#include "sim/temp_dir.h"
#include "tests/gui/qt_app.h"
#include "tests/support/simd/private_network.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using qor::core::wil_client;
using qor::core::wil_instance;
using qor::pd::velwbms_settings;

TEST(served_wbms_gateway, operations_reach_the_gateway_behind_the_daemon) {
    ensure_qt_app();
    // Declared first and so destroyed last: HOME names this directory while the daemon and the
    // device are in use.
    qor::testing::temp_dir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("VAVEZIVIR_USE_TETHERD");
    auto timing = wil_client::timing{};
    timing.settle = 1ms;
    // Every request is answered: a long wait costs nothing, and the replies
    // come through the daemon on a loaded machine.
    timing.reply = 5s;
    wil_client::set_timing(timing);

    auto const* rule = qorzen::ModelFactory::FindRuleFor("VELwBMS");
    ASSERT_NE(rule, nullptr);
    std::string const serial = qorzen::ModelFactory::ExampleSerial(*rule);
    auto sim = std::make_shared<qorzen::sim::SimulatedDevice>();
    sim->configure([&](qorzen::sim::DeviceState& state) {
        state.serial = qorzen::Device::SerialStringToNum(serial);
        state.settingsBlock = qorzen::sim::SettingsBlock("VELwBMS");
    });
    qorzen::sim::BehaveAsAttached(*sim);
    qorzen::sim::SimulatedWilGateway gateway(*sim);
    // Marks the first byte of port 0's record, so that the check of mac[0] below shows the reply
    // came from this gateway.
    gateway.configure([](qorzen::sim::WilGatewayState& s) { s.ports[0].record[0] = 0x64; });
    qorzen::sim::StandInDaemon daemon;
    daemon.addDevice(qorzen::sim::Serve(sim, serial));
    ASSERT_TRUE(daemon.start());

    qor::core::event_manager events;
    std::vector<std::string> errors;
    events.add_event_callback([&](std::string text, qor::core::event_level level) {
        if (level == qor::core::event_level::error)
            errors.push_back(std::move(text));
    });
    {
        // The found devices live in this inner scope, so they are destroyed before the daemon that
        // serves them is stopped.
        auto found = qor::core::device::find_all(&events, nullptr);
        ASSERT_EQ(found.size(), 1u);
        auto& device = found.front();
        ASSERT_EQ(static_cast<int>(device->get_type()), 27);
        ASSERT_TRUE(device->open([](auto, auto const&, auto) {}, 0));
        {
            // The page works through a raw pointer to the device, so its own scope ends before the
            // device is closed.
            velwbms_settings page(device.get());
            qor::core::node_list const nodes = {{1, 2, 3, 4, 5, 6, 7, 8},
                                                {9, 10, 11, 12, 13, 14, 15, 16}};
            EXPECT_TRUE(page.client().update_acl(0, wil_instance::first, nodes));
            // Reading the list back shows that both 8-byte nodes and their order survived the
            // write.
            EXPECT_EQ(page.client().refresh_acl(0, wil_instance::first), nodes);
            auto const record = page.client().query_wil_manager_info(0);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->mac[0], 0x64);
            auto library = page.library_device();
            ASSERT_TRUE(library);
            EXPECT_TRUE(wil_client(library, &events).set_key(1, {0xAB}));
            // A second client asks for the key, so the answer does not rest on members of the one
            // that set it.
            EXPECT_TRUE(wil_client(library, &events).check_key(1));
            EXPECT_FALSE(page.is_wbms_network_mode_changed());
        }
        device->close();
    }
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    daemon.stop();
    wil_client::set_timing({});
}

} // namespace
