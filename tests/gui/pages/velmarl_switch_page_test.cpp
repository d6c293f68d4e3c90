// The Ethernet switch page over the switch settings of a decoded VEL-MarlXL
// block, with the ports the VEL-Marl and VEL-MarlXL register.
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/pages/velmarl_switch.h"
#include "gui/settings/settings_page.h"
#include "gui/widgets/combo_box.h"
#include "tests/gui/qt_app.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

// The switch settings of a decoded VEL-MarlXL block, every port set alike.
value switch_tree() {
    auto serializer = qor::core::isettings_serializer::create(qor::core::device_type{24}, nullptr);
    std::vector<unsigned char> block(serializer->get_size(), 0);
    value tree = serializer->get(block.data(), static_cast<unsigned>(block.size()));
    value node = tree.get("switch_settings");
    // The first pair is spelt out to fix the element type, a char pointer and a value; the other
    // braced entries convert to it.
    for (auto [key, v] : {std::pair{"phy_enable", value(true)},
                          {"phy_mode", value("Master")},
                          {"phy_speed", value("1000Mbps")},
                          {"legacy_mode", value("Legacy")}}) {
        // 18 elements fit the larger model: nine ports on Switch A and nine on Switch B, with B9
        // using the last index, 17.
        EXPECT_EQ(node.get(key).get_array().size(), 18u) << key;
        for (auto& element : node.get(key).get_array())
            element = v;
    }
    return node;
}

// The ports as the model pages register them (device types 23 and 24).
void add_ports(velmarl_switch& page, bool xl) {
    auto const a = [](int n) {
        return QString("A%1").arg(n);
    };
    if (!xl) {
        for (int i = 0; i < 6; ++i)
            page.add_port(a(i + 1), "Switch A", i, 0);
        page.add_port("A9", "Switch A", 6, 3)->add_port("A10", "Switch A", 7, 3);
        return;
    }
    for (int i = 0; i < 6; ++i)
        page.add_port(a(i + 1), "Switch A", i, 1);
    // Labels do not follow the index: A8, A11 and A9 use elements 6, 7 and 8. Switch B continues
    // from 9, so its row r is element 9 + r.
    page.add_port("A8", "Switch A", 6, 1)
        ->add_port("A11", "Switch A", 7, 1)
        ->add_port("A9", "Switch A", 8, 3);
    for (int i = 0; i < 8; ++i)
        page.add_port(QString("B%1").arg(i + 1), "Switch B", 9 + i, 1);
    page.add_port("B9", "Switch B", 17, 3);
}

// The order of the members matters: page takes the address of tree, so tree comes first, and app
// precedes host because Qt needs its application object before any widget. The object must stay
// where it is, as page keeps working on that address.
struct shown_switch {
    value tree = switch_tree();
    velmarl_switch page{"Marl Ethernet Switch", nullptr, &tree};
    QApplication* app = ensure_qt_app();
    QWidget host;
    settings_page* shown = nullptr;
    explicit shown_switch(bool xl) {
        ensure_qt_app();
        add_ports(page, xl);
        shown = static_cast<settings_page*>(page.init(&host));
        // Fills the editors from the tree; the tests call it again after changing the tree
        // directly.
        shown->update();
    }
};

