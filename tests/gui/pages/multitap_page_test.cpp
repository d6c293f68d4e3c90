// The multitap page over the decoded VEL-Brontal 2 tree and its real
// "extended_flags" packs: the choosers, creating and removing taps, and the
// rows a refresh derives from the ports' flags.
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/pages/multitap_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/widgets/combo_box.h"
#include "tests/gui/qt_app.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

// Decodes a zero-filled block of exactly the size the serializer asks for, so each test starts
// from the flags that all-zero bytes give.
value brontal2_tree() {
    auto serializer = qor::core::isettings_serializer::create(qor::core::device_type{5}, nullptr);
    std::vector<unsigned char> block(serializer->get_size(), 0);
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

// The VEL-Brontal 2's ports and taps, as its model page declares them.
struct brontal2 {
    // Declared before the page because the page is given pointers into this tree; members are
    // destroyed in reverse order, so the tree outlives them.
    value tree = brontal2_tree();
    multitap_settings page{"Ethernet Tap"};
    // Stands before host: members initialise in declaration order, and a QWidget may only be
    // constructed once a QApplication exists.
    QApplication* app = ensure_qt_app();
    QWidget host;
    // Null until show() runs. It keeps the settings_page type because the tests rely on that
    // class's update() to read the flags again, while QWidget::update() only schedules a repaint.
    settings_page* shown = nullptr;

    brontal2() {
        ensure_qt_app();
        // The explicit std::pair on the first entry fixes the element type of the list; the braced
        // entries after it could not be deduced alone.
        for (auto [name, key] : {std::pair{"Ethernet 01", "ethernet_1"},
                                 {"Ethernet 02", "ethernet_2"},
                                 {"AE 01", "eth_t1_1"},
                                 {"AE 02", "eth_t1_2"},
                                 {"AE 03", "eth_t1s_1"},
                                 {"AE 04", "eth_t1s_2"}})
            page.add_port(name, tree.get(key).getp("extended_flags"));
        // The first two numbers are the port_dest codes that select this tap on its first and
        // second port. On Ethernet 01, code 0 means Ethernet 02, 1 means AE 01 and 2 means AE 03.
        // The ports are named here, so they are added first.
        page.add_tap("Ethernet 01", "Ethernet 02", 0, 0, 13)
            ->add_tap("AE 01", "AE 02", 0, 0, 13)
            ->add_tap("Ethernet 01", "AE 01", 1, 1, 5)
            ->add_tap("Ethernet 02", "AE 02", 1, 1, 5)
            ->add_tap("Ethernet 01", "AE 03", 2, 0, 6)
            ->add_tap("Ethernet 02", "AE 04", 2, 0, 6)
            ->add_tap("AE 01", "AE 03", 2, 1, 6)
            ->add_tap("AE 02", "AE 04", 2, 1, 6);
    }
    // Builds the widgets under host and does the first refresh. Call it before touching a chooser
    // or a row; flags set earlier are picked up by this refresh.
    void show() {
        shown = static_cast<settings_page*>(page.init(&host));
        shown->update();
    }
    // Returns a reference into the tree the page works on, so a test's write is seen by the next
    // update() and a page's write by the next check.
    value& flags(char const* key) { return tree.get(key).get("extended_flags"); }
};

struct item {
    std::string text;
    bool choosable;
    bool operator==(item const&) const = default;
};

// A combo box has no enabled state per entry, so it is read from the model's items. This needs a
// QStandardItemModel, which QComboBox creates by default.
std::vector<item> items(QComboBox* combo) {
    std::vector<item> out;
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    for (int i = 0; i < combo->count(); ++i)
        out.push_back(
            {combo->itemText(i).toStdString(), (model->item(i)->flags() & Qt::ItemIsEnabled) != 0});
    return out;
}

// findText() matches the whole text by default, so "AE 01" does not find "AE 01 (in use)". A
// failed ASSERT_GE leaves only this function; the calling test goes on.
void pick(QComboBox* combo, char const* text) {
    int const index = combo->findText(text);
    ASSERT_GE(index, 0) << text;
    combo->setCurrentIndex(index);
}

// The port names of each shown row, in row order.
std::vector<std::pair<std::string, std::string>> rows(multitap_settings& page) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const& key : page.active_taps) {
        auto* tap = page.get_tap(key.first, key.second);
        // Only the pointer is tested, not visibility: a hidden row whose key stayed in active_taps
        // would still be listed.
        if (tap->row)
            out.emplace_back(tap->port1->name, tap->port2->name);
    }
    return out;
}

