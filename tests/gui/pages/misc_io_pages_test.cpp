// The three "MISC IO" pages over literal trees of their words: each edit
// writes its bits and nothing else, and showing or refreshing a page never
// changes a word.
#include "core/value.h"
#include "gui/pages/misc_io_settings.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/user_edits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

// The ONYX words, each key a root member as in the device's tree.
struct onyx_words {
    // Every key the pages can use is present. The report word starts with bit 0 set, which is the
    // "Report On Period" box, and the 492 ticks stand for just under 5 V.
    value tree{value::object_t{
        {"misc_io_report_period", value(100ul)},
        {"misc_io_on_report_events", value(0x0001ul)},
        {"ain_threshold", value(10ul)},
        {"misc_io_analog_enable", value(0ul)},
        {"digital_io_threshold_ticks", value(492ul)},
        {"digital_io_threshold_enable", value(0ul)},
        {"misc_io_initial_ddr", value(0ul)},
        {"misc_io_initial_latch", value(0ul)},
    }};
    // The args are pointers into this tree in the order the struct expects, so the words must
    // outlive any page built from them. Tests null single entries to imitate missing keys.
    onyx_misc_io_args args() {
        return {tree.getp("misc_io_report_period"),
                tree.getp("misc_io_on_report_events"),
                tree.getp("ain_threshold"),
                tree.getp("misc_io_analog_enable"),
                tree.getp("digital_io_threshold_ticks"),
                tree.getp("digital_io_threshold_enable"),
                tree.getp("misc_io_initial_ddr"),
                tree.getp("misc_io_initial_latch")};
    }
    unsigned long operator[](char const* key) { return tree.get(key).conv<unsigned long>(); }
};

struct shown_page {
    // Declared before host because members are initialised in this order, and a QWidget may only
    // be created once the application exists.
    QApplication* app = ensure_qt_app();
    QWidget host;
    settings_page* page = nullptr;
    void show(generic_setting& setting) {
        ensure_qt_app();
        // The cast is unchecked: the setting given must be one whose init() returns a
        // settings_page. The update() after it reads the words into the widgets.
        page = static_cast<settings_page*>(setting.init(&host));
        page->update();
    }
};

// The first setting named `name` below `parent`, after `skip` others.
generic_setting* find(generic_setting* parent, std::string const& name, int skip = 0) {
    // Looks at direct children only. The && evaluates skip-- only when the name matches, so with
    // skip = 1 the first namesake is passed over and the second returned; null means there were
    // too few.
    for (auto const& child : parent->get_children())
        if (child->get_name() == name && skip-- == 0)
            return child.get();
    return nullptr;
}

// Valid only for settings whose widget is a combo box, as the cast is not checked.
QString combo_text(generic_setting* s) {
    return static_cast<QComboBox*>(s->get_widget())->currentText();
}

QLineEdit* line(generic_setting* s) {
    return static_cast<QLineEdit*>(s->get_widget());
}

