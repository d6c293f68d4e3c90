// The Ethernet tap pages over the decoded VEL-Tessel 2 tree: "Port
// Function" derived from the stored mode and flags without writing them, and
// what a choice implies written when the user makes it.
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/pages/ethernet_tap_settings.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/user_edits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

// The block is sized by the serializer itself and filled with zeros, so the tree has the nodes the
// reader makes for this device type. Each test then writes the values it needs over them.
value veltessel2_tree() {
    auto serializer = qor::core::isettings_serializer::create(qor::core::device_type{13}, nullptr);
    std::vector<unsigned char> block(serializer->get_size(), 0);
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

// Members are initialised in the order they stand, so the application exists before the host
// widget, which Qt requires. A test declares its fixture before the setting it shows: the setting
// is given pointers into the tree and builds its widget under the host, so both have to outlive
// it.
struct tap_fixture {
    QApplication* app = ensure_qt_app();
    value tree = veltessel2_tree();
    QWidget host;
    settings_page* page = nullptr;

    // Both accessors hand out references into the tree, so an assignment through them changes what
    // the page reads at its next update.
    value& general() { return tree.get("ae_general"); }
    value& flag(char const* port, char const* key) { return tree.get(port).get("flags").get(key); }
    bool on(char const* port, char const* key) { return flag(port, key).conv<bool>(); }
    // Building the widget and loading it are two steps: init makes the page under the host, and
    // update fills it from the tree. The cast relies on the settings shown here returning a
    // settings_page from init.
    void show(generic_setting& s) {
        ensure_qt_app();
        page = static_cast<settings_page*>(s.init(&host));
        page->update();
    }
};

// A combo box with no current item gives an empty text, so "" in the tables below stands for no
// choice.
QString shown_choice(list_setting* s) {
    return static_cast<QComboBox*>(s->get_widget())->currentText();
}

bool ticked(check_box_setting* s) {
    return static_cast<QCheckBox*>(s->get_widget())->isChecked();
}

// Showing derives the choice and writes nothing, over every state of the
// mode, both ports' flags and a tap bit.
TEST(ethernet_tap_pages, veltessel2_refresh_table) {
    // The mode and the two flags are the stored input, the flags being those of the first port.
    // The text and the last two fields are what the page has to show for them.
    struct row {
        unsigned long mode;
        bool ct, snf;
        char const* shown;
        bool ae, tg;
    };
    // Mode 1 is "Independent" until either flag of the first port is set, then "10G Tap". Modes 0
    // and 2 are "AE Tap", and either flag adds "+ 10G Tap". The AE box is ticked for mode 2 alone,
    // and the 10G box follows the cut-through flag, except in the unknown mode, where both stay
    // clear.
    row const rows[] = {
        {1, true, true, "10G Tap", false, true},
        {1, true, false, "10G Tap", false, true},
        {1, false, true, "10G Tap", false, false},
        {1, false, false, "Independent", false, false},
        {0, true, true, "AE Tap + 10G Tap", false, true},
        {0, true, false, "AE Tap + 10G Tap", false, true},
        {0, false, true, "AE Tap + 10G Tap", false, false},
        {0, false, false, "AE Tap", false, false},
        {2, true, true, "AE Tap + 10G Tap", true, true},
        {2, true, false, "AE Tap + 10G Tap", true, true},
        {2, false, true, "AE Tap + 10G Tap", true, false},
        {2, false, false, "AE Tap", true, false},
        // A mode this program does not know: shown as no choice.
        {5, true, true, "", false, false},
    };
    tap_fixture f;
    veltessel2_tap page("Ethernet Tap", &f.general(), f.tree.getp("ethernet_10g_1"),
                        f.tree.getp("ethernet_10g_2"));
    f.show(page);
    // Each of the 13 rows runs with four states of the second port and two of a tap bit, 104 in
    // all. The expectation comes from the row alone, so a page that let the second port or the tap
    // bit sway the choice would fail.
    for (auto const& r : rows)
        for (int second = 0; second < 4; ++second)
            for (bool tap : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << r.mode << r.ct << r.snf << " second " << second << " tap " << tap);
                f.general().get("mode") = r.mode;
                f.flag("ethernet_10g_1", "cut_through_enabled") = r.ct;
                f.flag("ethernet_10g_1", "snf_tap_enabled") = r.snf;
                // Bit 0 of the counter is cut-through and bit 1 is the other flag, so 2 means
                // cut-through off and snf_tap_enabled on.
                f.flag("ethernet_10g_2", "cut_through_enabled") = (second & 1) != 0;
                f.flag("ethernet_10g_2", "snf_tap_enabled") = (second & 2) != 0;
                f.general().get("t_flags").get("tap_3") = tap;
                // Taken after the state is stored and before the refresh, so the comparison covers
                // the whole tree and catches a write to a node no other check looks at.
                value const before = f.tree;
                f.page->update();
                EXPECT_EQ(shown_choice(page.port_function), r.shown);
                EXPECT_EQ(ticked(page.cut_through_ae), r.ae);
                EXPECT_EQ(ticked(page.cut_through_10g), r.tg);
                EXPECT_EQ(f.tree, before);
            }
}

