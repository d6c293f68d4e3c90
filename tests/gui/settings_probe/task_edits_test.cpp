// Edits a user makes while a read, write or restore of defaults runs: none
// is undone without the user seeing it, and what the device holds at the
// end is what the editors show.
#include "gui/device/device_view.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/ethernet_tap_settings.h"
#include "gui/pages/net_enables_settings.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/settings/collapsible_section.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/net_enable_setting.h"
#include "gui/settings/network_settings.h"
#include "gui/viewer/page_viewer.h"
#include "tests/gui/models/zentra_device.h"

#include <QAbstractAnimation>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using qor::core::value;
using qor::pd::generic_setting;
using namespace std::chrono_literals;

struct served {
    std::unique_ptr<qor::core::device> device;
    fake::settings* store = nullptr;
    std::unique_ptr<qor::pd::device_view> view;
};

served serve(unsigned type, value stored, value defaults) {
    served s;
    fake::recipe r;
    r.code = type;
    r.name = zentra::model_of(type).name;
    r.with_updater = true;
    fake::parts parts;
    s.device = fake::make(r, &parts);
    s.store = parts.store;
    s.store->block = {0};
    s.store->tree = stored;
    s.store->holds = std::move(stored);
    s.store->defaults = std::move(defaults);
    s.view = std::make_unique<qor::pd::device_view>(s.device.get(), nullptr);
    s.view->reload_gui();
    return s;
}

std::vector<generic_setting*> pages_of(qor::pd::device_view& view) {
    std::vector<generic_setting*> pages;
    if (auto* root = view.get_settings_page())
        for (auto const& child : root->get_children())
            if (child->get_ui_type() == generic_setting::ui_type::page)
                pages.push_back(child.get());
    return pages;
}

void show_every_page(qor::pd::device_view& view) {
    for (auto* p : pages_of(view))
        view.set_current_view(QString::fromStdString(p->get_name()));
}

