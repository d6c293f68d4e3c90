// The settings pages of SFP modules over the devices the carrier's modules
// are assembled into, editing the tree of their own settings component:
// which groups and rows each model gets, the "Enabled" switch, the link
// speed kept in step with automatic negotiation, the T1S numbers and the
// Multi ID table.
#include "core/device/components/settings.h"
#include "core/sfp/sfp_devices.h"
#include "gui/device/settings_pages.h"
#include "gui/models/sfp.h"
#include "gui/pages/sfp_phy_settings.h"
#include "gui/pages/sfp_t1s_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/page.h"
#include "sim/fake_device.h"
#include "tests/core/sfp/carrier_fixture.h"
#include "tests/gui/qt_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qor::core::value;
using qor::pd::generic_setting;
using names = std::vector<std::string>;
using bytes = std::vector<std::uint8_t>;

// A module's device, its settings root and the pages a test opened; the
// pages go first, the device last.
struct shown_module {
    // Members are destroyed in reverse order of declaration, so this order is what takes the pages
    // down before the settings root and the root before the device. Keep it when adding a member.
    std::unique_ptr<qor::core::device> device;
    std::unique_ptr<qor::pd::device_settings> root;
    std::vector<std::unique_ptr<QWidget>> pages;

    // Returns the settings component's own value by reference, not a copy, so a test that writes
    // or erases through it changes what the pages read at their next update.
    qor::core::value& tree() const {
        return *static_cast<qor::core::settings*>(
                    device->get(qor::core::device_component::type::settings))
                    ->get();
    }
    value& phy() const { return tree().get("phy"); }
    value& t1s() const { return tree().get("t1s"); }
    generic_setting* group(char const* name) const { return root->get(name); }
    // The group's page, built and shown as the page viewer does on its
    // first selection.
    QWidget* show(char const* name) {
        // A name the model doesn't offer gives null here, which lets callers assert on the result
        // instead of crashing.
        generic_setting* g = group(name);
        if (!g)
            return nullptr;
        // The widget is built once, without a parent, so the pages vector owns it. Later calls
        // skip this and only run the update below, which makes a second show() a refresh from the
        // tree.
        if (!g->get_widget())
            pages.emplace_back(g->init(nullptr));
        static_cast<qor::pd::page*>(g->get_widget())->update();
        return g->get_widget();
    }
    // Gives null both for a row that isn't there and for one whose editor isn't a T. The group
    // itself must exist, since it is dereferenced unchecked.
    template <class T = QWidget> T* editor(char const* group_name, char const* row) const {
        generic_setting* node = group(group_name)->get(row);
        return node ? qobject_cast<T*>(node->get_widget()) : nullptr;
    }
};

class sfp_pages : public CarrierFixture {
protected:
    void SetUp() override {
        // Qt needs its application object before any widget is made, so this comes ahead of
        // everything else.
        ensure_qt_app();
        CarrierFixture::SetUp();
    }

    // The module in slot 1 with its PHY block (and T1S block), as a device
    // with its root page built as the device view builds it.
    shown_module assemble(char const* part, bytes const& phy, bytes const& t1s = {}) {
        // Both blocks are raw replies of the simulated module, keyed by command. An empty t1s
        // leaves the 0x1C reply as OurModule set it up.
        auto module = OurModule(part, "MOD00001");
        module.appReplies[0x02] = phy;
        if (!t1s.empty())
            module.appReplies[0x1C] = t1s;
        sim->setModule(1, module);
        // One carrier serves the whole test: repeated calls, as in the table loops, put the next
        // module in slot 1 of the same bus.
        if (!bus)
            bus = bareCarrier();
        shown_module made;
        made.device = qor::core::create_sfp_device(bus, &events.em, qor::core::sfp_slot::slot1);
        // ASSERT_* can't be used in a function that returns a value, so a failure is only recorded
        // and root stays null. Callers therefore assert on root or device before going on.
        EXPECT_NE(made.device, nullptr) << part;
        if (made.device)
            made.root = qor::pd::make_settings_page(made.device.get());
        if (made.root)
            made.root->init_ui(nullptr);
        return made;
    }

    std::shared_ptr<qor::core::i2c_comm> bus;
    // The device is given the address of this member's em, so the fixture has to outlive each
    // shown_module. It does, as those are locals of the test bodies.
    LevelledEvents events;
};

