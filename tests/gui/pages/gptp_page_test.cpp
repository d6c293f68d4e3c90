// The gPTP page over the tree the settings reader makes of a VEL-Tessel 2
// block: rows shown and writable per profile and role, the master port grid
// and its bit set, and the interval editor.
#include "core/device/cm_net.h"
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/pages/gptp_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/readable_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <utility>

namespace {

using qor::core::cm_net;
using qor::core::get_ae;
using qor::core::value;
using namespace qor::pd;

// A tree of its own for every page, decoded from zeros, so no stored profile, role or port bit
// carries over between cases.
value tessel2_tree() {
    auto serializer = qor::core::isettings_serializer::create(qor::core::device_type{13}, nullptr);
    std::vector<unsigned char> block(serializer->get_size(), 0);
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

// Numbers start at 1, and a count of 0 gives an empty list.
std::vector<cm_net> ae_list(int count) {
    std::vector<cm_net> out;
    for (int n = 1; n <= count; ++n)
        out.push_back(get_ae(n));
    return out;
}

// The references need the tree before them, and the page comes last so that it is destroyed before
// the host and the tree it points into. Stored values are set by the constructor, while the
// widgets come only with show(), so a test can still change the tree in between.
struct gptp_page {
    value tree = tessel2_tree();
    value& node = tree.get("eth_gptp");
    value& bits = node.get("master_multi_ports_enables");
    QWidget host;
    std::unique_ptr<vel_gptp> page;
    gptp_page(bool multiport, char const* profile, char const* role, char const* port = "Disabled",
              int ae_count = 4) {
        // The profile, role and port go into the tree before the page is made, as they would be
        // for settings already read.
        node.get("profile") = profile;
        node.get("role") = role;
        node.get("port") = port;
        page = std::make_unique<vel_gptp>(ae_list(ae_count), std::vector<cm_net>{}, &node);
        // Has to be set before show(): init builds the multiple-port box and the grid only when it
        // is on.
        page->supports_multiport = multiport;
    }
    void show() {
        QWidget* w = page->init(&host);
        // The host is really shown here, so that sizes and positions can be measured by the layout
        // tests.
        host.show();
        static_cast<settings_page*>(w)->update();
    }
    void refresh() { static_cast<settings_page*>(page->get_widget())->update(); }
    // The multiple-port widgets do not exist on a page without multiport, and a null one counts as
    // not shown.
    bool shown(QWidget* w) const { return w && w->isVisibleTo(&host); }
    // Reads the port bits from the tree and not from the check boxes, so it tells what was stored.
    // Sorting makes the result independent of the order of the map.
    std::vector<std::string> set_bits() const {
        std::vector<std::string> on;
        for (auto const& [name, key] : NETWORK_MULTI_PORTS_MAP)
            if (bits.get(key).conv<bool>())
                on.push_back(key);
        std::sort(on.begin(), on.end());
        return on;
    }
    // Box 0 is "Disabled" and box n after it is AE n. An index past the end throws instead of
    // reading outside the list.
    QCheckBox* box(std::size_t i) const {
        return static_cast<QCheckBox*>(page->master_port_checks.at(i)->get_widget());
    }
    bool writable(std::vector<generic_setting*> const& rows) const {
        return std::all_of(rows.begin(), rows.end(), [](auto* s) { return s->is_writable(); });
    }
    // This is not the negation of writable(): a group with some rows open and some locked fails
    // both, so a half-switched column cannot pass as either.
    bool locked(std::vector<generic_setting*> const& rows) const {
        return std::none_of(rows.begin(), rows.end(), [](auto* s) { return s->is_writable(); });
    }
};

TEST(gptp_page, profile_role_and_multiport_to_rows) {
    ensure_qt_app();
    struct row {
        // The first four fields are the input. The next three say which widgets show, and the last
        // three which groups can be edited.
        bool multiport;
        char const* profile;
        char const* role;
        char const* port;
        bool role_shown, port_shown, grid_shown;
        bool sync, automotive, standard; // writable
    };
    // The role shows for the Automotive profile only. The grid replaces the port combo when
    // multiport, Automotive and Master come together. The rows of the current profile and the
    // syntonization box are writable once a port is chosen, so "Standard" with "AE 01" opens the
    // standard rows and with "Disabled" opens none.
    row const rows[] = {
        {false, "Standard", "Master", "AE 01", false, true, false, true, false, true},
        {false, "Standard", "Master", "Disabled", false, true, false, false, false, false},
        {false, "Automotive", "Master", "AE 02", true, true, false, true, true, false},
        {false, "Automotive", "Slave", "Disabled", true, true, false, false, false, false},
        {true, "Automotive", "Slave", "AE 02", true, true, false, true, true, false},
        {true, "Standard", "Master", "AE 02", false, true, false, true, false, true},
        // Multiple-master mode: no bit set, so no port is chosen.
        {true, "Automotive", "Master", "AE 02", true, false, true, false, false, false},
        // A role the combo does not offer.
        {true, "Automotive", "Passive", "AE 01", true, true, false, true, true, false},
    };
    for (auto const& r : rows) {
        gptp_page g(r.multiport, r.profile, r.role, r.port);
        g.show();
        auto* p = g.page.get();
        std::string const what = std::string(r.profile) + " " + r.role + " " + r.port +
                                 (r.multiport ? " multiport" : "");
        EXPECT_EQ(g.shown(p->role->get_widget()), r.role_shown) << what;
        // One of the two always takes the place of the other, so bmca is expected exactly when the
        // role is hidden.
        EXPECT_EQ(g.shown(p->bmca), !r.role_shown) << what;
        EXPECT_EQ(g.shown(p->port->get_widget()), r.port_shown) << what;
        EXPECT_EQ(g.shown(p->multi_box), r.grid_shown) << what;
        EXPECT_EQ(g.shown(p->grid), r.grid_shown) << what;
        // Without multiport the box is not built at all, which is stricter than being hidden.
        EXPECT_EQ(p->multi_box.isNull(), !r.multiport) << what;
        EXPECT_EQ(p->clock_syntonization->is_writable(), r.sync) << what;
        EXPECT_EQ(r.automotive ? g.writable(p->automotive_rows) : g.locked(p->automotive_rows),
                  true)
            << what;
        EXPECT_EQ(r.standard ? g.writable(p->standard_rows) : g.locked(p->standard_rows), true)
            << what;
        // Four AE networks and the "Disabled" box make five.
        EXPECT_EQ(p->master_port_checks.size(), r.multiport ? 5u : 0u) << what;
        // Shown, never rewritten: the hidden port stays as stored.
        EXPECT_EQ(g.node.get("port"), value(r.port)) << what;
    }
    // The profile switched on the page moves the role choice.
    gptp_page g(false, "Standard", "Master", "AE 01");
    g.show();
    auto* profile = static_cast<QComboBox*>(g.page->profile->get_widget());
    // A port is already chosen, so the change of profile alone has to open the automotive rows and
    // lock the standard ones.
    profile->setCurrentIndex(profile->findText("Automotive"));
    EXPECT_TRUE(g.shown(g.page->role->get_widget()));
    EXPECT_FALSE(g.shown(g.page->bmca));
    EXPECT_TRUE(g.writable(g.page->automotive_rows));
    EXPECT_TRUE(g.locked(g.page->standard_rows));
}

TEST(gptp_page, master_port_bits) {
    ensure_qt_app();
    {
        // Outside multiple-master mode a port the user picks is the bit set;
        // showing leaves the bits as stored.
        gptp_page g(true, "Standard", "Master", "AE 03");
        // The stored bits disagree with the port AE 03 on purpose. A page that brought them into
        // line while showing would leave ae_3 alone here.
        g.bits.get("ae_1") = true;
        g.bits.get("eth_2") = true;
        g.show();
        g.refresh();
        EXPECT_EQ(g.set_bits(), (std::vector<std::string>{"ae_1", "eth_2"}));
        auto* port = static_cast<QComboBox*>(g.page->port->get_widget());
        // A pick by the user does rewrite the bits: both earlier ones go and only the picked
        // port's bit is left.
        port->setCurrentIndex(port->findText("AE 02"));
        EXPECT_EQ(g.set_bits(), std::vector<std::string>{"ae_2"});
    }
    {
        // In multiple-master mode the bits decide, not the stored port: with none set "Disabled"
        // is ticked even though the port node still says AE 03.
        gptp_page g(true, "Automotive", "Master", "AE 03");
        g.show();
        g.refresh();
        EXPECT_EQ(g.node.get("port"), value("AE 03"));
        EXPECT_TRUE(g.set_bits().empty());
        EXPECT_TRUE(g.box(0)->isChecked());
        // While "Disabled" is ticked it cannot be unticked by hand. It gives way only when a port
        // is ticked, and is writable again from then on.
        EXPECT_FALSE(g.page->master_port_checks[0]->is_writable());
        g.box(1)->setChecked(true); // AE 01
        // The first tick writes twice: the bit of AE 01 is set, and the single port, unused in
        // this mode, goes from AE 03 to "Disabled".
        EXPECT_EQ(g.set_bits(), std::vector<std::string>{"ae_1"});
        EXPECT_EQ(g.node.get("port"), value("Disabled"));
        EXPECT_FALSE(g.box(0)->isChecked());
        EXPECT_TRUE(g.page->master_port_checks[0]->is_writable());
        EXPECT_TRUE(g.writable(g.page->automotive_rows));
        // Unticking the last port leaves no port chosen.
        g.box(1)->setChecked(false);
        EXPECT_TRUE(g.set_bits().empty());
        EXPECT_TRUE(g.box(0)->isChecked());
        EXPECT_TRUE(g.locked(g.page->automotive_rows));
        EXPECT_FALSE(g.page->clock_syntonization->is_writable());
        g.box(1)->setChecked(true);
        // A second port adds to the first, unlike a pick in the port combo, which replaces it.
        g.box(2)->setChecked(true);
        EXPECT_EQ(g.set_bits(), (std::vector<std::string>{"ae_1", "ae_2"}));
        EXPECT_TRUE(g.writable(g.page->automotive_rows));
        // Ticking "Disabled" clears all the ports at once, and with no port left the rows lock
        // again.
        g.box(0)->setChecked(true); // Disabled
        EXPECT_TRUE(g.set_bits().empty());
        EXPECT_TRUE(g.box(0)->isChecked());
        EXPECT_FALSE(g.box(1)->isChecked());
        EXPECT_TRUE(g.locked(g.page->automotive_rows));

        // Back to slave: every bit cleared, and no port until one is picked.
        g.box(1)->setChecked(true);
        g.box(2)->setChecked(true);
        auto* role = static_cast<QComboBox*>(g.page->role->get_widget());
        // The port node was already set to "Disabled" by the ticks, so the combo that comes back
        // has no port to offer as chosen and the syntonization box stays locked.
        role->setCurrentIndex(role->findText("Slave"));
        EXPECT_TRUE(g.set_bits().empty());
        EXPECT_EQ(g.node.get("port"), value("Disabled"));
        EXPECT_TRUE(g.shown(g.page->port->get_widget()));
        EXPECT_FALSE(g.shown(g.page->grid));
        EXPECT_FALSE(g.page->clock_syntonization->is_writable());
    }
}

// The rule between the Automotive and the Standard column shows only while
// they stand side by side: wrapped one below the other, none is left beside
// the first.
TEST(gptp_page, the_rule_stands_only_between_columns_side_by_side) {
    ensure_qt_app();
    gptp_page g(false, "Automotive", "Master", "AE 01");
    g.show();
    ASSERT_NE(g.page->rule, nullptr);
    // Columns are found by their titles. Looking up a missing title in the map inserts a null
    // pointer, which the assertion below catches before either one is used.
    std::map<QString, form*> column;
    for (auto* f : g.host.findChildren<form*>())
        column[f->get_title()] = f;
    ASSERT_TRUE(column["Automotive"] && column["Standard"]);
    // Goes wide, narrow and wide again, so the rule also has to come back after it was hidden.
    for (auto const& [width, side_by_side] :
         {std::pair{1400, true}, std::pair{420, false}, std::pair{1400, true}}) {
        g.page->get_widget()->resize(width, 900);
        // The new size reaches the layout through events, so positions read before they are
        // handled would be the old ones.
        QApplication::processEvents();
        // Equal tops mean the columns stand side by side. This is asserted first, since the check
        // on the rule means nothing if the width did not wrap the columns as planned.
        ASSERT_EQ(column["Standard"]->y() == column["Automotive"]->y(), side_by_side) << width;
        EXPECT_EQ(g.page->rule->isVisibleTo(&g.host), side_by_side) << width;
    }
}

TEST(gptp_page, port_without_a_name_is_no_port) {
    ensure_qt_app();
    // "N/A" is the reader's text for a port code without a name.
    gptp_page g(true, "Automotive", "Slave", "N/A");
    // The role is Slave, so this bit takes no part in choosing a port. It is there to be lost if
    // showing the unnamed port were to write the bits.
    g.bits.get("ae_4") = true;
    g.show();
    g.refresh();
    EXPECT_EQ(g.set_bits(), std::vector<std::string>{"ae_4"});
    // Text the combo does not offer counts like "Disabled" for the lock, yet it stays in the node
    // as it was read.
    EXPECT_FALSE(g.page->clock_syntonization->is_writable());
    EXPECT_EQ(static_cast<QComboBox*>(g.page->port->get_widget())->currentIndex(), -1);
    EXPECT_EQ(g.node.get("port"), value("N/A"));
}

TEST(gptp_page, grid_of_seven_ports) {
    ensure_qt_app();
    // Six networks and "Disabled" give seven boxes in rows of five: "Disabled" and AE 01 to AE 04
    // in the first, AE 05 and AE 06 in the second.
    gptp_page g(true, "Automotive", "Master", "Disabled", 6);
    g.show();
    ASSERT_EQ(g.page->master_port_checks.size(), 7u);
    auto* cells = static_cast<QGridLayout*>(g.page->grid->layout());
    EXPECT_EQ(cells->rowCount(), 2);
    EXPECT_EQ(cells->columnCount(), 5);
    QStringList second;
    for (int c = 0; c < 5; ++c)
        if (auto* item = cells->itemAtPosition(1, c))
            second << item->widget()->findChild<QLabel*>()->text();
    EXPECT_EQ(second, QStringList({"AE 05", "AE 06"}));
    EXPECT_EQ(cells->itemAtPosition(0, 0)->widget()->findChild<QLabel*>()->text(), "Disabled");
}

TEST(gptp_page, interval_label_and_editor) {
    ensure_qt_app();
    // The stored number is a power of two in seconds, shown in milliseconds as 1000 times 2^v. So
    // -3 gives 125, -5 gives 31.25 cut to 31, and 22 gives 4194304000, which still fits in 32
    // unsigned bits.
    struct row {
        int v;
        char const* text;
    };
    for (auto const& r : {row{-5, "31 ms"}, row{-3, "125 ms"}, row{0, "1000 ms"}, row{1, "2000 ms"},
                          row{22, "4194304000 ms"}})
        EXPECT_EQ(vel_gptp_interval::text_for(r.v), r.text) << r.v;
    // Every value an 8-bit node holds gives a defined text.
    for (int v = -128; v <= 127; ++v)
        EXPECT_TRUE(vel_gptp_interval::text_for(v).endsWith(" ms")) << v;
    // Far outside the editable range the text is "0 ms" at both ends, also for 32, where the power
    // itself would be huge.
    EXPECT_EQ(vel_gptp_interval::text_for(32), "0 ms");
    EXPECT_EQ(vel_gptp_interval::text_for(-128), "0 ms");

    gptp_page g(false, "Automotive", "Master", "AE 01");
    g.node.get("sync_interval") = -3;
    g.show();
    auto* sync = static_cast<vel_gptp_interval*>(g.page->get("Sync Interval"));
    EXPECT_EQ(sync->label->text(), "125 ms");
    // The keys are typed into an emptied field. The other two fields are the text that remains and
    // the number in the node.
    struct typed {
        char const* keys;
        char const* shown;
        long stored;
    };
    // The cases run in order on one page, and the stored number carries over. A lone "-" is no
    // number yet, so -3 stays. In "23" the 3 is refused because 22 is the limit, which leaves 2.
    // In "-6" the 6 is refused as below -5, so the node keeps that 2.
    for (auto const& t : {typed{"-", "-", -3}, typed{"-5", "-5", -5}, typed{"22", "22", 22},
                          typed{"23", "2", 2}, typed{"-6", "-", 2}}) {
        sync->spin->edit()->clear();
        QTest::keyClicks(sync->spin->edit(), t.keys);
        EXPECT_EQ(sync->spin->edit()->text(), t.shown) << t.keys;
        EXPECT_EQ(g.node.get("sync_interval").conv<long>(), t.stored) << t.keys;
    }

    // Squeezed to its row's narrowest, the pair still shows the number and
    // the longest interval whole.
    QWidget* pair = sync->get_widget();
    // The hint is the least width the layout will give the pair, so what fits here fits at any
    // width the row can have.
    pair->resize(pair->minimumSizeHint().width(), pair->height());
    QApplication::processEvents();
    EXPECT_GE(sync->spin->width(), sync->spin->sizeHint().width());
    EXPECT_GE(sync->label->width(),
              QFontMetrics(sync->label->font()).horizontalAdvance(vel_gptp_interval::text_for(22)));

    // Under the style sheet too, whose field has padding and flat step
    // buttons, the squeezed spin box's field holds its widest number.
    for (auto const theme : {qor::theme::light, qor::theme::dark}) {
        // Declared before the page, so the sheet is there while the page is built and until after
        // it is destroyed.
        readable::themed const sheet(theme);
        gptp_page styled(false, "Automotive", "Master", "AE 01");
        styled.show();
        auto* interval = static_cast<vel_gptp_interval*>(styled.page->get("Sync Interval"));
        QWidget* squeezed = interval->get_widget();
        squeezed->resize(squeezed->minimumSizeHint().width(), squeezed->height());
        QApplication::processEvents();
        QFontMetrics const digits(interval->spin->font());
        // Which limit is wider depends on the font, so both are measured as text and the larger
        // width counts.
        int const widest = std::max(digits.horizontalAdvance(QString::number(interval->spin->min)),
                                    digits.horizontalAdvance(QString::number(interval->spin->max)));
        // The edit field is measured and not the whole spin box, since the step buttons and
        // padding take part of the box.
        EXPECT_GE(interval->spin->edit()->width(), widest)
            << qor::theme::theme_name(theme).toStdString();
    }
}

// A stored interval outside -5 to 22 is shown whole under either theme,
// labelled with no interval, and stays as stored over refreshes until the
// user types.
TEST(gptp_page, interval_outside_its_range_is_shown_whole) {
    // The four values are the two just past the limits, -6 and 23, and the two ends of an 8-bit
    // node, -128 and 127.
    ensure_qt_app();
    // Each value under one of the two themes in turn.
    for (long const stored : {-128L, -6L, 23L, 127L}) {
        auto const theme = stored < 0 ? qor::theme::light : qor::theme::dark;
        SCOPED_TRACE(testing::Message()
                     << stored << " " << qor::theme::theme_name(theme).toStdString());
        readable::themed const sheet(theme);
        gptp_page g(false, "Automotive", "Master", "AE 01");
        g.node.get("sync_interval") = stored;
        g.show();
        auto* sync = static_cast<vel_gptp_interval*>(g.page->get("Sync Interval"));
        QString const whole = QString::number(stored);
        // Typing 23 would be cut to 2, but a stored 23 has to appear in full, so that the field
        // does not show a number the node does not hold.
        EXPECT_EQ(sync->spin->edit()->text(), whole);
        EXPECT_EQ(sync->label->text(), "");
        QWidget* pair = sync->get_widget();
        pair->resize(pair->minimumSizeHint().width(), pair->height());
        QApplication::processEvents();
        EXPECT_GE(sync->spin->edit()->width(),
                  QFontMetrics(sync->spin->font()).horizontalAdvance(whole));
        // Two refreshes, since the second starts from what the first left in the field: a number
        // brought into range there would reach the node or the text by then.
        g.refresh();
        g.refresh();
        EXPECT_EQ(g.node.get("sync_interval"), value(stored));
        EXPECT_EQ(sync->spin->edit()->text(), whole);

        // Typing ends the special case: 3 is within the limits, so it replaces the stored number,
        // and the label returns with 1000 times 2^3, that is 8000.
        sync->spin->edit()->clear();
        QTest::keyClicks(sync->spin->edit(), "3");
        EXPECT_EQ(g.node.get("sync_interval").conv<long>(), 3);
        EXPECT_EQ(sync->label->text(), "8000 ms");
    }
}

} // namespace