bool finish(qor::pd::device_view& view) {
    auto const deadline = std::chrono::steady_clock::now() + 60s;
    while (view.operation_running() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !view.operation_running();
}

// Every editor of every built settings page, by page and position, with
// whether it takes input.
std::map<std::string, std::vector<bool>> editors(qor::pd::device_view& view) {
    std::map<std::string, std::vector<bool>> out;
    for (auto* p : pages_of(view)) {
        QWidget* w = p->get_widget();
        if (!w)
            continue;
        auto& states = out[p->get_name()];
        for (auto* e : w->findChildren<QWidget*>())
            if (qobject_cast<QCheckBox*>(e) || qobject_cast<QComboBox*>(e) ||
                qobject_cast<QLineEdit*>(e) || qobject_cast<QAbstractSpinBox*>(e))
                states.push_back(e->isEnabled());
    }
    return out;
}

value decoded(unsigned type, unsigned seed) {
    zentra::blocks const layout(type);
    std::mt19937_64 rng(seed);
    return layout.decode(layout.raw(rng));
}

// A user's pick of the next item: a key press, which a disabled list ignores.
void pick_next(QComboBox* combo) {
    QTest::keyClick(combo, Qt::Key_Down);
}

class task_edits : public ::testing::TestWithParam<unsigned> {};

// While a task runs no editor takes input, and each looks it; at its end
// every editor takes input exactly as its rules say for the tree the device
// returned, and the tree is that tree.
TEST_P(task_edits, editors_are_read_only_while_a_task_runs) {
    ensure_qt_app();
    unsigned const type = GetParam();
    value const defaults = decoded(type, type + 101u);
    auto s = serve(type, decoded(type, type + 7u), defaults);
    ASSERT_NE(s.view->get_settings_page(), nullptr);
    show_every_page(*s.view);

    s.store->hold();
    s.view->write_default_settings();
    ASSERT_TRUE(s.store->wait_started());
    show_every_page(*s.view);
    for (auto const& [page, states] : editors(*s.view))
        for (std::size_t i = 0; i < states.size(); ++i)
            EXPECT_FALSE(states[i]) << page << " editor " << i << " takes input during the task";
    s.store->release();
    ASSERT_TRUE(finish(*s.view));

    EXPECT_EQ(s.store->tree, defaults);
    auto const after = editors(*s.view);
    // A second refresh of every page decides the same.
    s.view->get_settings_page()->update();
    EXPECT_EQ(editors(*s.view), after);
    bool any = false;
    for (auto const& [page, states] : after)
        for (bool on : states)
            any = any || on;
    EXPECT_TRUE(any) << "no editor takes input again after the task";
}

INSTANTIATE_TEST_SUITE_P(models, task_edits, ::testing::Values(1u, 13u, 12u, 21u, 23u, 5u),
                         [](auto const& info) { return "type_" + std::to_string(info.param); });

// The VEL-Tessel 2's "Port Function" picked while defaults are restored:
// the pick is either taken whole or cannot be made; never half of it kept,
// so that the page shows a function the user did not pick.
TEST(task_edits_cases, a_port_function_picked_during_defaults_is_never_half_kept) {
    ensure_qt_app();
    unsigned const type = 13;
    value stored = decoded(type, 3);
    auto& general = stored.get("ae_general");
    general.get("mode") = 1ul;
    for (char const* port : {"ethernet_10g_1", "ethernet_10g_2"}) {
        stored.get(port).get("flags").get("cut_through_enabled") = false;
        stored.get(port).get("flags").get("snf_tap_enabled") = false;
    }
    value defaults = stored;
    defaults.get("ae_general").get("mode") = 0ul;
    auto s = serve(type, stored, defaults);
    s.view->set_current_view("Ethernet Tap");
    auto* tap =
        dynamic_cast<qor::pd::veltessel2_tap*>(s.view->get_settings_page()->get("Ethernet Tap"));
    ASSERT_NE(tap, nullptr);
    auto* combo = qobject_cast<QComboBox*>(tap->port_function->get_widget());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->currentText(), "Independent");

    s.store->hold();
    s.view->write_default_settings();
    ASSERT_TRUE(s.store->wait_started());
    bool const editable = combo->isEnabled();
    pick_next(combo); // "10G Tap", when the list takes it
    s.store->release();
    ASSERT_TRUE(finish(*s.view));
    if (editable)
        EXPECT_EQ(combo->currentText(), "10G Tap") << "the pick was undone";
    else
        EXPECT_EQ(combo->currentText(), "AE Tap") << "the device's defaults are shown";
}

// A read over a device whose CAN FD mode changed: the page's FD boxes
// follow what the device holds; no rule of the page decided over the boxes
// still showing the old mode rewrites it.
TEST(task_edits_cases, a_read_shows_what_the_device_holds_before_any_rule_runs) {
    ensure_qt_app();
    unsigned const type = 1;
    value stored = decoded(type, 9);
    stored.get("dwcan_1").get("fd_mode") = "None";
    auto s = serve(type, stored, stored);
    s.view->set_current_view("DW CAN 01");
    auto* page = s.view->get_settings_page()->get("DW CAN 01");
    ASSERT_NE(page, nullptr);
    auto* fd = dynamic_cast<qor::pd::check_box_setting*>(page->get("FD Enabled"));
    ASSERT_NE(fd, nullptr);
    ASSERT_FALSE(static_cast<QCheckBox*>(fd->get_widget())->isChecked());
    s.store->holds->get("dwcan_1").get("fd_mode") = "Enabled BRS";
    s.view->read_settings();
    ASSERT_TRUE(finish(*s.view));
    EXPECT_EQ(s.store->tree.get("dwcan_1").get("fd_mode"), value("Enabled BRS"));
    EXPECT_TRUE(static_cast<QCheckBox*>(fd->get_widget())->isChecked());
}