TEST(ethernet_tap_pages, veltessel2_choices_write_mode_flags_and_taps) {
    // The two booleans beside the choice are the ticks set before it is made. Everything from the
    // mode on is expected afterwards.
    struct row {
        char const* choice;
        bool ae, tg;
        unsigned long mode;
        bool ct, snf, taps_kept, ae_writable, tg_writable;
    };
    // The AE tick picks between modes 2 and 0 in the choices with an AE tap, while the others give
    // mode 1. The 10G tick picks which of the two port flags is set in the choices with a 10G tap,
    // never both, and the others clear the pair.
    row const rows[] = {
        {"AE Tap", true, true, 2, false, false, true, true, false},
        {"AE Tap", false, false, 0, false, false, true, true, false},
        {"Independent", true, true, 1, false, false, false, false, false},
        {"10G Tap", false, true, 1, true, false, false, false, true},
        {"10G Tap", false, false, 1, false, true, false, false, true},
        {"AE Tap + 10G Tap", true, true, 2, true, false, true, true, true},
        {"AE Tap + 10G Tap", false, false, 0, false, true, true, true, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(testing::Message() << r.choice << r.ae << r.tg);
        // A fresh tree for each row keeps the flags and taps one choice wrote from helping the
        // next row pass.
        tap_fixture f;
        // With both port flags clear, mode 0 reads as "AE Tap", so the starting choice below is a
        // real change.
        f.general().get("mode") = 0ul;
        veltessel2_tap tap("Ethernet Tap", &f.general(), f.tree.getp("ethernet_10g_1"),
                           f.tree.getp("ethernet_10g_2"));
        f.show(tap);
        // Starts from "AE Tap + 10G Tap" so every box can be set first.
        choose(tap.port_function, "AE Tap + 10G Tap");
        // Box 7 stands for the node tap_8, box numbers starting at 0 and node names at 1. It is
        // set here so that the final choice has a bit to keep or to clear.
        tick(tap.tap_boxes[7], true);
        tick(tap.cut_through_ae, r.ae);
        tick(tap.cut_through_10g, r.tg);
        // The ticks have to come before this line, because some choices lock the boxes: under "AE
        // Tap" the 10G box is no longer writable.
        choose(tap.port_function, r.choice);
        EXPECT_EQ(f.general().get("mode").conv<unsigned long>(), r.mode);
        // A choice is written to both ports alike, although the displayed choice is derived from
        // the first one only.
        for (char const* port : {"ethernet_10g_1", "ethernet_10g_2"}) {
            EXPECT_EQ(f.on(port, "cut_through_enabled"), r.ct) << port;
            EXPECT_EQ(f.on(port, "snf_tap_enabled"), r.snf) << port;
        }
        // The choices without an AE tap clear the tap bits and lock their boxes, so one
        // expectation serves both checks.
        EXPECT_EQ(f.general().get("t_flags").get("tap_8").conv<bool>(), r.taps_kept);
        EXPECT_EQ(tap.tap_boxes[0]->is_writable(), r.taps_kept);
        EXPECT_EQ(tap.cut_through_ae->is_writable(), r.ae_writable);
        EXPECT_EQ(tap.cut_through_10g->is_writable(), r.tg_writable);
    }
    tap_fixture f;
    veltessel2_tap tap("Ethernet Tap", &f.general(), f.tree.getp("ethernet_10g_1"), nullptr);
    f.show(tap);
    // Checked with an assertion that ends the test, since the last box is indexed below. Box i
    // covers the networks 2i+1 and 2i+2, so box 7 is "AE 15/16". The second port is null here, and
    // the page is still built with all eight.
    ASSERT_EQ(tap.tap_boxes.size(), 8u);
    EXPECT_EQ(tap.tap_boxes[0]->get_name(), "AE 01/02");
    EXPECT_EQ(tap.tap_boxes[7]->get_name(), "AE 15/16");
}

TEST(ethernet_tap_pages, tap_settings_modes) {
    // The AE general settings as the VEL-Tessel 2 decodes them.
    tap_fixture f;
    value& g = f.general();
    g.get("mode") = 1ul;
    // Mode 1 together with this flag is the switch mode, which the page does not offer, so the
    // combo has to show no choice.
    g.get("flags").get("enable_switch") = true;
    g.get("flags").get("enable_tx_receipts") = true;
    tap_settings tessel("Ethernet Tap", &g, 0);
    f.show(tessel);
    EXPECT_EQ(shown_choice(tessel.port_function), "");
    EXPECT_FALSE(tessel.cut_through_box->is_writable());
    ASSERT_NE(tessel.show_tx_box, nullptr);
    EXPECT_TRUE(tessel.show_tx_box->is_writable());
    EXPECT_TRUE(ticked(tessel.show_tx_box));
    // The box writes its own flag and must leave the switch flag beside it alone.
    tick(tessel.show_tx_box, false);
    EXPECT_FALSE(g.get("flags").get("enable_tx_receipts").conv<bool>());
    EXPECT_TRUE(g.get("flags").get("enable_switch").conv<bool>());
    // Leaving the switch mode takes two writes, the flag cleared and the mode moved from 1 to 0,
    // and it locks the TX box as well.
    choose(tessel.port_function, "Tap");
    EXPECT_FALSE(g.get("flags").get("enable_switch").conv<bool>());
    EXPECT_EQ(g.get("mode").conv<unsigned long>(), 0ul);
    EXPECT_FALSE(tessel.show_tx_box->is_writable());
    auto* combo = static_cast<QComboBox*>(tessel.port_function->get_widget());
    EXPECT_EQ(combo->findText("Switch Mode"), -1);
    // Within "Tap" the box selects mode 2 when ticked and mode 0 when not. The refresh that
    // follows derives the tick again from the stored 2.
    tick(tessel.cut_through_box, true);
    EXPECT_EQ(g.get("mode").conv<unsigned long>(), 2ul);
    f.page->update();
    EXPECT_TRUE(ticked(tessel.cut_through_box));
    tick(tessel.cut_through_box, false);
    EXPECT_EQ(g.get("mode").conv<unsigned long>(), 0ul);

    // Without the switch mode the flags are never touched.
    tap_fixture k;
    value& kg = k.general();
    kg.get("mode") = 1ul;
    kg.get("flags").get("enable_switch") = true;
    // Kept from before the page exists, with the switch flag set, so that clearing it at any later
    // point would show.
    value const flags = kg.get("flags");
    tap_settings kite("Ethernet Tap", &kg, tap_settings::no_switch_mode);
    k.show(kite);
    EXPECT_EQ(kite.show_tx_box, nullptr);
    EXPECT_EQ(shown_choice(kite.port_function), "Independent");
    // "Independent" is already shown, so the test goes to "Tap" and back to make both choices
    // write. The mode must return to 1.
    choose(kite.port_function, "Tap");
    choose(kite.port_function, "Independent");
    EXPECT_EQ(kg.get("flags"), flags);
    EXPECT_EQ(kg.get("mode").conv<unsigned long>(), 1ul);

    // Showing writes nothing, whatever the mode and flags hold: a tap mode
    // with the switch enabled keeps it.
    struct shown_row {
        unsigned long mode;
        char const* choice;
    };
    // A braced list in a range loop needs elements of one type, so the option is turned into an
    // int to match the 0.
    for (unsigned short options : {0, int{tap_settings::no_switch_mode}}) {
        tap_fixture u;
        tap_settings shown("Ethernet Tap", &u.general(), options);
        u.show(shown);
        for (auto const& [mode, choice] : {shown_row{0, "Tap"}, shown_row{1, "Switch Mode"},
                                           shown_row{2, "Tap"}, shown_row{7, ""}})
            for (int flags = 0; flags < 4; ++flags) {
                SCOPED_TRACE(testing::Message()
                             << mode << " options " << options << " flags " << flags);
                u.general().get("mode") = mode;
                // Bit 0 is the switch flag and bit 1 the TX flag, so flags 2 means switch off and
                // receipts on.
                u.general().get("flags").get("enable_switch") = (flags & 1) != 0;
                u.general().get("flags").get("enable_tx_receipts") = (flags & 2) != 0;
                value const before = u.tree;
                u.page->update();
                std::string expected = choice;
                // Mode 1 is the switch mode only with options 0 and the switch flag set, that is
                // flags 1 and 3. With flags 0 or 2, or with the option given, it reads
                // "Independent".
                if (mode == 1 && (options || !(flags & 1)))
                    expected = "Independent";
                // "Switch Mode" is shown as no choice of the two offered.
                if (expected == "Switch Mode")
                    expected = "";
                EXPECT_EQ(shown_choice(shown.port_function).toStdString(), expected);
                EXPECT_EQ(u.tree, before);
            }
    }
}

// Each box of the card is named once, by its row's label, as on every other
// page; the boxes placed on their own in the VEL-Tessel 2 grid carry theirs.
TEST(ethernet_tap_pages, every_box_name_is_shown_once) {
    // Labels and button texts are counted together, so a check box repeating its row's label would
    // give 2. Visibility is asked relative to the page, which works although the host is never
    // shown on screen.
    auto const times_shown = [](QWidget* page, QString const& name) {
        int n = 0;
        for (auto* label : page->findChildren<QLabel*>())
            n += label->isVisibleTo(page) && label->text() == name;
        for (auto* button : page->findChildren<QAbstractButton*>())
            n += button->isVisibleTo(page) && button->text() == name;
        return n;
    };
    tap_fixture f;
    tap_settings tessel("Ethernet Tap", &f.general(), 0);
    f.show(tessel);
    for (char const* name : {"Port Function", "Cut Through", "Show TX Messages"})
        EXPECT_EQ(times_shown(f.page, name), 1) << name;

    tap_fixture g;
    veltessel2_tap tap("Ethernet Tap", &g.general(), g.tree.getp("ethernet_10g_1"),
                       g.tree.getp("ethernet_10g_2"));
    g.show(tap);
    for (char const* name : {"Cut Through (AE)", "Cut Through (10G)", "AE 01/02"})
        EXPECT_EQ(times_shown(g.page, name), 1) << name;
}

} // namespace