// 10BASE-T1S: burst count 8, timer 2, 4 nodes, local ID 7, opportunity
// timer 32, PLCA 1, collision detection, no fallback, Multi ID off, IDs
// 1 and 4.
bytes const t1s_block = {8, 2, 4, 7, 32, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0};

// Keeps the order of the children, so comparisons with this list check the order of the groups as
// well as their names.
names child_names(generic_setting const& root) {
    names out;
    for (auto const& child : root.get_children())
        out.push_back(child->get_name());
    return out;
}

// A null combo gives an empty list, so a missing row fails the comparison with its expected
// options rather than crashing.
names items(QComboBox const* combo) {
    names out;
    if (combo)
        for (int i = 0; i < combo->count(); ++i)
            out.push_back(combo->itemText(i).toStdString());
    return out;
}

// The labels of the card's rows, top to bottom (the header has none).
names row_labels(QWidget* page) {
    names out;
    auto* card = page->findChild<qor::pd::card_styled_form*>();
    auto* box = card ? card->findChild<QGroupBox*>() : nullptr;
    auto* rows = box ? qobject_cast<QFormLayout*>(box->layout()) : nullptr;
    if (!rows)
        return out;
    // Rows with no QLabel in the label column are passed over, so the result can be shorter than
    // rowCount().
    for (int r = 0; r < rows->rowCount(); ++r)
        if (auto* item = rows->itemAt(r, QFormLayout::LabelRole))
            if (auto* label = qobject_cast<QLabel*>(item->widget()))
                out.push_back(label->text().toStdString());
    return out;
}

// A row may be greyed out through its editor or its label, so both must be enabled; a row without
// a label is judged by its editor alone. isEnabled() is also false when a parent widget is
// disabled.
bool editable(generic_setting const* node) {
    return node->get_widget()->isEnabled() &&
           (!node->get_label() || node->get_label()->isEnabled());
}

names const serdes_names = {"Auto",     "2500BASE-X", "2.5GBASE-X", "5000BASE-R",
                            "5GBASE-R", "10GBASE-R",  "5G-USXGMII", "10G-USXGMII"};