// A network ticked on the Network Enables page while defaults are restored:
// the tick is kept or could not be made, and every other network of the
// same enable word shows the device's default.
TEST(task_edits_cases, a_tick_during_defaults_keeps_the_other_defaults_of_its_word) {
    ensure_qt_app();
    unsigned const type = 1;
    value stored = decoded(type, 5);
    zentra::clear_enable_words(stored);
    auto s = serve(type, stored, stored);
    auto* root = s.view->get_settings_page();
    auto* enables = root->get_net_enables();
    ASSERT_NE(enables, nullptr);
    // Two networks of one word: the user ticks the first, the defaults
    // enable the second.
    std::vector<qor::core::cm_net> const& nets = root->get_networks();
    ASSERT_GE(nets.size(), 2u);
    qor::core::cm_net const ticked = nets[0];
    qor::core::cm_net other = nets[0];
    for (auto n : nets)
        if (n != ticked && enables->find_enable(n) == enables->find_enable(ticked))
            other = n;
    ASSERT_NE(other, ticked);
    // The defaults enable `other` alone.
    enables->set(other, true);
    s.store->defaults = s.store->tree;
    enables->set(other, false);
    ASSERT_EQ(s.store->tree, stored);
    s.view->set_current_view("Network Enables");
    QWidget* page = root->get("Network Enables")->get_widget();
    ASSERT_NE(page, nullptr);
    QCheckBox* box = nullptr;
    for (auto* b : page->findChildren<QCheckBox*>())
        if (b->parentWidget()->findChildren<QLabel*>().size() == 1 &&
            b->parentWidget()->findChildren<QLabel*>().front()->text() ==
                QString::fromUtf8(qor::core::network_to_string(ticked)))
            box = b;
    ASSERT_NE(box, nullptr);

    s.store->hold();
    s.view->write_default_settings();
    ASSERT_TRUE(s.store->wait_started());
    bool const editable = box->isEnabled();
    box->click(); // as a user's click, nothing on a disabled box
    s.store->release();
    ASSERT_TRUE(finish(*s.view));
    EXPECT_TRUE(enables->get(other))
        << "the restored default of " << qor::core::network_to_string(other) << " was dropped";
    EXPECT_EQ(enables->get(ticked), editable);
}

} // namespace

namespace {

// A read that changes the CAN FD mode of a network page the window does not
// show, then the user's tick of that network on Network Enables: the tick
// decides the page's rules over the mode read, never over the one the page
// showed before, and the page shows the mode read when it is shown.
TEST(task_edits_cases, a_tick_after_a_read_keeps_what_a_page_not_shown_was_read) {
    ensure_qt_app();
    unsigned const type = 1;
    value stored = decoded(type, 9);
    stored.get("dwcan_1").get("fd_mode") = "None";
    zentra::clear_enable_words(stored);
    auto s = serve(type, stored, stored);
    auto* root = s.view->get_settings_page();
    qor::core::cm_net const dwcan_1 = qor::core::get_dwcan(1);
    s.view->set_current_view("DW CAN 01");
    auto* page = root->get("DW CAN 01");
    ASSERT_NE(page, nullptr);
    auto* fd = dynamic_cast<qor::pd::check_box_setting*>(page->get("FD Enabled"));
    ASSERT_NE(fd, nullptr);
    ASSERT_FALSE(static_cast<QCheckBox*>(fd->get_widget())->isChecked());
    ASSERT_FALSE(page->is_writable()) << "its network is off";
    s.view->set_current_view("Network Enables");

    s.store->holds->get("dwcan_1").get("fd_mode") = "Enabled BRS";
    s.view->read_settings();
    ASSERT_TRUE(finish(*s.view));
    ASSERT_EQ(s.store->tree.get("dwcan_1").get("fd_mode"), value("Enabled BRS"));

    auto* box = root->get_net_enables_page()->box_of(dwcan_1);
    ASSERT_NE(box, nullptr);
    box->click();
    ASSERT_TRUE(root->get_net_enables()->get(dwcan_1));
    EXPECT_EQ(s.store->tree.get("dwcan_1").get("fd_mode"), value("Enabled BRS"))
        << "the tick wrote the mode the page showed before the read";
    s.view->set_current_view("DW CAN 01");
    EXPECT_TRUE(static_cast<QCheckBox*>(fd->get_widget())->isChecked());
    EXPECT_TRUE(page->is_writable());
}

// An ONYX 3 with its "Selectable Network 01" page shown: DW CAN 14, its first
// container, in the first of its closed sections. The switch chooses DW CAN
// and the network is off.
struct switch_page {
    served s;
    qor::pd::selectable_network_switch* sw = nullptr;
    qor::pd::network_settings* dwcan = nullptr;
    qor::pd::collapsible_section* section = nullptr;
    QLineEdit* tdc = nullptr;
    QCheckBox* fd = nullptr;
    QCheckBox* on = nullptr;
    qor::core::cm_net const net = qor::core::get_dwcan(14);