// The four option flags must be clear in either use: for a newly created tap (true with its code)
// and for a removed one (false with 0).
void expect_tap_state(value& flags, bool snf, long dest) {
    for (char const* key : {"disable_tap", "cut_through", "tc10_fwd", "tx_receipts"})
        EXPECT_FALSE(flags.get(key).conv<bool>()) << key;
    EXPECT_EQ(flags.get("snf_tap").conv<bool>(), snf);
    EXPECT_EQ(flags.get("port_dest").conv<long>(), dest);
}

TEST(multitap_page, choosers_in_port_order_with_partners_in_tap_order) {
    brontal2 b;
    b.show();
    // The fixture adds the Ethernet ports first, so this order comes from sorting by name, not
    // from the add_port() calls.
    EXPECT_EQ(items(b.page.port1_select), (std::vector<item>{{"AE 01", true},
                                                             {"AE 02", true},
                                                             {"AE 03", true},
                                                             {"AE 04", true},
                                                             {"Ethernet 01", true},
                                                             {"Ethernet 02", true}}));
    EXPECT_FALSE(b.page.port2_select->isEnabled());
    EXPECT_FALSE(b.page.create_tap_button->isEnabled());
    pick(b.page.port1_select, "Ethernet 01");
    // Partners follow the add_tap() calls instead: Ethernet 01 appears in the first, third and
    // fifth of them.
    EXPECT_EQ(items(b.page.port2_select),
              (std::vector<item>{{"Ethernet 02", true}, {"AE 01", true}, {"AE 03", true}}));
    // No port 2 chosen yet: pressing does nothing.
    b.page.create_tap_button->click();
    EXPECT_TRUE(b.page.active_taps.empty());
}

TEST(multitap_page, create_and_remove_write_both_ports) {
    brontal2 b;
    b.show();
    // Either order of the two names makes the same tap.
    pick(b.page.port1_select, "AE 01");
    // The names are picked in the reverse of their add_tap() order, yet the row below must list
    // Ethernet 01 first, as declared.
    pick(b.page.port2_select, "Ethernet 01");
    EXPECT_TRUE(b.page.create_tap_button->isEnabled());
    b.page.create_tap_button->click();
    expect_tap_state(b.flags("ethernet_1"), true, 1);
    expect_tap_state(b.flags("eth_t1_1"), true, 1);
    ASSERT_EQ(rows(b.page),
              (std::vector<std::pair<std::string, std::string>>{{"Ethernet 01", "AE 01"}}));
    auto* tap = b.page.get_tap("Ethernet 01", "AE 01");
    EXPECT_EQ(tap->mode_box->count(), 2);
    EXPECT_EQ(tap->mode_box->currentText(), "Tap");
    // Which controls are enabled depends on the tap: the one between Ethernet 01 and Ethernet 02
    // does enable cut-through in Tap mode, as refresh_writes_nothing checks.
    EXPECT_FALSE(tap->cut_through_box->isEnabled());
    EXPECT_FALSE(tap->show_tx_box->isEnabled());
    EXPECT_TRUE(tap->tc10_box->isEnabled());
    // This is a snapshot, so it has to be taken again after a change. Marking a port alters its
    // text and enabled state but not its index.
    auto const marked = items(b.page.port1_select);
    EXPECT_EQ(marked[0], (item{"AE 01 (in use)", false}));
    EXPECT_EQ(marked[4], (item{"Ethernet 01 (in use)", false}));
    EXPECT_EQ(marked[5], (item{"Ethernet 02", true}));

    // Row controls write both ports.
    tap->tc10_box->setChecked(true);
    EXPECT_TRUE(b.flags("eth_t1_1").get("tc10_fwd").conv<bool>());
    // Bridge mode swaps the two mode flags: disable_tap is set and snf_tap cleared. Each is
    // checked on a different port to show that both are written.
    pick(tap->mode_box, "Bridge");
    EXPECT_TRUE(b.flags("ethernet_1").get("disable_tap").conv<bool>());
    EXPECT_FALSE(b.flags("eth_t1_1").get("snf_tap").conv<bool>());
    b.shown->update();
    ASSERT_EQ(rows(b.page).size(), 1u);
    EXPECT_EQ(tap->mode_box->currentText(), "Bridge");

    // The button has no member on the tap, so it is found by its label. The list is made before
    // the click, so the row's buttons must survive the handler.
    for (auto* button : tap->row->findChildren<QPushButton*>())
        if (button->text() == "X")
            button->click();
    // Bridge mode and tc10_fwd were set above, so this also proves that removal resets the options
    // and not just port_dest.
    expect_tap_state(b.flags("ethernet_1"), false, 0);
    expect_tap_state(b.flags("eth_t1_1"), false, 0);
    EXPECT_TRUE(rows(b.page).empty());
    EXPECT_EQ(items(b.page.port1_select)[0], (item{"AE 01", true}));
    // Another refresh derives the rows from the flags again, which shows that the tap is gone from
    // the tree and not only from the display.
    b.shown->update();
    EXPECT_TRUE(rows(b.page).empty());
}