TEST(misc_io_pages, report_bits_change_alone_and_unshown_bits_stay) {
    // Bit 11 has no box on the ONYX 2, bit 5 none on the ONYX 3.
    for (unsigned hidden : {11u, 5u}) {
        SCOPED_TRACE(hidden);
        onyx_words words;
        // One bit with a box on the page and one without. For bit 11 the word starts at 0x0801,
        // becomes 0x0a01 when "PWM Input" sets bit 9, and 0x0a00 when bit 0 is cleared.
        words.tree.get("misc_io_on_report_events") = 0x0001ul | (1ul << hidden);
        std::unique_ptr<onyx_misc_io> page;
        if (hidden == 11)
            page = std::make_unique<onyx2_misc_io>(words.args());
        else
            page = std::make_unique<onyx3_misc_io>(words.args());
        shown_page shown;
        shown.show(*page);
        tick(find(page.get(), "PWM Input"), true);
        EXPECT_EQ(words["misc_io_on_report_events"], 0x0201ul | (1ul << hidden));
        tick(find(page.get(), "Report On Period"), false);
        EXPECT_EQ(words["misc_io_on_report_events"], 0x0200ul | (1ul << hidden));
        // A refresh has to show the new state without writing the word back.
        shown.page->update();
        EXPECT_TRUE(
            static_cast<QCheckBox*>(find(page.get(), "PWM Input")->get_widget())->isChecked());
        EXPECT_EQ(words["misc_io_on_report_events"], 0x0200ul | (1ul << hidden));
    }
    // Each labelled box of the ONYX 2, in its group order, and its bit.
    struct row {
        char const* label;
        int skip;
        unsigned bit;
    };
    // "EMISC 1" and "EMISC 2" occur twice on the page, so the skip picks the namesake: the first
    // "EMISC 1" is bit 1 and the second is bit 5.
    for (auto const& r :
         {row{"Enable GPS Reporting", 0, 10}, row{"EMISC 1", 0, 1}, row{"EMISC 2", 0, 2},
          row{"MISC 5", 0, 3}, row{"MISC 6", 0, 4}, row{"EMISC 1", 1, 5}, row{"EMISC 2", 1, 6},
          row{"Vehicle Battery", 0, 7}, row{"Temperature", 0, 8}}) {
        SCOPED_TRACE(r.label);
        // Fresh words for each row, so the expected value is always bit 0 plus the one box;
        // "Temperature" gives 0x0101.
        onyx_words words;
        onyx2_misc_io page(words.args());
        shown_page shown;
        shown.show(page);
        tick(find(&page, r.label, r.skip), true);
        EXPECT_EQ(words["misc_io_on_report_events"], 0x0001ul | (1ul << r.bit));
    }
}

// A pin is the same bit in two words: the ddr bit makes it an output, and the latch bit says
// whether that output starts on. The first half reads the words into the boxes, the second half
// writes them.
TEST(misc_io_pages, onyx_pins_both_ways) {
    struct shown_case {
        unsigned long ddr, latch;
        char const* pin0;
    };
    for (auto const& c :
         {shown_case{0, 1, "Digital Input"}, shown_case{1, 0, "Digital Output (Initially Off)"},
          shown_case{1, 1, "Digital Output (Initially On)"}}) {
        onyx_words words;
        words.tree.get("misc_io_initial_ddr") = c.ddr;
        words.tree.get("misc_io_initial_latch") = c.latch;
        onyx2_misc_io page(words.args());
        shown_page shown;
        shown.show(page);
        ASSERT_EQ(page.pin_settings.size(), 4u);
        EXPECT_EQ(combo_text(page.pin_settings[0]), c.pin0);
        EXPECT_EQ(combo_text(page.pin_settings[1]), "Digital Input");
        // In the first case the latch bit is set on an input pin, where the box does not show it.
        // Showing the page must not clear it.
        EXPECT_EQ(words["misc_io_initial_latch"], c.latch);
    }
    onyx_words words;
    words.tree.get("misc_io_initial_ddr") = 0x7ul;
    words.tree.get("misc_io_initial_latch") = 0x7ul;
    onyx2_misc_io page(words.args());
    shown_page shown;
    shown.show(page);
    // Pins 0 to 2 start as outputs that are on. Turning pin 2 into an input clears bit 2 in both
    // words, so 0x7 becomes 0x3 in each.
    choose(page.pin_settings[2], "Digital Input");
    EXPECT_EQ(words["misc_io_initial_ddr"], 0x3ul);
    EXPECT_EQ(words["misc_io_initial_latch"], 0x3ul);
    // Sets bit 3 in both words, 0x3 to 0xb. The next choice turns pin 0 off, which clears only its
    // latch bit: ddr stays 0xb and latch becomes 0xa.
    choose(page.pin_settings[3], "Digital Output (Initially On)");
    EXPECT_EQ(words["misc_io_initial_ddr"], 0xbul);
    EXPECT_EQ(words["misc_io_initial_latch"], 0xbul);
    choose(page.pin_settings[0], "Digital Output (Initially Off)");
    EXPECT_EQ(words["misc_io_initial_ddr"], 0xbul);
    EXPECT_EQ(words["misc_io_initial_latch"], 0xaul);
}