    switch_page() {
        ensure_qt_app();
        value stored = decoded(1, 9);
        zentra::clear_enable_words(stored);
        stored.get("selectable_network_1") = "DW CAN";
        stored.get("dwcan_14").get("fd_mode") = "None";
        stored.get("dwcan_14").get("tdc") = value(3ul);
        s = serve(1, stored, stored);
        s.view->set_current_view("Selectable Network 01");
        auto* root = s.view->get_settings_page();
        sw = dynamic_cast<qor::pd::selectable_network_switch*>(root->get("Selectable Network 01"));
        if (!sw)
            return;
        dwcan = sw->containers.at(0).page;
        section = sw->sections.at(0);
        tdc = qobject_cast<QLineEdit*>(dwcan->get("TDC")->get_widget());
        fd = qobject_cast<QCheckBox*>(dwcan->get("FD Enabled")->get_widget());
        on = qobject_cast<QCheckBox*>(dwcan->net_enable->get_widget());
    }
    bool ready() const {
        return sw && dwcan->get_name() == "DW CAN 14" && !section->is_expanded() && tdc && fd && on;
    }
    // The device holds these for DW CAN 14 at the next read.
    void hold(unsigned long tdc_value, char const* fd_mode, bool enabled) {
        value& held = *s.store->holds;
        held.get("dwcan_14").get("tdc") = value(tdc_value);
        held.get("dwcan_14").get("fd_mode") = fd_mode;
        qor::core::net_enables words;
        words.add(held.getp("net_enables_1"), qor::core::net_enable_size::bits_64);
        words.add(held.getp("net_enables_2"), qor::core::net_enable_size::bits_64);
        words.set(net, enabled);
    }
    bool read() {
        s.view->read_settings();
        return finish(*s.view) && s.store->tree == *s.store->holds;
    }
    void open() {
        section->get_toggle()->click();
        ASSERT_TRUE(section->is_expanded());
    }
};

// Three reads while DW CAN 14's section is closed: its editors, boxes and
// rules wait, and once opened show the last read, writing nothing.
TEST(closed_sections, a_section_opened_after_three_reads_shows_the_last) {
    switch_page p;
    ASSERT_TRUE(p.ready());
    QString const tdc_before = p.tdc->text();
    bool const fd_before = p.fd->isChecked();
    bool const on_before = p.on->isChecked();
    for (unsigned long n : {7ul, 8ul, 9ul}) {
        SCOPED_TRACE(n);
        p.hold(n, n % 2 ? "Enabled BRS" : "None", n % 2 == 1);
        ASSERT_TRUE(p.read());
        EXPECT_EQ(p.tdc->text(), tdc_before) << "an editor in a closed section was refreshed";
        EXPECT_EQ(p.fd->isChecked(), fd_before) << "a box in a closed section was refreshed";
        EXPECT_EQ(p.on->isChecked(), on_before) << "an enable in a closed section was refreshed";
        EXPECT_FALSE(p.tdc->isEnabled()) << "a closed section takes input";
    }
    value const read = p.s.store->tree;
    p.open();
    EXPECT_EQ(p.tdc->text(), "9");
    EXPECT_TRUE(p.fd->isChecked());
    EXPECT_TRUE(p.on->isChecked());
    EXPECT_TRUE(p.tdc->isEnabled()) << "network on, FD on, DW CAN chosen";
    EXPECT_EQ(p.s.store->tree, read) << "opening wrote something";
    EXPECT_EQ(p.s.store->tree.get("dwcan_14").get("fd_mode"), value("Enabled BRS"));
}

// Edits made while DW CAN 14's section waits, on Network Enables and with
// the switch: opened, it shows them, and no read before them comes back.
TEST(closed_sections, an_edit_while_a_section_waits_is_what_it_shows) {
    switch_page p;
    ASSERT_TRUE(p.ready());
    p.hold(5, "Enabled BRS", true);
    ASSERT_TRUE(p.read());
    auto* root = p.s.view->get_settings_page();
    p.s.view->set_current_view("Network Enables");
    QCheckBox* box = root->get_net_enables_page()->box_of(p.net);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isChecked());
    box->click();
    ASSERT_FALSE(root->get_net_enables()->get(p.net));
    p.s.view->set_current_view("Selectable Network 01");
    p.open();
    EXPECT_FALSE(p.on->isChecked()) << "the read's bit over the user's";
    EXPECT_EQ(p.tdc->text(), "5");
    EXPECT_TRUE(p.fd->isChecked());
    EXPECT_FALSE(p.tdc->isEnabled()) << "its network is off";
    EXPECT_EQ(p.s.store->tree.get("dwcan_14").get("fd_mode"), value("Enabled BRS"));

