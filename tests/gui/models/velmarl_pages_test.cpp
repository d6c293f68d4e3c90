// The VEL-Marl page's switch table by device type, and the orientation
// reporting box over the report-event word it shares with other reports.
#include "gui/pages/orientation_reporting.h"
#include "gui/pages/velmarl_switch.h"
#include "gui/settings/leaf_settings.h"
#include "tests/gui/models/zentra_device.h"

#include <QCheckBox>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using qor::pd::velmarl_switch;

// One expected port: its label, its index in the page's table and the value its option_bits must
// have.
struct port_row {
    char const* name;
    int index;
    unsigned kind;
};

// The ports are grouped by the label of their switch. Firmware tabs are compared in order, as
// pairs of chip and count.
struct switch_case {
    unsigned type;
    std::map<QString, std::vector<port_row>> ports;
    std::vector<std::pair<velmarl_switch::fw_tab::switch_type, int>> fw_tabs;
};

using chip = velmarl_switch::fw_tab::switch_type;

// The index runs on across switches: on type 24 Switch A ends at 8 and Switch B starts at 9. It
// follows the row order and not the label, so A9 has index 6 on type 23 and 8 on type 24, where it
// comes after A11.
std::vector<switch_case> const switch_cases = {
    {23,
     {{"Switch A",
       {{"A1", 0, 0},
        {"A2", 1, 0},
        {"A3", 2, 0},
        {"A4", 3, 0},
        {"A5", 4, 0},
        {"A6", 5, 0},
        {"A9", 6, 3},
        {"A10", 7, 3}}}},
     {{chip::chip_0, 2}}},
    {24,
     {{"Switch A",
       {{"A1", 0, 1},
        {"A2", 1, 1},
        {"A3", 2, 1},
        {"A4", 3, 1},
        {"A5", 4, 1},
        {"A6", 5, 1},
        {"A8", 6, 1},
        {"A11", 7, 1},
        {"A9", 8, 3}}},
      {"Switch B",
       {{"B1", 9, 1},
        {"B2", 10, 1},
        {"B3", 11, 1},
        {"B4", 12, 1},
        {"B5", 13, 1},
        {"B6", 14, 1},
        {"B7", 15, 1},
        {"B8", 16, 1},
        {"B9", 17, 3}}}},
     {{chip::chip_0, 1}, {chip::chip_1, 1}}},
};

// Looks up the page factory by device type and calls it on the device, then runs init_ui itself
// before searching for child pages.
TEST(velmarl_pages, port_rows_and_firmware_tabs_follow_the_device_type) {
    ensure_qt_app();
    for (auto const& c : switch_cases) {
        SCOPED_TRACE(c.type);
        auto d = zentra::make(c.type, zentra::full_tree(c.type));
        auto root = qor::pd::settings_page_for(qor::core::device_type{c.type})(d.get());
        root->init_ui(nullptr);
        auto* page = zentra::child_of<velmarl_switch>(*root);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->get_name(), "Marl Ethernet Switch");
        EXPECT_EQ(page->get_value(), d.tree().getp("switch_settings"));
        // The loop below walks the expected switches, so an extra one on the page would go
        // unnoticed without this count.
        ASSERT_EQ(page->ports.size(), c.ports.size());
        for (auto const& [label, rows] : c.ports) {
            SCOPED_TRACE(label.toStdString());
            auto const& made = page->ports.at(label);
            // Must be fatal, because the loop indexes both lists with the same i.
            ASSERT_EQ(made.size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(made[i].name, rows[i].name);
                EXPECT_EQ(made[i].index, rows[i].index);
                EXPECT_EQ(made[i].option_bits, rows[i].kind) << rows[i].name;
            }
        }
        ASSERT_EQ(page->fw_tabs.size(), c.fw_tabs.size());
        for (std::size_t i = 0; i < c.fw_tabs.size(); ++i) {
            EXPECT_EQ(page->fw_tabs[i].chip, c.fw_tabs[i].first);
            EXPECT_EQ(page->fw_tabs[i].count, c.fw_tabs[i].second);
        }
        // The page's orientation box is on the model's report-event word.
        auto* orientation = zentra::child_of<orientation_reporting>(*root);
        ASSERT_NE(orientation, nullptr);
        // Compares addresses: the box has to work on the model's own word, so that other reports
        // kept there stay in step.
        EXPECT_EQ(orientation->report_events, d.tree().getp("misc_io_on_report_events"));
    }
}

// A word, the box it shows, the word once shown, then after checking and
// after unchecking the box.
struct orientation_case {
    unsigned long word;
    bool shown_checked;
    unsigned long shown;
    unsigned long checked;
    unsigned long unchecked;
};

// The three bits are 0x0001, 0x0002 and 0x0008, together 0x000B. Checking ORs them in, 0x0004 |
// 0x000B = 0x000F, and unchecking clears all three, which gives 0x0004 again.
TEST(velmarl_pages, orientation_box_switches_only_its_three_bits) {
    ensure_qt_app();
    std::vector<orientation_case> const cases = {
        {0x0004, false, 0x0004, 0x000F, 0x0004},
        // Any one of the three bits shows the box checked; showing it leaves
        // the word as stored.
        {0x0001, true, 0x0001, 0x0001, 0x0000},
        {0x0008, true, 0x0008, 0x0008, 0x0000},
        {0xFFF4, false, 0xFFF4, 0xFFFF, 0xFFF4},
        {0x000B, true, 0x000B, 0x000B, 0x0000},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.word);
        // The page keeps a pointer to this value, so it is declared first and outlives the page.
        value word(c.word);
        orientation_reporting page(&word);
        QWidget host;
        ASSERT_NE(page.init(&host), nullptr);
        EXPECT_EQ(page.get_name(), "Orientation Reporting");
        ASSERT_EQ(page.get_children().size(), 1u);
        EXPECT_EQ(page.enable_box->get_name(), "Enable Orientation Reporting");
        page.update();
        auto* box = static_cast<QCheckBox*>(page.enable_box->get_widget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), c.shown_checked);
        EXPECT_EQ(word.conv<unsigned long>(), c.shown);
        // A check box signals only a real change. Where it is already checked nothing is written,
        // so 0x0001 stays 0x0001 and is not filled up to 0x000B.
        box->setChecked(true);
        EXPECT_EQ(word.conv<unsigned long>(), c.checked);
        // Clears all three bits whichever were set: 0x0008 becomes 0, and 0xFFFF becomes 0xFFF4.
        box->setChecked(false);
        EXPECT_EQ(word.conv<unsigned long>(), c.unchecked);
        // A refresh re-reads the word: the box is the word's, not its own.
        word = 0x0002ul;
        page.update();
        page.update_callbacks();
        // 0x0002 is the one of the three bits that the table does not try alone. The box was
        // unchecked just before, so the check mark can only come from the word.
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(word.conv<unsigned long>(), 0x0002u);
        // The box has to be unchecked first, since checking a checked box would do nothing. The
        // word goes from 0x0002 to 0 and then to the full 0x000B.
        box->setChecked(false);
        box->setChecked(true);
        EXPECT_EQ(word.conv<unsigned long>(), 0x000Bu);
    }
}

} // namespace