TEST(misc_io_pages, threshold_in_volts_and_only_what_the_word_holds) {
    onyx_words words;
    onyx2_misc_io page(words.args());
    shown_page shown;
    shown.show(page);
    auto* threshold = find(&page, "Threshold (V)");
    ASSERT_NE(threshold, nullptr);
    // One tick is about 0.010155 V, so 492 ticks read as 4.99627 V. Going back, the division is
    // cut to a whole number: 40 V is about 3938.9 ticks and is stored as 3938.
    EXPECT_EQ(line(threshold)->text(), "4.99627");
    line(threshold)->setText("40");
    EXPECT_EQ(words["digital_io_threshold_ticks"], 3938ul);
    line(threshold)->setText("5");
    EXPECT_EQ(words["digital_io_threshold_ticks"], 492ul);
    // The typed "5" is replaced by the voltage the stored ticks stand for, and showing that must
    // not write the ticks again.
    shown.page->update();
    EXPECT_EQ(line(threshold)->text(), "4.99627");
    EXPECT_EQ(words["digital_io_threshold_ticks"], 492ul);

    // The field refuses them as typed, and the page stores nothing for
    // them however they arrive.
    for (char const* text : {"1e300", "666", "inf"}) {
        SCOPED_TRACE(text);
        line(threshold)->clear();
        QTest::keyClicks(line(threshold), text);
        EXPECT_NE(line(threshold)->text(), text);
        // Typing may have stored an accepted beginning such as "66", so a good value goes in
        // first. setText() then bypasses the field's input check, which leaves the page's own
        // check to reject the text.
        line(threshold)->setText("5");
        line(threshold)->setText(text);
        EXPECT_EQ(words["digital_io_threshold_ticks"], 492ul);
    }
    // The highest whole voltage that is accepted: 665 V comes to 65484 ticks, while 666 V would
    // pass the 65535 that 16 bits can hold.
    line(threshold)->setText("665");
    EXPECT_EQ(words["digital_io_threshold_ticks"], 65484ul);

    tick(find(&page, "Enable 40V (EMISC1-2)"), true);
    EXPECT_EQ(words["digital_io_threshold_enable"], 1ul);
    // The percentage is stored as typed, with no conversion.
    line(find(&page, "Change (%)"))->setText("55");
    EXPECT_EQ(words["ain_threshold"], 55ul);
}

value veltessel_tree(unsigned long ddr, unsigned long latch) {
    return value(value::object_t{{"misc_io_initial_ddr", value(ddr)},
                                 {"misc_io_analog_enable", value(0ul)},
                                 {"misc_io_initial_latch", value(latch)}});
}

veltessel_misc_io_args veltessel_args(value& tree) {
    return {tree.getp("misc_io_initial_ddr"), tree.getp("misc_io_analog_enable"),
            tree.getp("misc_io_initial_latch")};
}

