// SFP modules in a simulated QK-SFP carrier as the window meets them: listed
// by discovery, connected, shown on the information page, their settings
// read from and written to the module.
#include "core/device/components/settings.h"
#include "core/sfp/ft260_handle.h"
#include "core/sfp/qksfp_handle.h"
#include "core/sfp/sfp_devices.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/device/info_page.h"
#include "support/simulated_ft260.h"
#include "support/system_tree.h"
#include "window_fixture.h"

#include <QFormLayout>
#include <QGroupBox>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace {

using qorzen::sim::SimulatedFt260;

// Builds the module image a slot serves. Each text goes into a 16-byte field of the A0 page that
// is blanked first, so a short one ends in spaces rather than zeros. The copy takes the text's own
// length, so a text must not exceed 16 characters or it runs into the bytes after its field.
SimulatedFt260::Module module_of(std::string const& part, std::string const& serial) {
    SimulatedFt260::Module module;
    auto put = [&](std::size_t at, std::string const& text) {
        std::memset(module.a0.data() + at, ' ', 16);
        std::memcpy(module.a0.data() + at, text.data(), text.size());
    };
    put(20, "QOR");
    put(40, part);
    put(68, serial);
    std::memcpy(module.a0.data() + 84, "250607", 6);
    // A four-byte field, padded by hand; the page is expected to show it as "B2", without the
    // blanks.
    std::memcpy(module.a0.data() + 56, "B2  ", 4);
    // 1Gbps, Slave, IEEE, auto-negotiated, enabled, Auto.
    module.appReplies[0x02] = {2, 2, 0, 1, 1, 0};
    return module;
}

class sfp_window : public fake::window_test {
protected:
    // Ignores the time asked for and waits 50 microseconds, so LED waits cost next to nothing.
    // Static, so that its address can be handed over as a plain function pointer.
    static void fast_sleep(std::chrono::milliseconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // The read timeout and the LED sleep are set through static functions and outlast the test, so
    // TearDown puts both back.
    void SetUp() override {
        window_test::SetUp();
        qor::core::ft260_handle::set_read_timeout(std::chrono::milliseconds(20));
        qksfp_handle::set_led_sleep(&fast_sleep);
        sim.emplace(tree);
        sim->setModule(1, module_of("SFP-BRISK-B1", "BRISK001"));
        sim->setModule(2, module_of("SFP-TARN-A2", "TARN0002"));
        // Discovery ignores the window's arguments and reports to the fixture's own event manager.
        qor::pd::main_window::set_discovery([this](qor::core::event_manager*, qor::core::fw_bin*) {
            return qor::core::find_qksfp_devices(&events);
        });
    }
    void TearDown() override {
        window_test::TearDown();
        // The carriers go before the bridge they talk to.
        tree.remove("/sys/bus/usb/devices");
        // With the bus directory already removed, this refresh finds no bridge and lets the
        // carriers go while the simulated one still exists.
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
    // Built on the tree in SetUp and reset in TearDown, so it never outlives the tree.
    std::optional<SimulatedFt260> sim;
};

TEST_F(sfp_window, modules_are_listed_connected_shown_read_and_written) {
    window->refresh_devices();
    // The bracketed index counts from 0 while slots count from 1: slot 1 is listed as [0].
    EXPECT_EQ(selector_items(),
              (QStringList{"SFP-BRISK BRISK001 [0]", "SFP-TARN-A2 TARN0002 [1]"}));

    QString const brisk = "SFP-BRISK BRISK001 [0]";
    connect(brisk);
    auto* device = window->get_device(brisk);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->is_open());
    EXPECT_EQ(sim->selectedSlot(), 1);

    auto* view = qor::pd::view_of(device);
    ASSERT_NE(view, nullptr);
    auto* page = view->get_info_page();
    ASSERT_NE(page, nullptr);
    // A label missing from the page reads back as an empty string, so its check below fails
    // without a crash.
    std::map<QString, QString> shown;
    for (auto const& [title, box] : page->get_info_boxes()) {
        if (title != "Hardware")
            continue;
        auto* form = box.layout;
        for (int r = 0; r < form->rowCount(); ++r) {
            auto* label = form->itemAt(r, QFormLayout::LabelRole);
            auto* field = form->itemAt(r, QFormLayout::FieldRole);
            if (label && field)
                shown[qobject_cast<QLabel*>(label->widget())->text()] =
                    qobject_cast<QLabel*>(field->widget())->text();
        }
    }
    EXPECT_EQ(shown["Serial Number:"], "BRISK001");
    EXPECT_EQ(shown["Part Number:"], "SFP-BRISK-B1");
    EXPECT_EQ(shown["Vendor:"], "QOR");
    EXPECT_EQ(shown["Hardware Revision:"], "B2");
    EXPECT_EQ(shown["Manufacture Date:"], "2025-06-07");

    // A read brings what the module now holds.
    auto module = sim->module(1);
    module.appReplies[0x02] = {1, 1, 1, 0, 1, 0};
    // The module was taken as a copy, so the changed reply counts only once it is put back.
    sim->setModule(1, module);
    view->read_settings();
    view->wait_for_operations();
    QCoreApplication::processEvents();
    auto* settings =
        static_cast<qor::core::settings*>(device->get(qor::core::device_component::type::settings));
    ASSERT_NE(settings->get(), nullptr);
    // A reference into the settings tree: the assignments below change what write_settings sends.
    auto& phy = settings->get()->get("phy");
    EXPECT_EQ(phy.get("link_speed").get_string(), "100Mbps");
    EXPECT_EQ(phy.get("op_mode").get_string(), "Legacy");

    // A write reaches the module's PHY block.
    phy.get("link_speed") = "1Gbps";
    phy.get("auto_neg") = true;
    view->write_settings();
    view->wait_for_operations();
    QCoreApplication::processEvents();
    // From {1, 1, 1, 0, 1, 0}, the speed turns byte 0 into 2 and auto_neg turns byte 3 into 1; the
    // other bytes stay as read.
    EXPECT_EQ(sim->module(1).appReplies[0x02], (std::vector<std::uint8_t>{2, 1, 1, 1, 1, 0}));
    EXPECT_FALSE(sim->module(2).appReplies[0x02] == sim->module(1).appReplies[0x02]);
}

} // namespace
