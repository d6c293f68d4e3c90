// The performance test and reporting pages over the tree the settings reader
// makes of a VEL-Tessel block, and the Linux page over an ONYX 3 tree with a
// scripted software updater.
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/pages/linux_settings.h"
#include "gui/pages/reporting_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "sim/fake_device.h"
#include "tests/gui/qt_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

// Zero bytes decode the report flags to false, which is why the interval fields of the reporting
// page start out locked.
value tree_of(unsigned type) {
    auto serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr);
    std::vector<unsigned char> block(serializer->get_size(), 0);
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

// Building and loading are separate steps: init makes the widgets under host, and update then
// fills them from the tree. The cast is unchecked, so setting must be one whose init returns a
// settings_page.
QWidget* show_page(generic_setting& setting, QWidget* host) {
    QWidget* page = setting.init(host);
    static_cast<settings_page*>(page)->update();
    return page;
}

// What each card row of a page shows: a plain row its label, a form its
// title.
QStringList card_rows(QWidget* page) {
    QStringList out;
    auto* card = page->findChild<card_styled_form*>();
    for (auto* row : card->get_rows()) {
        // The form test comes first because a form may contain labels of its own, and its row
        // would otherwise be taken for a plain one. The brackets keep a group apart from a plain
        // row of the same text. A row with neither adds nothing to the list.
        if (auto* f = qobject_cast<form*>(row->get_content()))
            out << "[" + f->get_title() + "]";
        else if (auto* label = row->findChild<QLabel*>())
            out << label->text();
    }
    return out;
}

TEST(performance_page, rows_per_options) {
    ensure_qt_app();
    value tree = tree_of(12);
    value* blast = tree.getp("enable_performance_blast_test");
    value* latency = tree.getp("enable_latency_test");
    // Options with both pointers null convert to false, so a caller can tell that there is nothing
    // to show before building the page.
    EXPECT_FALSE(static_cast<bool>(performance_options{}));
    struct row {
        performance_options options;
        std::vector<std::string> names;
    };
    // A null pointer leaves its row out and does not shift the meaning of the other: with blast
    // null, the latency row is the only one and moves up to index 0.
    for (auto const& r :
         {row{{nullptr, latency}, {"Enable Hardware COM Latency Test"}},
          row{{blast, latency},
              {"Enable Performance Blast Test", "Enable Hardware COM Latency Test"}},
          row{{}, {}}}) {
        performance_tests page(r.options);
        QWidget host;
        show_page(page, &host);
        std::vector<std::string> names;
        for (auto const& c : page.get_children())
            names.push_back(c->get_name());
        EXPECT_EQ(names, r.names);
    }
    performance_tests page({nullptr, latency});
    QWidget host;
    show_page(page, &host);
    EXPECT_EQ(page.get_children()[0]->description,
              "Sends periodic Latency Report from the hardware.");
    // The box writes straight through the pointer given in the options, so the tree changes with
    // no separate save.
    static_cast<QCheckBox*>(page.get_children()[0]->get_widget())->setChecked(true);
    EXPECT_EQ(*latency, value(true));
}

TEST(reporting_page, masks_to_rows) {
    ensure_qt_app();
    struct row {
        std::uint64_t mask;
        QStringList rows;
    };
    // The mask picks the reports bit by bit: 0x12 is 0x10 and 0x02, which adds the fan speed group
    // to the temperature group of 0x02 alone. 0x23 is 0x20, 0x02 and 0x01 and gives three rows.
    // 0xc0 has only bits above the six the page uses, so the card stays empty.
    for (auto const& r :
         {row{0x02, {"[Temperature Reporting]"}},
          row{0x12, {"[Temperature Reporting]", "[Fan Speed Reporting]"}},
          row{0x23, {"Enable ORB2 GPS Reporting", "[Temperature Reporting]", "[MISC IO]"}},
          row{0xc0, {}}}) {
        value tree = tree_of(12);
        vel_reporting page(r.mask, tree.getp("reporting"));
        QWidget host;
        EXPECT_EQ(card_rows(show_page(page, &host)), r.rows) << r.mask;
    }
}

