// The time sync, logger and sleep mode pages over the tree the settings
// reader makes of an ONYX 2 block.
#include "core/device/cm_net.h"
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/sleep_mode_settings.h"
#include "gui/pages/time_sync_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/user_edits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using qor::core::cm_net;
using qor::core::get_ae;
using qor::core::get_dwcan;
using qor::core::value;
using namespace qor::pd;

// A zeroed block of the size the serializer asks for decodes into the tree these pages point into.
// Tests rely on its switches starting off.
value onyx2_tree() {
    auto serializer = qor::core::isettings_serializer::create(qor::core::device_type{0}, nullptr);
    std::vector<unsigned char> block(serializer->get_size(), 0);
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

// The returned widget is the settings_page itself, so a caller can cast it and update it again
// after changing the tree.
QWidget* show_page(generic_setting& setting, QWidget* host) {
    QWidget* page = setting.init(host);
    static_cast<settings_page*>(page)->update();
    return page;
}

// The names of the settings a page's rows show, top to bottom.
QStringList row_labels(generic_setting const& page) {
    // Walks the rows of every form layout under the page and matches the widgets found there to
    // the page's child settings. The names come from the settings, but their order and presence
    // come from the layout, so a child that was never placed does not appear.
    QStringList out;
    // A setting's widget may sit inside a container that fills the cell, so containment counts as
    // well as identity. A null part, such as a setting without a label, matches nothing.
    auto const holds = [](QWidget* w, QWidget* part) {
        return part && (w == part || w->isAncestorOf(part));
    };
    for (auto* layout : page.get_widget()->findChildren<QFormLayout*>())
        for (int i = 0; i < layout->rowCount(); ++i)
            for (auto role :
                 {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole}) {
                // A row that spans both columns has no label or field item, and an item may hold a
                // layout in place of a widget. Both cases end up as null and are skipped.
                auto* item = layout->itemAt(i, role);
                QWidget* w = item ? item->widget() : nullptr;
                if (!w)
                    continue;
                for (auto const& child : page.get_children()) {
                    QString const name = QString::fromStdString(child->get_name());
                    // The label cell and the field cell of one row both lead to the same setting,
                    // so a name equal to the last one added is dropped.
                    if ((holds(w, child->get_widget()) || holds(w, child->get_label())) &&
                        (out.isEmpty() || out.back() != name))
                        out << name;
                }
            }
    return out;
}

// The node refers into the tree and the page is given its address, so the order of the members
// matters. The page comes last and is destroyed first, while the tree and the host still exist.
struct time_sync_page {
    value tree = onyx2_tree();
    value& node = tree.get("time_sync");
    QWidget host;
    time_sync_settings page;
    explicit time_sync_page(std::vector<cm_net> networks) : page(std::move(networks), &node) {
        show_page(page, &host);
    }
    void refresh() { static_cast<settings_page*>(page.get_widget())->update(); }
};

TEST(time_sync_page, index_table_both_ways) {
    ensure_qt_app();
    struct row {
        cm_net net;
        unsigned long index;
    };
    // The stored index is neither the network's number nor its place in the list: DW CAN 08 is
    // stored as 1, and AE 01, third in this list, as 8. The second model has DW CAN 02 at index 2,
    // although it is second in its own list.
    std::vector<cm_net> const kite2{get_dwcan(1), get_dwcan(8), get_ae(1), get_ae(2)};
    std::vector<cm_net> const two{get_dwcan(1), get_dwcan(2)};
    struct model {
        std::vector<cm_net> networks;
        std::vector<row> rows;
    };
    for (auto const& m :
         {model{kite2, {{get_dwcan(1), 0}, {get_dwcan(8), 1}, {get_ae(1), 8}, {get_ae(2), 9}}},
          model{two, {{get_dwcan(1), 0}, {get_dwcan(2), 2}}}}) {
        time_sync_page t(m.networks);
        // The combo has to offer the networks the page was given, in the same order and with
        // nothing added.
        QStringList offered;
        for (int i = 0; i < combo_of(t.page.master_network)->count(); ++i)
            offered << combo_of(t.page.master_network)->itemText(i);
        QStringList names;
        for (auto net : m.networks)
            names << qor::core::network_to_string(net);
        EXPECT_EQ(offered, names);
        for (auto const& r : m.rows) {
            QString const name = qor::core::network_to_string(r.net);
            // Chosen on the page, stored as its index.
            t.node.get("master_network") = 0xeeul;
            // This value is no index in the tables, so a pick that failed to write its node cannot
            // pass by accident.
            t.node.get("slave_network") = 0xeeul;
            // Clearing the selection first makes the pick a change of index even for a network
            // that was already current.
            combo_of(t.page.master_network)->setCurrentIndex(-1);
            combo_of(t.page.slave_network)->setCurrentIndex(-1);
            choose(t.page.master_network, name);
            choose(t.page.slave_network, name);
            EXPECT_EQ(t.node.get("master_network").conv<unsigned long>(), r.index)
                << name.toStdString();
            EXPECT_EQ(t.node.get("slave_network").conv<unsigned long>(), r.index)
                << name.toStdString();
            // Stored as its index, shown by name.
            t.node.get("master_network") = r.index;
            t.refresh();
            EXPECT_EQ(combo_of(t.page.master_network)->currentText(), name);
        }
    }
    // The table is shared by all models, so it is checked apart from any page. AE networks sit at
    // 7 plus their number in the cases tested: AE 01 at 8, AE 02 at 9 and AE 12 at 19.
    EXPECT_EQ(time_sync_settings::net_map.size(), 20u);
    EXPECT_EQ(time_sync_settings::net_map.at(get_ae(12)), 19u);
}

TEST(time_sync_page, index_the_model_lacks_survives_a_show) {
    ensure_qt_app();
    // 9 is AE 02, 200 no network at all.
    for (unsigned long const index : {9ul, 200ul}) {
        // The model has two DW CAN networks only, so neither master index can be shown, while the
        // slave index 2 can.
        time_sync_page t({get_dwcan(1), get_dwcan(2)});
        t.node.get("master_network") = index;
        t.node.get("slave_network") = 2ul;
        t.refresh();
        EXPECT_EQ(combo_of(t.page.master_network)->currentIndex(), -1) << index;
        EXPECT_EQ(combo_of(t.page.slave_network)->currentText(), "DW CAN 02");
        // The second refresh starts from a combo with no selection. Writing that state back would
        // lose the stored index, which must still be there afterwards.
        t.refresh();
        EXPECT_EQ(t.node.get("master_network").conv<unsigned long>(), index);
        EXPECT_EQ(t.node.get("slave_network").conv<unsigned long>(), 2u);
    }
}

TEST(time_sync_page, rows_and_their_switches) {
    ensure_qt_app();
    time_sync_page t({get_dwcan(1), get_dwcan(2)});
    EXPECT_EQ(row_labels(t.page),
              QStringList({"Master Enabled", "Master Network", "Slave Enabled", "Slave Network"}))
        << row_labels(t.page).join(",").toStdString();
    EXPECT_EQ(t.page.get_ui_type(), generic_setting::ui_type::page);
    // Stores DW CAN 02 while the switch is off, so there is a choice to be kept when the row is
    // unlocked and locked again.
    t.node.get("master_network") = 2ul;
    t.refresh();
    EXPECT_FALSE(t.page.master_network->is_writable());
    EXPECT_FALSE(t.page.slave_network->is_writable());
    // Each switch governs its own network row: turning the master on leaves the slave's network
    // locked.
    static_cast<QCheckBox*>(t.page.master_enable->get_widget())->setChecked(true);
    EXPECT_EQ(t.node.get("master_enable"), value(true));
    EXPECT_TRUE(t.page.master_network->is_writable());
    EXPECT_FALSE(t.page.slave_network->is_writable());
    static_cast<QCheckBox*>(t.page.master_enable->get_widget())->setChecked(false);
    EXPECT_FALSE(t.page.master_network->is_writable());
    // Disabled, it keeps its choice.
    EXPECT_EQ(combo_of(t.page.master_network)->currentText(), "DW CAN 02");
}

TEST(logger_page, rows_per_record) {
    ensure_qt_app();
    value tree = onyx2_tree();
    value& flags = tree.get("flags");
    // This value lives outside the tree, which works because the page takes plain pointers to
    // whatever it edits.
    value extraction(false);
    struct row {
        // A null pointer leaves its row out, and with all three null the page is empty. The labels
        // follow the order on the page, not that of the pointers: the default logger is passed
        // last and shown first.
        logger_params params;
        QStringList labels;
    };
    row const rows[] = {
        {{flags.getp("disable_usb_check_on_boot"), nullptr, flags.getp("enable_default_logger")},
         {"Always Log Enabled Networks", "Load script on boot even if USB is connected"}},
        {{flags.getp("disable_usb_check_on_boot"), nullptr, nullptr},
         {"Load script on boot even if USB is connected"}},
        {{nullptr, &extraction, nullptr}, {"Disable logging during extraction"}},
        {{flags.getp("disable_usb_check_on_boot"), &extraction, nullptr},
         {"Load script on boot even if USB is connected", "Disable logging during extraction"}},
        {{}, {}},
    };
    for (auto const& r : rows) {
        logger_settings page(r.params);
        EXPECT_EQ(page.get_name(), "Logger Settings");
        QWidget host;
        show_page(page, &host);
        EXPECT_EQ(row_labels(page), r.labels);
        // Only placed settings reach row_labels, so the count also rules out a child that was
        // created but never given a row.
        EXPECT_EQ(page.get_children().size(), static_cast<std::size_t>(r.labels.size()));
    }

    logger_settings onyx2(
        {flags.getp("disable_usb_check_on_boot"), nullptr, flags.getp("enable_default_logger")});
    QWidget host;
    show_page(onyx2, &host);
    // The child is found by its name, and ticking it must write its own flag while the flag in the
    // other row stays false.
    static_cast<QCheckBox*>(onyx2.get("Always Log Enabled Networks")->get_widget())
        ->setChecked(true);
    EXPECT_EQ(flags.get("enable_default_logger"), value(true));
    EXPECT_EQ(flags.get("disable_usb_check_on_boot"), value(false));
}

TEST(sleep_mode_page, timeout_follows_the_mode) {
    ensure_qt_app();
    value tree = onyx2_tree();
    value& mode = tree.get("pwr_man_enable");
    value& timeout = tree.get("pwr_man_timeout");
    // A value other than zero, so that losing it on a change of mode would be noticed.
    timeout = 1500ul;
    sleep_mode_settings page(&mode, &timeout);
    QWidget host;
    QWidget* shown = show_page(page, &host);
    EXPECT_EQ(row_labels(page), QStringList({"Mode", "Sleep Mode Timeout (ms)"}))
        << row_labels(page).join(",").toStdString() << page.get_children().size();
    // The locked timeout checked next depends on this starting mode, so the test ends here if the
    // block decodes to another one.
    ASSERT_EQ(mode, value("Disabled"));
    EXPECT_FALSE(page.timeout->is_writable());
    EXPECT_EQ(page.timeout->spin->edit()->text(), "1500");
    struct row {
        char const* mode;
        bool writable;
    };
    // Starts with a mode other than the stored "Disabled", and no two neighbours are equal, so
    // each pick is a change. The timeout is locked for "Disabled" and keeps its number throughout.
    for (auto const& r :
         {row{"Power Management", true}, row{"Disabled", false}, row{"Instant Wakeup", true}}) {
        choose(page.mode, r.mode);
        EXPECT_EQ(mode, value(r.mode));
        EXPECT_EQ(page.timeout->is_writable(), r.writable) << r.mode;
        EXPECT_EQ(timeout.conv<unsigned long>(), 1500u);
    }
    // A mode of no known name shows no choice and leaves the timeout editable.
    mode = "Deep Sleep";
    static_cast<settings_page*>(shown)->update();
    // The lock goes with "Disabled" alone: a name the combo lacks leaves the timeout open, and
    // showing it does not replace the text in the node.
    EXPECT_EQ(combo_of(page.mode)->currentIndex(), -1);
    EXPECT_TRUE(page.timeout->is_writable());
    EXPECT_EQ(mode, value("Deep Sleep"));

    // The keys arrive one at a time and each is checked as it comes. The first number is 2^32 - 1,
    // the largest that fits in 32 bits. The second is one more: its first nine digits are taken,
    // the final 6 is refused, and the field and the node stay at 429496729.
    QLineEdit* edit = page.timeout->spin->edit();
    edit->clear();
    QTest::keyClicks(edit, "4294967295");
    EXPECT_EQ(timeout.conv<unsigned long>(), 4294967295u);
    edit->clear();
    QTest::keyClicks(edit, "4294967296");
    EXPECT_EQ(timeout.conv<unsigned long>(), 429496729u);
    EXPECT_EQ(edit->text(), "429496729");
}

} // namespace
