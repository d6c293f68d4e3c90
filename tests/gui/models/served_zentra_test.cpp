// The Zentra model pages through real discovery of simulated devices behind
// the stand-in daemon, in the real main window and device view: every entry
// opens, and an edit written goes out as exactly its bytes.
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/device/settings_pages.h"
#include "gui/simulated_window.h"
#include "gui/viewer/page_viewer.h"
#include "support/simd/served_settings.h"
#include "zentra_device.h"

#include <QComboBox>
#include <QStackedWidget>

namespace {

using qor::core::value;
using served::wait_until;

struct served_model {
    char const* serial;
    char const* model;
    unsigned type;
    char const* product;
};

served_model const onyx2{"O21213", "ZentraONYX2", 0, "Zentra ONYX 2"};
served_model const onyx3{"O31234", "ZentraONYX3", 1, "Zentra ONYX 3"};

class served_zentra : public served::simulated_window {
protected:
    void SetUp() override {
        simulated_window::SetUp();
        // The model's own page, not the fixture's stand-in.
        qor::pd::set_settings_page(qor::core::device_type{0}, found_page);
    }
    value decode(unsigned type, std::vector<std::uint8_t> block) {
        auto s = qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr);
        return s->get(block.data(), static_cast<unsigned>(block.size()));
    }
};

TEST_F(served_zentra, every_entry_opens_and_a_baud_rate_reaches_the_block) {
    std::map<std::string, std::vector<std::uint8_t>> initial;
    for (auto const* m : {&onyx2, &onyx3}) {
        initial[m->serial] = zentra::served_block(m->model, m->type);
        add_served(m->serial, initial[m->serial]);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(daemon.start());
    window->refresh_devices();

    for (auto const* m : {&onyx2, &onyx3}) {
        SCOPED_TRACE(m->product);
        QString const description = QString(m->product) + " " + m->serial;
        window->get_device_selector()->setCurrentText(description);
        window->connect_device(description);
        finish_connect();
        auto* d = window->get_device(description);
        ASSERT_NE(d, nullptr);
        auto* view = qor::pd::view_of(d);
        ASSERT_NE(view, nullptr);
        auto* root = view->get_settings_page();
        ASSERT_NE(root, nullptr) << "no model page";

        std::size_t entries = 0;
        for (auto const& child : root->get_children()) {
            if (child->get_ui_type() != qor::pd::generic_setting::ui_type::page)
                continue;
            QString const name = QString::fromStdString(child->get_name());
            view->set_current_view(name);
            auto* shown = view->get_page_viewer()->get_stack()->currentWidget();
            EXPECT_NE(shown, nullptr) << child->get_name();
            EXPECT_EQ(shown, child->get_widget()) << child->get_name() << " is not shown";
            ++entries;
        }
        EXPECT_GE(entries, 20u);

        view->set_current_view("DW CAN 01");
        auto* rate = root->get("DW CAN 01")->get("Baud Rate");
        ASSERT_NE(rate, nullptr);
        auto* combo = static_cast<QComboBox*>(rate->get_widget());
        int const at = combo->findText("250000");
        ASSERT_GE(at, 0);
        combo->setCurrentIndex(at);
        view->write_settings();
        ASSERT_TRUE(wait_until([view] { return !view->operation_running(); }));

        value expected = decode(m->type, initial[m->serial]);
        expected.get("dwcan_1").get("baud_rate") = "250000";
        value const written = decode(m->type, sims[m->serial]->state().settingsBlock);
        EXPECT_EQ(written.get("dwcan_1").get("baud_rate"), value("250000"));
        // Nothing else changed.
        for (auto const& [key, member] : expected.get_object())
            EXPECT_EQ(written.get(key), member) << key;
    }
}

} // namespace