// Keeps the order of the list, so comparisons check the order of the entries too.
QStringList items(combo_box* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

TEST(velmarl_switch_page, tabs_rows_and_lists_by_option_bits) {
    shown_switch marl(false);
    ASSERT_EQ(marl.page.tabs->count(), 1);
    EXPECT_EQ(marl.page.tabs->tabText(0), "Switch A");
    EXPECT_EQ(marl.page.tables[0]->rowCount(), 8);

    shown_switch xl(true);
    ASSERT_EQ(xl.page.tabs->count(), 2);
    EXPECT_EQ(xl.page.tabs->tabText(0), "Switch A");
    EXPECT_EQ(xl.page.tabs->tabText(1), "Switch B");
    EXPECT_EQ(xl.page.tables[0]->rowCount(), 9);
    EXPECT_EQ(xl.page.tables[1]->rowCount(), 9);

    QStringList const two{"100Mbps", "1000Mbps"};
    QStringList const four{"100Mbps", "1000Mbps", "10000Mbps", "Auto"};
    struct row {
        shown_switch* s;
        char const* sw;
        int row;
        QStringList speeds;
        bool q2112;
    };
    // The rows cover the option bits 0, 3, 1 and 3, in that order.
    for (auto const& r :
         {row{&marl, "Switch A", 0, two, true}, row{&marl, "Switch A", 6, four, false},
          row{&xl, "Switch A", 0, two, false}, row{&xl, "Switch B", 8, four, false}}) {
        SCOPED_TRACE(testing::Message() << r.sw << r.row);
        auto const& port = r.s->page.ports.at(r.sw)[static_cast<std::size_t>(r.row)];
        EXPECT_EQ(items(port.speed), r.speeds);
        EXPECT_EQ(port.q2112_mode != nullptr, r.q2112);
        EXPECT_EQ(items(port.phy_mode), (QStringList{"Auto", "Master", "Slave"}));
    }
}

TEST(velmarl_switch_page, each_edit_writes_its_element_alone) {
    shown_switch marl(false);
    value const shown = marl.tree;
    // Showing the page wrote back only what it shows.
    EXPECT_EQ(marl.tree, switch_tree());
    // Row 5 of Switch A is A6, whose element index is also 5. Its option bits are 0, so it has a
    // q2112 selector to edit.
    auto& port = marl.page.ports.at("Switch A")[5];
    EXPECT_TRUE(port.enable->isChecked());
    EXPECT_EQ(port.phy_mode->currentText(), "Master");
    EXPECT_EQ(port.q2112_mode->currentText(), "Legacy");

    port.enable->setChecked(false);
    // The edits pile up in expected and the whole tree is compared after each, so a write to
    // another port or key would fail here.
    value expected = shown;
    expected.get("phy_enable").get_array()[5] = false;
    EXPECT_EQ(marl.tree, expected);
    port.speed->setCurrentIndex(port.speed->findText("100Mbps"));
    expected.get("phy_speed").get_array()[5] = "100Mbps";
    EXPECT_EQ(marl.tree, expected);
    // Entry 0 of this list is "IEEE", the other choice being the "Legacy" set for every port.
    port.q2112_mode->setCurrentIndex(0);
    expected.get("legacy_mode").get_array()[5] = "IEEE";
    EXPECT_EQ(marl.tree, expected);
}

// A text a cell's list does not offer shows no choice, shown first or over
// an offered one, and nothing is written until the user picks an item.
TEST(velmarl_switch_page, a_text_the_list_lacks_shows_no_choice) {
    struct row {
        char const* key;
        char const* stored;
    };
    // "Auto" and "10000Mbps" are real speeds, but this port has option bits 0 and offers two.
    // "ieee" differs from an offered text in case alone and must still not match.
    row const rows[] = {{"phy_speed", "Auto"}, {"phy_speed", "10000Mbps"}, {"phy_speed", "N/A"},
                        {"phy_mode", "N/A"},   {"legacy_mode", "N/A"},     {"legacy_mode", "ieee"},
                        {"phy_mode", ""}};
    for (auto const& r : rows) {
        SCOPED_TRACE(testing::Message() << r.key << " " << r.stored);
        shown_switch marl(false);
        auto const& port = marl.page.ports.at("Switch A")[0];
        combo_box* const combo = std::string(r.key) == "phy_speed"  ? port.speed
                                 : std::string(r.key) == "phy_mode" ? port.phy_mode
                                                                    : port.q2112_mode;
        // The combo box starts on an offered text, so the update has to clear a choice that was
        // really shown.
        ASSERT_GE(combo->currentIndex(), 0);
        for (auto& element : marl.tree.get(r.key).get_array())
            element = r.stored;
        // Taken after the texts are replaced, to prove that update() does not write the empty
        // choice back over them.
        value const stored = marl.tree;
        marl.shown->update();
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_EQ(marl.tree, stored);
        // Picking an entry ends the no-choice state and writes element 0, while element 1 keeps
        // the text that is not offered.
        combo->setCurrentIndex(1);
        EXPECT_EQ(marl.tree.get(r.key).get_array()[0], value(combo->itemText(1).toStdString()));
        EXPECT_EQ(marl.tree.get(r.key).get_array()[1], value(r.stored));
    }
}

TEST(velmarl_switch_page, no_cell_opens_a_text_editor) {
    shown_switch marl(false);
    auto* table = marl.page.tables[0];
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c) {
            // Cells need an item even where a widget covers them, because the item's flags are
            // what tells Qt not to open an editor there.
            ASSERT_NE(table->item(r, c), nullptr);
            EXPECT_FALSE(table->item(r, c)->flags() & Qt::ItemIsEditable) << r << c;
        }
    // Asks for an editor directly, on a cell of A9, which has no q2112 selector, and on a label
    // cell. For an editable text item Qt's default delegate would create a QLineEdit, which the
    // search below would find.
    table->editItem(table->item(6, 4));
    table->editItem(table->item(0, 0));
    EXPECT_EQ(table->findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(table->item(0, 0)->text(), "A1");
}

} // namespace