TEST(misc_io_pages, veltessel_pin_modes_and_analog_outputs) {
    // Each pin has two bits in the ddr word: 6 is binary 0110, so "MISC 1" has 10 (digital input)
    // and "MISC 2" has 01 (output, on). In 0x5200 bits 8 to 11 hold the first voltage, 2, and bits
    // 12 to 15 the second, 5.
    value tree = veltessel_tree(6, 0x5200);
    veltessel_misc_io page(veltessel_args(tree));
    shown_page shown;
    shown.show(page);
    ASSERT_EQ(page.initial_setup_settings.size(), 6u);
    EXPECT_EQ(combo_text(find(&page, "MISC 1")), "Digital Input");
    EXPECT_EQ(combo_text(find(&page, "MISC 2")), "Digital Output (Initially On)");

    // Each mode of "MISC 2" as bits 2 and 3, "MISC 1" left alone.
    struct mode {
        char const* text;
        unsigned long ddr;
    };
    // The pair for "MISC 2" is 00 for off, 11 for analog, 10 for digital input and 01 for on, with
    // the 10 of "MISC 1" below it: 1110 is 0xe. The first mode differs from the stored one, so
    // each choice is a change.
    for (auto const& m : {mode{"Digital Output (Initially Off)", 0x2}, mode{"Analog Input", 0xe},
                          mode{"Digital Input", 0xa}, mode{"Digital Output (Initially On)", 0x6}}) {
        SCOPED_TRACE(m.text);
        choose(find(&page, "MISC 2"), m.text);
        EXPECT_EQ(tree.get("misc_io_initial_ddr").conv<unsigned long>(), m.ddr);
    }

    auto* first = dynamic_cast<spin_box_setting<unsigned char>*>(find(&page, "Voltage (V)"));
    auto* second = dynamic_cast<spin_box_setting<unsigned char>*>(find(&page, "Voltage (V)", 1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->spin->current, 2);
    EXPECT_EQ(second->spin->current, 5);
    // A voltage can be edited only while its own output is ticked; ticking output 1 must not
    // unlock the second box.
    EXPECT_FALSE(first->is_writable());
    tick(find(&page, "Analog Output 1"), true);
    EXPECT_TRUE(first->is_writable());
    EXPECT_FALSE(second->is_writable());
    EXPECT_EQ(tree.get("misc_io_analog_enable").conv<unsigned long>(), 1ul);
    // From 2 to 3 changes only the lower of the two voltage digits, 0x5200 to 0x5300. The later
    // step from 5 to 1 changes only the upper one, 0x5300 to 0x1300.
    first->spin->stepBy(1);
    EXPECT_EQ(tree.get("misc_io_initial_latch").conv<unsigned long>(), 0x5300ul);
    tick(find(&page, "Analog Output 2"), true);
    second->spin->stepBy(-4);
    EXPECT_EQ(tree.get("misc_io_initial_latch").conv<unsigned long>(), 0x1300ul);
    tick(find(&page, "Analog Output 1"), false);
    EXPECT_FALSE(first->is_writable());
    // Bit 1 belongs to output 2, which is still ticked, so clearing output 1 leaves 2.
    EXPECT_EQ(tree.get("misc_io_analog_enable").conv<unsigned long>(), 2ul);
}

TEST(misc_io_pages, showing_and_refreshing_changes_no_word) {
    // Values a careless refresh would rewrite: an input pin with its latch
    // bit set, a tick count whose volts round down again, unshown bits, a
    // voltage nibble above the spin box's range.
    onyx_words words;
    words.tree.get("misc_io_on_report_events") = 0xfffful;
    // ddr 0101 with latch 1110 makes pins 1 and 3 inputs whose latch bits are set, and pin 0 an
    // output that is off.
    words.tree.get("misc_io_initial_ddr") = 0x0005ul;
    words.tree.get("misc_io_initial_latch") = 0x000eul;
    words.tree.get("digital_io_threshold_ticks") = 493ul;
    words.tree.get("ain_threshold") = 100ul;
    value tessel = veltessel_tree(0xffff, 0xf8ff);
    tessel.get("misc_io_analog_enable") = 0x3ul;

    onyx2_misc_io onyx2(words.args());
    onyx3_misc_io onyx3(words.args());
    veltessel_misc_io vel(veltessel_args(tessel));
    // Copies taken before a page is shown. Both ONYX pages work on the same words, so a change
    // made by either would also show up in the later comparisons.
    value const before = words.tree, tessel_before = tessel;
    for (generic_setting* page : std::initializer_list<generic_setting*>{&onyx2, &onyx3, &vel}) {
        shown_page shown;
        shown.show(*page);
        shown.page->update();
        // The second refresh runs on whatever the first one left in the widgets, which catches a
        // value that drifts a little with each pass.
        shown.page->update();
        EXPECT_EQ(words.tree, before);
        EXPECT_EQ(tessel, tessel_before);
    }
}

TEST(misc_io_pages, missing_keys_leave_rows_out) {
    // No key is given at all: the page must still open, with no settings in it.
    onyx_misc_io_args none;
    onyx2_misc_io empty(none);
    shown_page shown;
    shown.show(empty);
    EXPECT_TRUE(empty.get_children().empty());

    onyx_words words;
    auto args = words.args();
    // Without the ticks the threshold field goes, but its enable box has its own word and stays.
    // Without the latch no pin box can be built, since a pin needs both words, although the ddr
    // word is still there.
    args.digital_io_threshold_ticks = nullptr;
    args.misc_io_initial_latch = nullptr;
    onyx3_misc_io page(args);
    shown_page again;
    again.show(page);
    EXPECT_EQ(find(&page, "Threshold (V)"), nullptr);
    EXPECT_TRUE(page.pin_settings.empty());
    EXPECT_NE(find(&page, "Enable Orientation Reporting"), nullptr);
    EXPECT_NE(find(&page, "Enable 40V (MISC2)"), nullptr);
}

} // namespace
