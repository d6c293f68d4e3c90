// An SFP-DUNE in a simulated carrier, connected in the main window: edits
// on its two pages written from the device view reach the module as its two
// settings commands, and the pages show what the module sends back.
#include "core/device/components/settings.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/viewer/page_viewer.h"
#include "tests/gui/sfp_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

class sfp_device_view : public sfp::carrier_window {
protected:
    void SetUp() override {
        carrier_window::SetUp();
        auto dune = sfp::module_of("SFP-DUNE-C1", "DUNE0001");
        // 100Mbps, Master, IEEE, auto-negotiated, enabled, Auto.
        dune.appReplies[0x02] = {1, 1, 0, 1, 1, 0};
        dune.appReplies[0x1C] = {8, 2, 4, 7, 32, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0};
        sim->setModule(1, dune);
        sim->setModule(2, sfp::module_of("SFP-CRAG-A1", "CRAG0001"));
    }
    void wait_for(qor::pd::device_view* view) {
        QDeadlineTimer deadline(30000);
        while (view->operation_running() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(view->operation_running());
        QCoreApplication::processEvents();
    }
    // The settings commands written to the module since `from`, with their
    // data.
    std::vector<bytes> settings_writes(std::size_t from) const {
        std::vector<bytes> out;
        auto const all = sim->transactions();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].address == 0x1C && !all[i].read && all[i].bytes.size() > 1)
                out.push_back(all[i].bytes);
        return out;
    }
};

TEST_F(sfp_device_view, edits_written_reach_the_module_and_the_read_back_is_shown) {
    window->refresh_devices();
    QString const description = "SFP-DUNE DUNE0001 [0]";
    connect(description);
    auto* device = window->get_device(description);
    ASSERT_NE(device, nullptr);
    auto* view = qor::pd::view_of(device);
    ASSERT_NE(view, nullptr);
    auto* root = view->get_settings_page();
    ASSERT_NE(root, nullptr) << "no settings page";
    auto* phy = root->get("Phy Config");
    auto* t1s = root->get("T1S Config");
    ASSERT_NE(phy, nullptr);
    ASSERT_NE(t1s, nullptr);

    view->set_current_view("Phy Config");
    EXPECT_EQ(view->get_page_viewer()->get_stack()->currentWidget(), phy->get_widget());
    auto* mode = qobject_cast<QComboBox*>(phy->get("Link Mode")->get_widget());
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), "Master");
    mode->setCurrentIndex(mode->findText("Slave"));

    view->set_current_view("T1S Config");
    EXPECT_EQ(view->get_page_viewer()->get_stack()->currentWidget(), t1s->get_widget());
    auto* burst = qobject_cast<QLineEdit*>(t1s->get("Maximum Burst Count")->get_widget());
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->text(), "8");
    burst->selectAll();
    QTest::keyClicks(burst, "12");

    std::size_t const from = sim->transactions().size();
    view->write_settings();
    wait_for(view);
    ASSERT_FALSE(HasFatalFailure());
    bytes const phy_sent = {0x02, 1, 2, 0, 1, 1, 0};
    bytes const t1s_sent = {0x1C, 12, 2, 4, 7, 32, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0};
    EXPECT_EQ(settings_writes(from), (std::vector<bytes>{phy_sent, t1s_sent}));
    EXPECT_EQ(sim->module(1).appReplies[0x02], bytes(phy_sent.begin() + 1, phy_sent.end()));
    EXPECT_EQ(sim->module(1).appReplies[0x1C], bytes(t1s_sent.begin() + 1, t1s_sent.end()));
    EXPECT_EQ(mode->currentText(), "Slave");
    EXPECT_EQ(burst->text(), "12");

    // The module changes on its own; a read shows it on both pages, the
    // Multi ID boxes included: on the page shown at once, on the other
    // when it is shown.
    auto module = sim->module(1);
    module.appReplies[0x02] = {1, 3, 0, 1, 1, 0};
    module.appReplies[0x1C] = {5, 2, 4, 9, 32, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0};
    sim->setModule(1, module);
    view->read_settings();
    wait_for(view);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(burst->text(), "5");
    view->set_current_view("Phy Config");
    EXPECT_EQ(mode->currentText(), "Auto");
    view->set_current_view("T1S Config");
    EXPECT_EQ(qobject_cast<QLineEdit*>(t1s->get("Local ID")->get_widget())->text(), "9");
    std::vector<bool> ids;
    for (int k = 0; k < 7; ++k)
        ids.push_back(
            qobject_cast<QCheckBox*>(t1s->get("Multi ID " + std::to_string(k))->get_widget())
                ->isChecked());
    EXPECT_EQ(ids, (std::vector<bool>{true, true, true, false, false, false, false}));
}

} // namespace