TEST(reporting_page, intervals_follow_their_boxes) {
    ensure_qt_app();
    value tree = tree_of(12);
    value& reporting = tree.get("reporting");
    value& flags = reporting.get("flags");
    // 0x3f sets all six low bits, so every report the mask can select is on the page.
    vel_reporting page(0x3f, &reporting);
    QWidget host;
    show_page(page, &host);
    auto const box = [&](char const* name) {
        return static_cast<QCheckBox*>(page.get(name)->get_widget());
    };
    // The five interval fields share one name, so looking them up by name could not tell them
    // apart. They are collected in page order instead: index 1 belongs to GPS and index 4 to MISC
    // IO, and a reordering of the page would move these indexes.
    std::vector<generic_setting*> intervals;
    for (auto const& c : page.get_children())
        if (c->get_name() == "Interval (ms)")
            intervals.push_back(c.get());
    ASSERT_EQ(intervals.size(), 5u);
    for (auto* i : intervals)
        EXPECT_FALSE(i->is_writable());
    // Ticking one box must unlock its own interval and no other, hence the check of index 0 beside
    // that of index 1.
    box("GPS Reporting")->setChecked(true);
    EXPECT_EQ(flags.get("int_gps_enable"), value(true));
    EXPECT_TRUE(intervals[1]->is_writable());
    EXPECT_FALSE(intervals[0]->is_writable());
    QLineEdit* edit = static_cast<QLineEdit*>(intervals[1]->get_widget());
    // The field is emptied first so that the typed digits do not join the number already in it.
    edit->clear();
    QTest::keyClicks(edit, "65536");
    // The digits arrive one at a time. 6553 is accepted, but the last 6 would make 65536, one more
    // than 16 bits can hold, so that key is refused and 6553 stays.
    EXPECT_EQ(reporting.get("gps_interval_ms").conv<unsigned long>(), 6553u);

    // The MISC IO interval stays editable while any of its boxes is ticked.
    auto* misc = intervals[4];
    box("MISC1 PWM Input Reporting")->setChecked(true);
    box("Analog Input 1 Reporting")->setChecked(true);
    EXPECT_TRUE(misc->is_writable());
    // Analog Input 1 is still ticked here. An interval that followed just the box changed last
    // would lock at this point; it may lock only when the second box goes as well.
    box("MISC1 PWM Input Reporting")->setChecked(false);
    EXPECT_TRUE(misc->is_writable());
    box("Analog Input 1 Reporting")->setChecked(false);
    EXPECT_FALSE(misc->is_writable());

    // ORB2 moves both of its bits; a refresh shows the switch and writes
    // neither, however they differ.
    for (bool const on : {true, false}) {
        box("Enable ORB2 GPS Reporting")->setChecked(on);
        EXPECT_EQ(flags.get("orb2_gps_enable"), value(on));
        EXPECT_EQ(flags.get("orb2_gps_enable_2"), value(on));
        // Forcing the second bit to the opposite shows which one the switch reads. In the first
        // round the bits are true and false and the box must stay on, so it is not both bits
        // together; in the second they are false and true and it must stay off, so it is not
        // either of them. It shows orb2_gps_enable alone.
        flags.get("orb2_gps_enable_2") = !on;
        page.refresh();
        EXPECT_EQ(box("Enable ORB2 GPS Reporting")->isChecked(), on);
        EXPECT_EQ(flags.get("orb2_gps_enable"), value(on));
        EXPECT_EQ(flags.get("orb2_gps_enable_2"), value(!on));
    }
}

TEST(reporting_page, report_without_its_keys_is_left_out) {
    ensure_qt_app();
    struct row {
        char const* missing; // below `reporting`, "flags." for a report bit
        std::uint64_t mask;
        QStringList rows;
        char const* gone; // a setting the page must not have
    };
    // One missing key takes out everything that depends on it. Without "ain1" the whole MISC IO
    // group goes, including the MISC1 box whose own key is still there, and without one of the two
    // ORB2 bits the ORB2 switch goes.
    for (auto const& r :
         {row{"fan_speed_interval_ms", 0x12, {"[Temperature Reporting]"}, "Fan Speed Reporting"},
          row{"flags.ain1",
              0x23,
              {"Enable ORB2 GPS Reporting", "[Temperature Reporting]"},
              "MISC1 PWM Input Reporting"},
          row{"flags.orb2_gps_enable_2",
              0x23,
              {"[Temperature Reporting]", "[MISC IO]"},
              "Enable ORB2 GPS Reporting"}}) {
        value tree = tree_of(12);
        value& reporting = tree.get("reporting");
        std::string const key = r.missing;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. "flags.ain1" loses its six leading characters and "ain1" is erased from the flags,
        // while "fan_speed_interval_ms" is erased from the reporting node itself.
        bool const in_flags = key.rfind("flags.", 0) == 0;
        value& holder = in_flags ? reporting.get("flags") : reporting;
        // The key has to go before the page is constructed, because the page is given the node at
        // that point.
        holder.get_object().erase(in_flags ? key.substr(6) : key);
        vel_reporting page(r.mask, &reporting);
        QWidget host;
        EXPECT_EQ(card_rows(show_page(page, &host)), r.rows) << key;
        EXPECT_FALSE(page.has(r.gone)) << key;
    }
}