TEST_F(sfp_pages, each_model_has_its_groups_rows_and_options) {
    struct model_case {
        char const* part;
        names groups;
        names rows;
        names speeds;
    };
    // An empty list of speeds means that the model has no "Link Speed" row. The T1S block is
    // handed to each model, yet only SFP-DUNE-C1 is expected to show a group for it.
    model_case const cases[] = {
        {"SFP-TARN-A2",
         {"Phy Config"},
         {"Link Speed", "Link Mode", "Operation Mode"},
         {"Auto Negotiate", "100Mbps", "1Gbps"}},
        {"SFP-BRISK-B1",
         {"Phy Config"},
         {"Link Speed", "Link Mode"},
         {"Auto Negotiate", "100Mbps", "1Gbps"}},
        {"SFP-CRAG-A1",
         {"Phy Config"},
         {"Link Speed", "Link Mode", "SerDes Link Speed"},
         {"2.5Gbps", "5Gbps", "10Gbps"}},
        {"SFP-DUNE-C1", {"Phy Config", "T1S Config"}, {"Link Mode", "SerDes Link Speed"}, {}},
        {"SFP-ESK",
         {"Phy Config"},
         {"Link Speed", "Link Mode"},
         {"1Gbps", "2.5Gbps", "5Gbps", "10Gbps"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.part);
        auto m = assemble(c.part, {2, 2, 0, 0, 1, 0}, t1s_block);
        ASSERT_NE(m.root, nullptr) << "no page for the model";
        auto* root = dynamic_cast<qor::pd::sfp_settings*>(m.root.get());
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->get_networks().empty());
        EXPECT_EQ(root->get_net_enables(), nullptr);
        EXPECT_EQ(child_names(*root), c.groups) << "no Network Enables, no other page";
        // show() casts a group's widget to a page without checking, so the kind is verified before
        // the first call.
        for (auto const& child : root->get_children())
            EXPECT_EQ(child->get_ui_type(), generic_setting::ui_type::page);

        QWidget* page = m.show("Phy Config");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(row_labels(page), c.rows);
        auto* phy = static_cast<sfp_phy_settings*>(m.group("Phy Config"));
        EXPECT_EQ(phy->link_speed_row != nullptr, !c.speeds.empty());
        // Looked up with at(), which throws for an unknown name: a new row in the cases above
        // needs an entry here too. The entry for "Link Speed" is empty for SFP-DUNE-C1 but is not
        // read there.
        std::map<std::string, names> const options = {
            {"Link Speed", c.speeds},
            {"Link Mode", {"Master", "Slave", "Auto"}},
            {"Operation Mode", {"IEEE", "Legacy"}},
            {"SerDes Link Speed", serdes_names},
        };
        for (auto const& row : c.rows)
            EXPECT_EQ(items(m.editor<QComboBox>("Phy Config", row.c_str())), options.at(row))
                << row;

        // "Enabled" heads the card: its box, then its label in the normal
        // label font.
        auto* header = page->findChild<qor::pd::card_styled_form*>()->get_header();
        auto* line = header->get_content_layout();
        // The two items are dereferenced next, so a shorter header has to stop the test here.
        ASSERT_GE(line->count(), 2);
        EXPECT_EQ(line->itemAt(0)->widget(), m.editor("Phy Config", "Enabled"));
        auto* label = qobject_cast<QLabel*>(line->itemAt(1)->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Enabled");
        EXPECT_FALSE(label->font().bold());
    }
}

TEST_F(sfp_pages, a_tree_without_its_object_or_another_type_gives_no_group) {
    struct missing_case {
        char const* part;
        char const* erased;
        names groups;
    };
    missing_case const cases[] = {
        {"SFP-DUNE-C1", "t1s", {"Phy Config"}},
        {"SFP-DUNE-C1", "phy", {"T1S Config"}},
        {"SFP-TARN-A2", "phy", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " without " + c.erased);
        auto m = assemble(c.part, {2, 2, 0, 0, 1, 0}, t1s_block);
        ASSERT_NE(m.device, nullptr);
        m.tree().get_object().erase(c.erased);
        // A second root over the same device, because the one from assemble() was built while the
        // tree was still whole. The groups are there after construction alone, with no init_ui().
        qor::pd::sfp_settings root(m.device.get());
        EXPECT_EQ(child_names(root), c.groups);
    }

    // A device of another type over a module's whole tree.
    auto dune = assemble("SFP-DUNE-C1", {2, 2, 0, 0, 1, 0}, t1s_block);
    ASSERT_NE(dune.device, nullptr);
    // The tree holds both "phy" and "t1s" here, so an empty result shows that the device type
    // decides as well as the tree.
    for (unsigned type : {27u, 33u}) {
        SCOPED_TRACE(type);
        fake::parts parts;
        fake::recipe r;
        r.code = type;
        auto other = fake::make(r, &parts);
        parts.store->tree = dune.tree();
        qor::pd::sfp_settings root(other.get());
        EXPECT_TRUE(root.get_children().empty());
    }
}

TEST_F(sfp_pages, enabled_switches_every_phy_row_at_once) {
    auto m = assemble("SFP-TARN-A2", {1, 1, 0, 0, 0, 0});
    ASSERT_NE(m.root, nullptr);
    ASSERT_NE(m.show("Phy Config"), nullptr);
    auto* phy = m.group("Phy Config");
    auto* enabled = phy->get("Enabled");
    std::vector<generic_setting*> const rows = {phy->get("Link Speed"), phy->get("Link Mode"),
                                                phy->get("Operation Mode")};
    for (auto* row : rows)
        ASSERT_NE(row, nullptr);
    // Reads the widgets anew at each call. The expected vectors below have three elements, one for
    // each row, and must grow with the list.
    auto rows_editable = [&] {
        std::vector<bool> out;
        for (auto* row : rows)
            out.push_back(editable(row));
        return out;
    };
    EXPECT_EQ(rows_editable(), std::vector<bool>(3, false));
    EXPECT_TRUE(editable(enabled));

    auto* box = m.editor<QCheckBox>("Phy Config", "Enabled");
    // click() toggles the box as a user would, signals included, so the tree must change at once
    // with no separate save step.
    box->click();
    EXPECT_TRUE(m.phy().get("phy_enable").get_bool());
    EXPECT_EQ(rows_editable(), std::vector<bool>(3, true));
    box->click();
    EXPECT_FALSE(m.phy().get("phy_enable").get_bool());
    EXPECT_EQ(rows_editable(), std::vector<bool>(3, false));
    EXPECT_TRUE(editable(enabled));

    // A refresh follows the tree.
    m.phy().get("phy_enable") = true;
    // The page already has its widget, so this runs only update(): the rows must open because of
    // the tree, with no click.
    m.show("Phy Config");
    EXPECT_EQ(rows_editable(), std::vector<bool>(3, true));
}

TEST_F(sfp_pages, link_speed_keeps_auto_negotiation_in_step) {
    struct speed_case {
        char const* what;
        char const* part;
        std::uint8_t speed; // the PHY block's code
        bool auto_neg;
        char const* shown; // empty: no selection
        char const* pick;  // null: nothing picked
        char const* link_speed;
        bool auto_neg_after;
    };
    // By these rows, codes 1 to 4 read as 100Mbps, 1Gbps, 2.5Gbps and 5Gbps. Negotiation wins over
    // the code: code 2 with auto_neg set shows "Auto Negotiate". SFP-CRAG-A1 starts at 2.5Gbps, so
    // code 2 selects nothing and the tree keeps "1Gbps". It has no negotiation option either, so
    // merely showing the page turns a stored auto_neg of true into false.
    speed_case const cases[] = {
        {"auto-negotiated", "SFP-BRISK-B1", 2, true, "Auto Negotiate", nullptr, "Auto Negotiate",
         true},
        {"100Mbps picked", "SFP-TARN-A2", 2, false, "1Gbps", "100Mbps", "100Mbps", false},
        {"negotiation picked", "SFP-TARN-A2", 1, false, "100Mbps", "Auto Negotiate",
         "Auto Negotiate", true},
        {"not offered", "SFP-CRAG-A1", 2, false, "", nullptr, "1Gbps", false},
        {"no negotiation row", "SFP-CRAG-A1", 4, true, "5Gbps", nullptr, "5Gbps", false},
        {"10Gbps picked", "SFP-ESK", 3, true, "2.5Gbps", "10Gbps", "10Gbps", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = assemble(c.part, {c.speed, 2, 0, static_cast<std::uint8_t>(c.auto_neg), 1, 0});
        ASSERT_NE(m.root, nullptr);
        ASSERT_NE(m.show("Phy Config"), nullptr);
        auto* combo = m.editor<QComboBox>("Phy Config", "Link Speed");
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->currentText().toStdString(), c.shown);
        // An empty text could also come from an item with no text, so the index confirms that
        // nothing is selected.
        EXPECT_EQ(combo->currentIndex() == -1, *c.shown == '\0');
        // Setting the index from code emits currentIndexChanged but not activated, so the tree has
        // to follow the former.
        if (c.pick)
            combo->setCurrentIndex(combo->findText(c.pick));
        // Where nothing was picked, these two checks show what opening the page did to the tree by
        // itself.
        EXPECT_EQ(m.phy().get("link_speed").get_string(), c.link_speed);
        EXPECT_EQ(m.phy().get("auto_neg").get_bool(), c.auto_neg_after);
        // Shown again, the tree stays as it is.
        m.show("Phy Config");
        EXPECT_EQ(m.phy().get("link_speed").get_string(), c.link_speed);
        EXPECT_EQ(m.phy().get("auto_neg").get_bool(), c.auto_neg_after);
    }
}

TEST_F(sfp_pages, t1s_numbers_refuse_what_is_no_byte) {
    auto m = assemble("SFP-DUNE-C1", {1, 1, 0, 0, 1, 0}, t1s_block);
    ASSERT_NE(m.root, nullptr);
    QWidget* page = m.show("T1S Config");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(row_labels(page), (names{"Maximum Burst Count", "Burst Timer", "Maximum Node Count",
                                       "Local ID", "Transmit Opportunity Timer", "PLCA Enabled"}));
    EXPECT_EQ(m.editor<QLineEdit>("T1S Config", "Maximum Burst Count")->text(), "8");
    EXPECT_EQ(m.editor<QLineEdit>("T1S Config", "PLCA Enabled")->text(), "1");
    EXPECT_TRUE(m.editor<QCheckBox>("T1S Config", "Collision Detection")->isChecked());
    EXPECT_FALSE(m.editor<QCheckBox>("T1S Config", "CSMA Fallback")->isChecked());

    auto* local = m.editor<QLineEdit>("T1S Config", "Local ID");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->text(), "7");
    // With the 7 selected, the first digit replaces it. The field then goes 2, 25, and the last
    // key would make 256, above the 255 a byte holds, so it is dropped.
    local->selectAll();
    QTest::keyClicks(local, "256");
    EXPECT_EQ(local->text(), "25") << "the 6 makes no byte";
    EXPECT_EQ(m.t1s().get("local_id").conv<unsigned long>(), 25u);
    QTest::keyClicks(local, "x");
    EXPECT_EQ(local->text(), "25");
    EXPECT_EQ(m.t1s().get("local_id").conv<unsigned long>(), 25u);
    // An emptied field is stored as 0 rather than leaving the last number, 25, in the tree.
    local->clear();
    EXPECT_EQ(m.t1s().get("local_id").conv<unsigned long>(), 0u);
    for (char const* row : {"Maximum Burst Count", "Local ID", "PLCA Enabled", "CSMA Fallback"})
        EXPECT_TRUE(editable(m.group("T1S Config")->get(row))) << row << " has no condition";
}