TEST(multitap_page, refresh_follows_the_flags) {
    brontal2 b;
    for (char const* port : {"ethernet_1", "eth_t1_1"}) {
        b.flags(port).get("snf_tap") = true;
        b.flags(port).get("port_dest") = 1ul;
    }
    b.show();
    ASSERT_EQ(rows(b.page),
              (std::vector<std::pair<std::string, std::string>>{{"Ethernet 01", "AE 01"}}));
    // The device moved "Ethernet 01" to its tap with "AE 03".
    b.flags("ethernet_1").get("port_dest") = 2ul;
    b.shown->update();
    EXPECT_EQ(rows(b.page),
              (std::vector<std::pair<std::string, std::string>>{{"Ethernet 01", "AE 03"}}));
    auto const marked = items(b.page.port1_select);
    // AE 01 still holds snf_tap and port_dest 1, and AE 03 holds neither, yet AE 03 is the one
    // marked. The flags of a tap's first port alone decide.
    EXPECT_EQ(marked[0], (item{"AE 01", true}));
    EXPECT_EQ(marked[2], (item{"AE 03 (in use)", false}));
    EXPECT_EQ(marked[4], (item{"Ethernet 01 (in use)", false}));
    // A code no tap of that port has shows nothing.
    b.flags("ethernet_1").get("port_dest") = 3ul;
    // The fixture gives Ethernet 01 the codes 0, 1 and 2 only. AE 01 still holds code 1, but as
    // that tap's second port it does not bring the row back.
    b.shown->update();
    EXPECT_TRUE(rows(b.page).empty());
}

// A read that switches a tap off and on again shows the row it had, last,
// as a new tap's would be; none is built again.
TEST(multitap_page, refresh_keeps_the_rows_of_taps_switched_off) {
    brontal2 b;
    // Writes both ports alike, as the page does; code 1 fits both pairs used here. Code 0 also
    // names a partner, so it is the cleared snf_tap that switches the tap off.
    auto const tap_on = [&](char const* one, char const* two, bool on) {
        for (char const* port : {one, two}) {
            b.flags(port).get("snf_tap") = on;
            b.flags(port).get("port_dest") = on ? 1ul : 0ul;
        }
    };
    tap_on("ethernet_1", "eth_t1_1", true);
    tap_on("ethernet_2", "eth_t1_2", true);
    b.show();
    auto* first = b.page.get_tap("Ethernet 01", "AE 01");
    auto* second = b.page.get_tap("Ethernet 02", "AE 02");
    ASSERT_EQ(rows(b.page).size(), 2u);
    // These pointers are kept to compare later: equal addresses after the off and on cycle show
    // that the widgets were reused.
    QWidget* const row = first->row;
    QComboBox* const mode = first->mode_box;
    tap_on("ethernet_1", "eth_t1_1", false);
    b.shown->update();
    EXPECT_EQ(rows(b.page),
              (std::vector<std::pair<std::string, std::string>>{{"Ethernet 02", "AE 02"}}));
    // isHidden() reports the row's own state. isVisible() would also depend on the host, which
    // b.show() does not put on screen.
    EXPECT_TRUE(row->isHidden());
    EXPECT_EQ(items(b.page.port1_select)[0], (item{"AE 01", true}));
    tap_on("ethernet_1", "eth_t1_1", true);
    b.shown->update();
    EXPECT_EQ(rows(b.page), (std::vector<std::pair<std::string, std::string>>{
                                {"Ethernet 02", "AE 02"}, {"Ethernet 01", "AE 01"}}));
    EXPECT_EQ(first->row, row);
    EXPECT_EQ(first->mode_box, mode);
    EXPECT_FALSE(row->isHidden());
    // rows() reads only active_taps, so the position on screen is checked separately in the
    // layout.
    EXPECT_EQ(b.page.active_taps_layout->indexOf(second->row), 0);
    EXPECT_EQ(b.page.active_taps_layout->indexOf(row), 1);
    EXPECT_EQ(items(b.page.port1_select)[0], (item{"AE 01 (in use)", false}));
    // The kept row still writes both ports.
    first->tc10_box->setChecked(true);
    EXPECT_TRUE(b.flags("eth_t1_1").get("tc10_fwd").conv<bool>());
    EXPECT_TRUE(b.flags("ethernet_1").get("tc10_fwd").conv<bool>());
}

