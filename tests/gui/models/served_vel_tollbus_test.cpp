// The Tollbus 4, Glimbus, VEL-Tessel, VEL-Tessel 2, VEL-A2B and VEL-Kite 2
// pages through real discovery of a simulated device behind the stand-in
// daemon, in the real main window and device view: every entry opens, and
// one choice written goes out as exactly its bytes.
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/device/settings_pages.h"
#include "gui/viewer/page_viewer.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/models/zentra_device.h"
#include "tests/gui/simulated_window.h"

#include <QComboBox>
#include <QStackedWidget>
#include <optional>

namespace {

using qor::core::value;
using served::wait_until;

struct edit {
    char const* serial;
    unsigned type;
    std::vector<std::string> setting; // entry, inner pages, then the combo
    std::vector<std::string> node;    // keys from the root to the node it writes
    bool writable; // the served tree has the page's network on, or the page has none
};

std::vector<edit> const edits = {
    {"Y10042", 15, {"DW CAN 01", "Baud Rate"}, {"dwcan_1", "baud_rate"}, true},
    {"Y20042", 16, {"DW CAN 02", "Baud Rate"}, {"dwcan_2", "baud_rate"}, false},
    {"Y40042", 17, {"DW CAN 04", "Baud Rate"}, {"dwcan_4", "baud_rate"}, false},
    {"YE0042",
     18,
     {"Communication Settings", "Device Interface"},
     {"flags", "interface_type"},
     true},
    {"YI0042", 19, {"LIN 01", "Mode"}, {"lin_1", "mode"}, true},
    {"GB0042",
     26,
     {"Selectable Network", "LSFT CAN 01", "Baud Rate"},
     {"lsftcan_1", "baud_rate"},
     false},
    {"AB0042", 3, {"A2B Node", "Node"}, {"node", "node_type"}, true},
    {"TS0042", 12, {"AE 05", "Link Mode"}, {"ae_5", "mode"}, false},
    {"TT0042", 13, {"AE 16", "Link Speed"}, {"ae_16", "flags", "link_speed"}, false},
    {"K20042", 14, {"DW CAN 08", "Baud Rate"}, {"dwcan_2", "baud_rate"}, false},
};

class served_vel_tollbus : public served::simulated_window {
protected:
    static value decode(unsigned type, std::vector<std::uint8_t> block) {
        auto s = qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr);
        return s->get(block.data(), static_cast<unsigned>(block.size()));
    }
    void SetUp() override {
        simulated_window::SetUp();
        answers.emplace();
    }
    void TearDown() override {
        answers.reset();
        simulated_window::TearDown();
    }
    // Serves a device of each edit's model, holding its served block
    // (kept in `initial`), and starts the daemon.
    void serve_every_model(std::map<std::string, std::vector<std::uint8_t>>& initial) {
        for (auto const& e : edits) {
            initial[e.serial] = zentra::served_block(zentra::model_of(e.type).served, e.type);
            add_served(e.serial, initial[e.serial]);
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_TRUE(daemon.start());
        window->refresh_devices();
    }
    qor::pd::device_view* connect_model(edit const& e) {
        return connect_described(QString(zentra::model_of(e.type).name) + " " + e.serial);
    }
    // Connects to the served device, opens every entry, makes the edit's
    // choice and writes it.
    void check_model(edit const& e, std::vector<std::uint8_t> const& initial);
    // A failed connect reports in a message box.
    std::optional<modal_answerer> answers;

    template <class V> static V& at(V& tree, std::vector<std::string> const& path) {
        V* v = &tree;
        for (auto const& key : path)
            v = &v->get(key);
        return *v;
    }
};

void served_vel_tollbus::check_model(edit const& e, std::vector<std::uint8_t> const& initial) {
    auto* view = connect_model(e);
    ASSERT_NE(view, nullptr);
    auto* root = view->get_settings_page();
    if (!root)
        for (auto const& [text, level] : log->take())
            ADD_FAILURE() << text;
    ASSERT_NE(root, nullptr) << "no model page";
    EXPECT_EQ(root->get_device()->get_type(), qor::core::device_type{e.type});

    served::show_every_entry(*view, *root);

    view->set_current_view(QString::fromStdString(e.setting.front()));
    qor::pd::generic_setting* s = root;
    for (auto const& name : e.setting) {
        s = s->get(name);
        ASSERT_NE(s, nullptr) << name;
    }
    auto* combo = qobject_cast<QComboBox*>(s->get_widget());
    ASSERT_NE(combo, nullptr);
    ASSERT_GE(combo->count(), 2);
    // The served enable words reach the page: only an enabled network's page
    // is writable.
    EXPECT_EQ(combo->isEnabled(), e.writable);
    int const other = combo->currentIndex() == 1 ? 0 : 1;
    std::string const chosen = combo->itemText(other).toStdString();
    combo->setCurrentIndex(other);
    ASSERT_TRUE(served::write_and_wait(*view));

    value expected = decode(e.type, initial);
    ASSERT_NE(at(expected, e.node), value(chosen)) << "the choice changes nothing";
    at(expected, e.node) = chosen;
    value const written = decode(e.type, sims[e.serial]->state().settingsBlock);
    EXPECT_EQ(at(written, e.node), value(chosen));
    // Nothing else changed.
    served::expect_members(written, expected);
}

// One daemon serves them all, connected one after the other.
TEST_F(served_vel_tollbus, every_entry_opens_and_a_choice_reaches_the_block) {
    std::map<std::string, std::vector<std::uint8_t>> initial;
    serve_every_model(initial);
    ASSERT_FALSE(HasFatalFailure());
    for (auto const& e : edits) {
        auto const& m = zentra::model_of(e.type);
        SCOPED_TRACE(m.name);
        check_model(e, initial[e.serial]);
    }
}

// With a larger application font (lines 18 pixels high) every entry still
// fits the window at its minimum size, where a page too wide or a label cut
// shows first.
class served_vel_tollbus_large_font : public served_vel_tollbus {
protected:
    void SetUp() override {
        font_height = 18;
        served_vel_tollbus::SetUp();
    }
};

TEST_F(served_vel_tollbus_large_font, every_entry_fits_at_the_minimum_size) {
    std::map<std::string, std::vector<std::uint8_t>> initial;
    serve_every_model(initial);
    ASSERT_FALSE(HasFatalFailure());
    for (auto const& e : edits) {
        SCOPED_TRACE(zentra::model_of(e.type).name);
        auto* view = connect_model(e);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->get_settings_page(), nullptr) << "no model page";
        served::show_every_entry(*view, *view->get_settings_page(), served::fit_at::minimum);
    }
}

} // namespace