TEST_F(sfp_pages, multi_id_boxes_follow_their_switch_and_elements) {
    auto m = assemble("SFP-DUNE-C1", {1, 1, 0, 0, 1, 0}, t1s_block);
    ASSERT_NE(m.root, nullptr);
    QWidget* page = m.show("T1S Config");
    ASSERT_NE(page, nullptr);
    auto* table = page->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 1);
    // The loop below and the seven-element vectors rely on this count, so a mismatch ends the
    // test.
    ASSERT_EQ(table->columnCount(), 7);
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_EQ(table->font().pointSize(), 10);
    EXPECT_EQ(table->font().weight(), QFont::Medium);

    auto* multi = page->findChild<qor::pd::generic_form*>();
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->get_title(), "Multi ID");
    auto* header = multi->get_header();
    auto* multi_enabled = m.editor<QCheckBox>("T1S Config", "Multi ID Enabled");
    ASSERT_NE(multi_enabled, nullptr);
    EXPECT_TRUE(header->isAncestorOf(multi_enabled));
    EXPECT_TRUE(header->findChildren<QLabel*>().isEmpty()) << "the box has no label";

    // The box under each header, by the header's text.
    std::vector<QCheckBox*> boxes;
    for (int column = 0; column < 7; ++column) {
        EXPECT_EQ(table->horizontalHeaderItem(column)->text(), QString::number(column + 1));
        boxes.push_back(qobject_cast<QCheckBox*>(table->cellWidget(0, column)));
        ASSERT_NE(boxes.back(), nullptr);
        EXPECT_TRUE(boxes.back()->text().isEmpty());
    }
    // Takes a pointer to a const getter, so one helper reads both the checked and the enabled
    // state of the boxes, left to right.
    auto states = [&](bool (QCheckBox::*of)() const) {
        std::vector<bool> out;
        for (auto* box : boxes)
            out.push_back((box->*of)());
        return out;
    };
    // IDs count from 0 but headers from 1, so IDs 1 and 4 of the block tick the boxes headed 2 and
    // 5.
    EXPECT_EQ(states(&QCheckBox::isChecked),
              (std::vector<bool>{false, true, false, false, true, false, false}));
    // While the switch is off the boxes are locked but still show the stored IDs.
    EXPECT_EQ(states(&QCheckBox::isEnabled), std::vector<bool>(7, false));

    multi_enabled->click();
    EXPECT_TRUE(m.t1s().get("multi_id_enabled").get_bool());
    EXPECT_EQ(states(&QCheckBox::isEnabled), std::vector<bool>(7, true));

    // Index 2 is the box headed 3. Comparing the whole array afterwards proves that only the third
    // element changed and that the others kept their values.
    boxes[2]->click();
    EXPECT_EQ(m.t1s().get("multi_ids"),
              value(value::array_t{value(false), value(true), value(true), value(false),
                                   value(true), value(false), value(false)}));

    multi_enabled->click();
    EXPECT_EQ(states(&QCheckBox::isEnabled), std::vector<bool>(7, false));
}

} // namespace
