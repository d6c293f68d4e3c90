// The selectable network switch pages over the decoded trees of the ONYX 2,
// ONYX 3 and VEL-Tessel and a literal Glimbus tree: a choice enables
// exactly its type's networks, opens its sections and leaves only its pages
// editable; a refresh changes nothing.
#include "core/device/cm_net.h"
#include "core/device/net_enables.h"
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/settings/collapsible_section.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/network_settings.h"
#include "gui/settings/settings_page.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/user_edits.h"

#include <QComboBox>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

// The block is all zeros and as long as the serializer asks for, so the tree has the keys the
// device type's decoder makes, each at what zero bytes decode to. Tests lean on those starting
// values: type 1 decodes "selectable_network_2" to "DW CAN", which the ONYX 3 test expects to find
// again at its end.
value zero_tree(unsigned type) {
    auto serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr);
    std::vector<unsigned char> block(serializer->get_size(), 0);
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

// What a model page does with a switch: names its containers after their
// networks, gives each its enable box, and shows the page.
struct model_page {
    value tree;
    qor::core::net_enables enables;
    // Members are initialised in declaration order, so this creates the application before host:
    // Qt cannot construct a QWidget without one.
    QApplication* app = ensure_qt_app();
    QWidget host;
    settings_page* page = nullptr;

    // The pointers handed to enables point into the member tree, not into t, which has been moved
    // from by then. The tree must therefore stay in place while enables and the pages use it.
    model_page(value t, std::vector<char const*> const& words, qor::core::net_enable_size size)
        : tree(std::move(t)) {
        for (char const* key : words)
            enables.add(tree.getp(key), size);
    }
    // Entry i of networks belongs to container i, so the list must follow the switch's own order.
    // Names and enable boxes are given before init builds the widgets, and the update then loads
    // the tree into them. A failed size assertion returns from this function only: the calling
    // test goes on with page still unset.
    void show(selectable_network_switch& s, std::vector<char const*> const& networks) {
        ensure_qt_app();
        ASSERT_EQ(s.containers.size(), networks.size());
        for (std::size_t i = 0; i < networks.size(); ++i) {
            s.name_container(i, networks[i]);
            s.containers[i].page->add_network_enable(&enables,
                                                     qor::core::network_from_string(networks[i]));
        }
        page = static_cast<settings_page*>(s.init(&host));
        page->update();
    }
    // Asks the enable words rather than the box on the page, so a check made with it proves that a
    // choice reached the stored bits.
    bool enabled(char const* network) {
        return enables.get(qor::core::network_from_string(network));
    }
};

std::vector<std::string> options(selectable_network_switch& s) {
    std::vector<std::string> shown;
    auto* combo = static_cast<QComboBox*>(s.combo->get_widget());
    for (int i = 0; i < combo->count(); ++i)
        shown.push_back(combo->itemText(i).toStdString());
    return shown;
}

// Enabled, and editable, exactly the pages of the chosen type; its
// sections open, the others closed.
void expect_chosen(selectable_network_switch& s, model_page& m, std::string const& type,
                   std::vector<char const*> const& networks) {
    // Both lists are indexed by the container count, so networks must hold a name for each
    // container, in the same order as in show.
    for (std::size_t i = 0; i < s.containers.size(); ++i) {
        SCOPED_TRACE(networks[i]);
        bool const chosen = type == s.containers[i].type;
        EXPECT_EQ(m.enabled(networks[i]), chosen);
        EXPECT_EQ(s.containers[i].page->is_writable(), chosen);
    }
    for (auto* section : s.sections) {
        SCOPED_TRACE(section->get_toggle()->text().toStdString());
        // A section can hold two containers, as on the ONYX 2 with six containers in three
        // sections, so only the start of its title is compared with the type. None of the types
        // used begins with another one's name, so the prefix picks out one type.
        bool const open = section->get_toggle()->text().startsWith(QString::fromStdString(type));
        EXPECT_EQ(section->is_expanded(), open);
    }
}