struct linux_page {
    // node refers into tree, so tree is declared first. The page gets raw pointers to node and
    // updater and is declared last, so it is destroyed before them.
    value tree = tree_of(1);
    value& node = tree.get("linux_settings");
    fake::updater updater;
    QWidget host;
    std::unique_ptr<onyx3_linux> page;
    // Kept apart from construction so that a test can first change the node or script the
    // updater's chips, and the page then starts from that state.
    void build(bool time_sync) {
        page = std::make_unique<onyx3_linux>(&node, &updater,
                                             time_sync ? tree.getp("network_time_sync") : nullptr);
        show_page(*page, &host);
        host.show();
    }
};

// An empty info leaves the property out altogether, which is a different case from a property
// holding 0, though both must read as an unknown boot device.
qor::core::chip_info linux_flash(std::optional<value> info) {
    qor::core::chip_info chip;
    chip.name = "Linux Flash";
    chip.version = {4, 1, 0, 7, qor::core::fw_build_type::release};
    if (info)
        chip.properties.emplace("component_info", *info);
    return chip;
}

TEST(linux_page, rows_and_details) {
    ensure_qt_app();
    for (bool const time_sync : {false, true}) {
        linux_page l;
        l.build(time_sync);
        std::vector<std::string> names;
        for (auto const& c : l.page->get_children())
            names.push_back(c->get_name());
        std::vector<std::string> wanted{"Allow boot", "WiFi Antenna Selection",
                                        "Configuration Port"};
        if (time_sync)
            wanted.push_back("Time Sync");
        EXPECT_EQ(names, wanted);
        EXPECT_EQ(l.page->details_label->text(), "");
    }

    struct row {
        std::optional<value> info;
        char const* boot;
    };
    linux_page l;
    l.updater.chips = {qor::core::chip_info{"Main", "main", {}, {}}};
    l.build(true);
    // 1, 2 and 3 name a boot device, while 0, 4 and -2 lie outside that range. The stored kind
    // matters too: a signed 2 counts like an unsigned one and true counts as 1, but the string "2"
    // is not turned into a number.
    for (auto const& r :
         {row{value(0ul), "Unknown"}, row{value(1ul), "SD Card/MMC Partition 2"},
          row{value(2ul), "SD Card/MMC Partition 3"}, row{value(3ul), "RAM"},
          row{value(4ul), "Unknown"}, row{std::nullopt, "Unknown"}, row{value(-2), "Unknown"},
          row{value(2), "SD Card/MMC Partition 3"}, row{value(true), "SD Card/MMC Partition 2"},
          row{value("2"), "Unknown"}}) {
        // The Main chip stands ahead of the Linux one, so the page has to pick its chip out of the
        // list and cannot just take the first.
        l.updater.chips = {qor::core::chip_info{"Main", "main", {}, {}}, linux_flash(r.info)};
        l.page->update();
        // The version is stored as 4, 1, 0, 7 and shown as 4.1.7, without its third number.
        EXPECT_EQ(l.page->details_label->text(), QString("Version: 4.1.7\nBoot Device: ") + r.boot);
    }
    // Without the chip the text stays; the button reads again.
    l.updater.chips = {};
    l.page->update();
    // This is the text of the table's last row, the string "2", kept because no Linux chip was
    // there to replace it.
    EXPECT_EQ(l.page->details_label->text(), "Version: 4.1.7\nBoot Device: Unknown");
    l.updater.chips = {linux_flash(value(3ul))};
    auto* refresh = l.host.findChild<QPushButton*>();
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    // No update is called here, so the new text can only come from the button's own reading of the
    // chips.
    EXPECT_EQ(l.page->details_label->text(), "Version: 4.1.7\nBoot Device: RAM");
}

TEST(linux_page, warning_follows_the_configuration_port) {
    ensure_qt_app();
    for (char const* start : {"USB", "Ethernet 01"}) {
        linux_page l;
        l.node.get("ethernet_config_port") = start;
        l.build(false);
        // isVisibleTo asks whether the label would show if its host did, so the result does not
        // depend on the window really being on screen.
        EXPECT_EQ(l.page->warning->isVisibleTo(&l.host), std::string(start) == "Ethernet 01");
        auto* combo = static_cast<QComboBox*>(l.page->get("Configuration Port")->get_widget());
        // In the round that starts on Ethernet 01 this selects the entry already current, so the
        // warning must also survive a selection that changes nothing.
        combo->setCurrentIndex(combo->findText("Ethernet 01"));
        EXPECT_TRUE(l.page->warning->isVisibleTo(&l.host));
        EXPECT_EQ(l.node.get("ethernet_config_port"), value("Ethernet 01"));
        combo->setCurrentIndex(combo->findText("USB"));
        EXPECT_FALSE(l.page->warning->isVisibleTo(&l.host));
        // A read that loads another value moves it too.
        l.node.get("ethernet_config_port") = "Ethernet 01";
        // Writing to the node does not tell the page anything; update loads the value. The warning
        // was just hidden by the choice of USB, so it can only have come back through this load.
        l.page->update();
        EXPECT_TRUE(l.page->warning->isVisibleTo(&l.host));
    }
}

} // namespace