    // Closed again, a read turns DW CAN 14 on; then the user picks LSFT CAN,
    // which turns it off, and opens its section again.
    p.section->get_toggle()->click();
    ASSERT_FALSE(p.section->is_expanded());
    p.hold(6, "Enabled BRS", true);
    ASSERT_TRUE(p.read());
    auto* combo = static_cast<QComboBox*>(p.sw->combo->get_widget());
    combo->setCurrentIndex(combo->findText("LSFT CAN"));
    ASSERT_FALSE(root->get_net_enables()->get(p.net));
    ASSERT_FALSE(p.section->is_expanded());
    p.open();
    EXPECT_FALSE(p.on->isChecked());
    EXPECT_EQ(p.tdc->text(), "6");
    EXPECT_FALSE(p.tdc->isEnabled()) << "LSFT CAN is chosen";
    EXPECT_FALSE(p.dwcan->is_writable());
}

// After a read that changes DW CAN 14's timing mode and turns it off, the
// user turns it on on Network Enables while its section is closed: opened,
// the section's rules follow the mode read.
TEST(closed_sections, a_tick_on_a_closed_sections_network_leaves_its_rules_to_the_read) {
    switch_page p;
    ASSERT_TRUE(p.ready());
    p.s.store->holds->get("dwcan_14").get("timing_mode") = "TQ Timing";
    p.hold(2, "Enabled BRS", false);
    ASSERT_TRUE(p.read());
    auto* root = p.s.view->get_settings_page();
    p.s.view->set_current_view("Network Enables");
    QCheckBox* box = root->get_net_enables_page()->box_of(p.net);
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->isChecked());
    box->click();
    ASSERT_TRUE(root->get_net_enables()->get(p.net));
    p.s.view->set_current_view("Selectable Network 01");
    p.open();
    auto* timing = static_cast<QComboBox*>(p.dwcan->get("Timing Mode")->get_widget());
    EXPECT_EQ(timing->currentText(), "TQ Timing");
    EXPECT_FALSE(p.dwcan->get("Baud Rate")->get_widget()->isEnabled())
        << "a rule decided before the read";
    EXPECT_TRUE(p.tdc->isEnabled());
    EXPECT_TRUE(p.on->isChecked());
}