TEST(network_switch_pages, onyx2_choices) {
    model_page m(zero_tree(0), {"net_enables_1", "net_enables_2", "net_enables_3"},
                 qor::core::net_enable_size::bits_16);
    value& t = m.tree;
    onyx2_selectable_network_switch s("Selectable Network", t.getp("can_switch_mode"),
                                      t.getp("dwcan_6"), t.getp("dwcan_7"), t.getp("lsftcan_1"),
                                      t.getp("lsftcan_2"), t.getp("swcan_1"), t.getp("swcan_2"));
    std::vector<char const*> const nets{"DW CAN 06",   "DW CAN 07", "LSFT CAN 01",
                                        "LSFT CAN 02", "SW CAN 01", "SW CAN 02"};
    m.show(s, nets);
    EXPECT_EQ(options(s), (std::vector<std::string>{"DW CAN", "LSFT CAN", "SW CAN"}));
    ASSERT_EQ(s.sections.size(), 3u);
    // Each choice differs from the one before it, and SW CAN comes twice, so a type is also chosen
    // again after its sections were closed and its networks switched off. DW CAN comes third,
    // which makes it a real change even if the tree started on it.
    for (char const* type : {"SW CAN", "LSFT CAN", "DW CAN", "SW CAN"}) {
        SCOPED_TRACE(type);
        choose(s.combo, type);
        EXPECT_EQ(t.get("can_switch_mode").conv<std::string>(), type);
        expect_chosen(s, m, type, nets);
    }
    // The type already chosen is no change: a box switched by hand stays.
    s.containers[0].page->net_enable->set(true);
    choose(s.combo, "SW CAN");
    // The loop ended on SW CAN, which had switched DW CAN 06 off. If choosing the same type again
    // ran the switch once more, the bit set by hand would be cleared here.
    EXPECT_TRUE(m.enabled("DW CAN 06"));
}

// Both switches work on one tree and one set of enable words, so a switch that wrote past its own
// four networks would disturb the other's.
TEST(network_switch_pages, onyx3_switches_leave_each_other_alone) {
    model_page m(zero_tree(1), {"net_enables_1", "net_enables_2"},
                 qor::core::net_enable_size::bits_64);
    value& t = m.tree;
    ensure_qt_app();
    onyx3_selectable_network_switch first("Selectable Network 01", t.getp("selectable_network_1"),
                                          t.getp("dwcan_14"), t.getp("lsftcan_1"),
                                          t.getp("swcan_2"), t.getp("lin_8"));
    onyx3_selectable_network_switch second("Selectable Network 02", t.getp("selectable_network_2"),
                                           t.getp("dwcan_15"), t.getp("lsftcan_2"),
                                           t.getp("swcan_1"), t.getp("lin_7"));
    std::vector<char const*> const one{"DW CAN 14", "LSFT CAN 01", "SW CAN 02", "LIN 08"};
    std::vector<char const*> const two{"DW CAN 15", "LSFT CAN 02", "SW CAN 01", "LIN 07"};
    m.show(first, one);
    // The steps of show are repeated by hand for the second switch: the model has a single host
    // and page, and show would replace its page pointer. The enables are still the model's, shared
    // with the first switch.
    QWidget host;
    for (std::size_t i = 0; i < two.size(); ++i) {
        second.name_container(i, two[i]);
        second.containers[i].page->add_network_enable(&m.enables,
                                                      qor::core::network_from_string(two[i]));
    }
    static_cast<settings_page*>(second.init(&host))->update();
    // From the zero tree these bits start off, and being left alone would look the same as being
    // switched off. Turning them on first lets the checks after the choice tell the two apart.
    for (char const* net : two)
        m.enables.set(qor::core::network_from_string(net), true);
    ASSERT_EQ(first.sections.size(), 4u);
    // With one network to a section, four sections for four containers, the toggle carries the
    // network's full name.
    EXPECT_EQ(first.sections[0]->get_toggle()->text(), "DW CAN 14");

    choose(first.combo, "LIN");
    expect_chosen(first, m, "LIN", one);
    for (char const* net : two)
        EXPECT_TRUE(m.enabled(net)) << net;
    EXPECT_EQ(t.get("selectable_network_2").conv<std::string>(), "DW CAN");
}