// A refresh shows port 1's flags and writes nothing, whatever the two ports
// hold; the row's controls still write both ports when the user edits.
TEST(multitap_page, refresh_writes_nothing) {
    brontal2 b;
    // Ethernet 01 taps with cut-through and the snf bit still set; its
    // partner holds other option bits.
    b.flags("ethernet_1").get("cut_through") = true;
    b.flags("ethernet_1").get("snf_tap") = true;
    b.flags("ethernet_2").get("tc10_fwd") = true;
    b.flags("ethernet_2").get("tx_receipts") = true;
    // AE 01 bridges with AE 02, its cut-through bit set too.
    b.flags("eth_t1_1").get("disable_tap") = true;
    b.flags("eth_t1_1").get("cut_through") = true;
    // Taken after the flags are set but before show(), so the comparison covers building the page
    // as well as refreshing it.
    value const before = b.tree;
    b.show();
    b.shown->update();
    EXPECT_EQ(b.tree, before);
    // No port_dest was set, so code 0 selects both pairs. AE 01 comes first although the fixture
    // declares the Ethernet pair earlier.
    ASSERT_EQ(rows(b.page), (std::vector<std::pair<std::string, std::string>>{
                                {"AE 01", "AE 02"}, {"Ethernet 01", "Ethernet 02"}}));
    auto* bridge = b.page.get_tap("AE 01", "AE 02");
    EXPECT_EQ(bridge->mode_box->currentText(), "Bridge");
    EXPECT_FALSE(bridge->cut_through_box->isEnabled());
    // The stored cut_through is true but a bridge shows it unchecked. A check box signals changes
    // made in code too, so the refresh must keep them from reaching the flags.
    EXPECT_FALSE(bridge->cut_through_box->isChecked());
    auto* tap = b.page.get_tap("Ethernet 01", "Ethernet 02");
    EXPECT_EQ(tap->mode_box->currentText(), "Tap");
    EXPECT_TRUE(tap->cut_through_box->isEnabled());
    EXPECT_TRUE(tap->cut_through_box->isChecked());
    // Only Ethernet 02 holds tc10_fwd, and the row shows the first port's value.
    EXPECT_FALSE(tap->tc10_box->isChecked());

    tap->tc10_box->setChecked(true);
    EXPECT_TRUE(b.flags("ethernet_1").get("tc10_fwd").conv<bool>());
    EXPECT_TRUE(b.flags("ethernet_2").get("tc10_fwd").conv<bool>());
    tap->cut_through_box->setChecked(false);
    for (char const* port : {"ethernet_1", "ethernet_2"}) {
        EXPECT_FALSE(b.flags(port).get("cut_through").conv<bool>()) << port;
        // ethernet_2 started without snf_tap, so an edit in the row brings the mode to the second
        // port along with the edited option.
        EXPECT_TRUE(b.flags(port).get("snf_tap").conv<bool>()) << port;
    }
}

// A null flags pointer stands for a port the device lacks. add_port() must skip it and still
// return the page for chaining, and add_tap() must ignore a tap that names it.
TEST(multitap_page, missing_port_makes_no_tap) {
    ensure_qt_app();
    value ethernet(value::object_t{{"extended_flags", value(value::object_t{})}});
    multitap_settings page("Ethernet Tap");
    page.add_port("Ethernet 01", ethernet.getp("extended_flags"))
        ->add_port("AE 01", nullptr)
        ->add_tap("Ethernet 01", "AE 01", 0, 0, 2);
    EXPECT_EQ(page.ports.size(), 1u);
    EXPECT_TRUE(page.taps.empty());
    QWidget host;
    static_cast<settings_page*>(page.init(&host))->update();
    pick(page.port1_select, "Ethernet 01");
    // The remaining port is still offered, but with its only tap dropped it has no partner to
    // list.
    EXPECT_EQ(page.port2_select->count(), 0);
}

} // namespace