// Tab, pressed as a user does after a read, on the page with its sections
// closed and then with DW CAN 14's open: it never stops in a closed section,
// and every editor it stops at shows the read.
TEST(closed_sections, tab_after_a_read_stops_only_where_the_page_shows) {
    switch_page p;
    ASSERT_TRUE(p.ready());
    p.s.view->resize(1400, 900);
    p.s.view->show();
    p.s.view->activateWindow();
    QApplication::setActiveWindow(p.s.view.get());
    p.hold(4, "Enabled BRS", true);
    ASSERT_TRUE(p.read());
    for (bool const opened : {false, true}) {
        SCOPED_TRACE(opened ? "DW CAN 14 open" : "all closed");
        if (opened)
            p.open();
        if (auto* moving =
                p.section->findChild<QAbstractAnimation*>(QString(), Qt::FindDirectChildrenOnly))
            moving->setCurrentTime(moving->totalDuration());
        QCoreApplication::processEvents();
        QWidget* page = p.sw->get_widget();
        QWidget* first = p.sw->sections.front()->get_toggle();
        first->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), first);
        int toggles = 0;
        int inside = 0;
        for (int press = 0; press < 300; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* at = QApplication::focusWidget();
            if (!at || at == first)
                break;
            if (!page->isAncestorOf(at))
                continue;
            for (auto* section : p.sw->sections) {
                toggles += at == section->get_toggle();
                if (!section->is_expanded() && section->get_container()->isAncestorOf(at)) {
                    ADD_FAILURE() << "Tab reaches a " << at->metaObject()->className()
                                  << " in the closed section "
                                  << section->get_toggle()->text().toStdString();
                }
            }
            if (p.section->get_container()->isAncestorOf(at))
                ++inside;
            if (at == p.tdc) {
                EXPECT_EQ(p.tdc->text(), "4") << "Tab reaches an editor showing an old value";
            }
        }
        EXPECT_EQ(toggles + 1, static_cast<int>(p.sw->sections.size()));
        EXPECT_EQ(inside > 0, opened);
    }
}

// A read that turns DW CAN 01 on while its page is shown: the editors its
// timing mode keeps locked stay locked throughout, and never flip on and
// off again (each flip is repainted and told to assistive tools).
TEST(task_edits_cases, a_read_unlocking_a_page_leaves_its_locked_editors_alone) {
    ensure_qt_app();
    value stored = decoded(1, 9);
    zentra::clear_enable_words(stored);
    stored.get("dwcan_1").get("timing_mode") = "TQ Timing";
    stored.get("dwcan_1").get("fd_mode") = "Enabled BRS";
    auto s = serve(1, stored, stored);
    s.view->set_current_view("DW CAN 01");
    auto* page = s.view->get_settings_page()->get("DW CAN 01");
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->is_writable());
    struct flips : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            seen += e->type() == QEvent::EnabledChange;
            return false;
        }
    } counted;
    std::vector<QWidget*> locked;
    for (char const* name : {"Baud Rate", "FD Baud Rate"}) {
        auto* setting = page->get(name);
        ASSERT_NE(setting, nullptr) << name;
        locked.push_back(setting->get_widget());
        if (setting->get_label())
            locked.push_back(setting->get_label());
    }
    for (auto* w : locked)
        w->installEventFilter(&counted);

    qor::core::net_enables words;
    words.add(s.store->holds->getp("net_enables_1"), qor::core::net_enable_size::bits_64);
    words.add(s.store->holds->getp("net_enables_2"), qor::core::net_enable_size::bits_64);
    words.set(qor::core::get_dwcan(1), true);
    s.view->read_settings();
    ASSERT_TRUE(finish(*s.view));
    ASSERT_TRUE(page->is_writable());
    ASSERT_TRUE(page->get("Mode")->get_widget()->isEnabled());
    for (auto* w : locked)
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_EQ(counted.seen, 0) << "a locked editor or its label flipped on and off";
}

} // namespace
