// SFP modules in a simulated QK-SFP carrier as the window meets them: listed
// by discovery, connected, shown on the information page, their settings
// read from and written to the module.
#include "core/device/components/settings.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/device/info_page.h"
#include "tests/gui/sfp_window.h"

#include <QFormLayout>
#include <QGroupBox>

namespace {

class sfp_window : public sfp::carrier_window {
protected:
    void SetUp() override {
        carrier_window::SetUp();
        // The simulator counts its slots from 1, while the selector shows them from 0: slot 1 is
        // listed as [0]. The base set-up has to run before sim is used.
        sim->setModule(1, sfp::module_of("SFP-BRISK-B1", "BRISK001"));
        sim->setModule(2, sfp::module_of("SFP-TARN-A2", "TARN0002"));
    }
};

TEST_F(sfp_window, modules_are_listed_connected_shown_read_and_written) {
    window->refresh_devices();
    EXPECT_EQ(selector_items(),
              (QStringList{"SFP-BRISK BRISK001 [0]", "SFP-TARN-A2 TARN0002 [1]"}));

    QString const brisk = "SFP-BRISK BRISK001 [0]";
    connect(brisk);
    auto* device = window->get_device(brisk);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->is_open());
    // Connecting has to leave the carrier on the slot of the chosen module.
    EXPECT_EQ(sim->selectedSlot(), 1);

    auto* view = qor::pd::view_of(device);
    ASSERT_NE(view, nullptr);
    auto* page = view->get_info_page();
    ASSERT_NE(page, nullptr);
    std::map<QString, QString> shown;
    for (auto const& [title, box] : page->get_info_boxes()) {
        if (title != "Hardware")
            continue;
        auto* form = box.layout;
        for (int r = 0; r < form->rowCount(); ++r) {
            auto* label = form->itemAt(r, QFormLayout::LabelRole);
            auto* field = form->itemAt(r, QFormLayout::FieldRole);
            // A row whose widget spans both columns has no separate label item, so itemAt can
            // return null.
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
    // module is a copy, so the changed reply takes effect only when setModule puts it back. The
    // window is not told, and the new values can reach it only by a read.
    module.appReplies[0x02] = {1, 1, 1, 0, 1, 0};
    sim->setModule(1, module);
    view->read_settings();
    view->wait_for_operations();
    // Delivers what the finished operation queued for this thread before the tree is looked at.
    QCoreApplication::processEvents();
    auto* settings =
        static_cast<qor::core::settings*>(device->get(qor::core::device_component::type::settings));
    ASSERT_NE(settings->get(), nullptr);
    // A reference into the component's own tree: the assignments further down change what
    // write_settings sends.
    auto& phy = settings->get()->get("phy");
    EXPECT_EQ(phy.get("link_speed").get_string(), "100Mbps");
    EXPECT_EQ(phy.get("op_mode").get_string(), "Legacy");

    // A write reaches the module's PHY block.
    phy.get("link_speed") = "1Gbps";
    phy.get("auto_neg") = true;
    view->write_settings();
    view->wait_for_operations();
    QCoreApplication::processEvents();
    EXPECT_EQ(sim->module(1).appReplies[0x02], (std::vector<std::uint8_t>{2, 1, 1, 1, 1, 0}));
    // The modules must still differ, which shows that the write did not go to both slots alike.
    EXPECT_FALSE(sim->module(2).appReplies[0x02] == sim->module(1).appReplies[0x02]);
}

} // namespace