TEST(network_switch_pages, veltessel_and_glimbus) {
    model_page vel(zero_tree(12), {"net_enables_1", "net_enables_2", "net_enables_3"},
                   qor::core::net_enable_size::bits_16);
    value& t = vel.tree;
    veltessel_selectable_network_switch s("Selectable Network", t.getp("can_switch_mode"),
                                          t.getp("dwcan_6"), t.getp("dwcan_7"), t.getp("swcan_1"),
                                          t.getp("swcan_2"));
    std::vector<char const*> const nets{"DW CAN 06", "DW CAN 07", "SW CAN 01", "SW CAN 02"};
    vel.show(s, nets);
    EXPECT_EQ(options(s), (std::vector<std::string>{"DW CAN", "SW CAN"}));
    // Going by way of SW CAN makes the DW CAN choice a real change whichever value the tree
    // started with, since choosing the current type again does nothing.
    choose(s.combo, "SW CAN");
    choose(s.combo, "DW CAN");
    expect_chosen(s, vel, "DW CAN", nets);

    // The Glimbus's "dwcan_1" has an LSFT CAN network's fields.
    auto lsft = [] {
        return value::object_t{{"mode", value("Normal")},
                               {"timing_mode", value("Baud Rate")},
                               {"baud_rate", value("125000")},
                               {"tq_timing", value(value::object_t{})}};
    };
    // An SW CAN network has the LSFT CAN fields and a transceiver mode besides, so the shared set
    // is built once more and extended.
    value::object_t sw = lsft();
    sw.emplace("transceiver_mode", value("Normal"));
    model_page glim(value(value::object_t{{"selectable_network", value("SW CAN")},
                                          {"dwcan_1", value(lsft())},
                                          {"lsftcan_1", value(lsft())},
                                          {"swcan_1", value(sw)},
                                          {"net_enables_1", value(0ul)},
                                          {"net_enables_2", value(0ul)}}),
                    {"net_enables_1", "net_enables_2"}, qor::core::net_enable_size::bits_64);
    value& g = glim.tree;
    glimbus_selectable_network_switch gs("Selectable Network", g.getp("selectable_network"),
                                         g.getp("dwcan_1"), g.getp("lsftcan_1"), g.getp("swcan_1"));
    std::vector<char const*> const gnets{"DW CAN 01", "LSFT CAN 01", "SW CAN 01"};
    glim.show(gs, gnets);
    // The rows must follow the fields the node has and not the network's name: a DW CAN container
    // built over LSFT CAN fields still has to offer this one.
    EXPECT_NE(gs.containers[0].page->get("Timing Mode"), nullptr);
    // Opened, a container the choice does not name is locked.
    gs.sections[0]->expand();
    EXPECT_FALSE(gs.containers[0].page->is_writable());
    // The container just found locked while open must now become editable, so the lock follows the
    // choice and not the state of the section.
    choose(gs.combo, "DW CAN");
    expect_chosen(gs, glim, "DW CAN", gnets);
    EXPECT_EQ(gs.sections[0]->get_toggle()->text(), "DW CAN 01");
}

TEST(network_switch_pages, refresh_with_a_later_choice_changes_nothing) {
    // A stored choice past the first option, with bits that disagree with
    // it, and one no combo lists.
    for (char const* stored : {"SW CAN", "CAN FD"}) {
        SCOPED_TRACE(stored);
        model_page m(zero_tree(0), {"net_enables_1", "net_enables_2", "net_enables_3"},
                     qor::core::net_enable_size::bits_16);
        value& t = m.tree;
        t.get("can_switch_mode") = stored;
        // 0x5a5a is 0101 1010 0101 1010, eight bits on and eight off, so a refresh that set or
        // cleared a whole word would change the tree.
        for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
            t.get(key) = 0x5a5aul;
        onyx2_selectable_network_switch s(
            "Selectable Network", t.getp("can_switch_mode"), t.getp("dwcan_6"), t.getp("dwcan_7"),
            t.getp("lsftcan_1"), t.getp("lsftcan_2"), t.getp("swcan_1"), t.getp("swcan_2"));
        // The copy is taken before init, so anything written by init, by the update inside show or
        // by the two updates after it shows up in the comparison.
        value const before = t;
        m.show(s,
               {"DW CAN 06", "DW CAN 07", "LSFT CAN 01", "LSFT CAN 02", "SW CAN 01", "SW CAN 02"});
        m.page->update();
        m.page->update();
        EXPECT_EQ(t, before);
        // Even the sections of the stored type stay closed: loading a choice is not the same as
        // making one, and only the latter opens sections.
        for (auto* section : s.sections)
            EXPECT_FALSE(section->is_expanded());
        // Opened by the user, the containers of the types not chosen are
        // locked, and opening writes nothing.
        for (auto* section : s.sections)
            section->expand();
        // Containers 0 to 3 are the two DW CAN and two LSFT CAN networks, which neither stored
        // value names. The SW CAN pair is left out because it is the chosen type in the first
        // round.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_FALSE(s.containers[i].page->is_writable());
        EXPECT_EQ(t, before);
    }
}

} // namespace
