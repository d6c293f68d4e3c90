// What the Tollbus 4, Glimbus, VEL-Tessel, VEL-Tessel 2, VEL-A2B and
// VEL-Kite 2 pages bind and choose beyond their list of pages: the node each
// oddly keyed page edits, the enable boxes of the switch pages, the 10G ports'
// frame packer, the taps, the termination sets and the 4-2EL's interface.
#include "gui/models/model_settings.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/ethernet10g_settings.h"
#include "gui/pages/ethernet_tap_settings.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/settings/leaf_settings.h"
#include "tests/gui/models/zentra_device.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using zentra::names;

// Erases top-level keys only. A key inside a nested object such as flags has to be erased by the
// caller, as the frame packer test does.
value tree_without(unsigned type, names const& removed) {
    value tree = zentra::full_tree(type);
    for (auto const& key : removed)
        tree.get_object().erase(key);
    return tree;
}

// Qt needs an application object before the first QWidget exists, so SetUp provides one even for
// tests that only look at nodes.
class vel_tollbus_choices : public ::testing::Test {
protected:
    void SetUp() override { ensure_qt_app(); }
};

// The number in a page's title need not be the number in its key: on type 14 "DW CAN 08" edits
// dwcan_2, and on types 18 and 19 "Ethernet 01" edits ethernet_2.
TEST_F(vel_tollbus_choices, pages_edit_the_node_of_their_own_key) {
    struct row {
        unsigned type;
        names removed;
        char const* page;
        char const* key;
    };
    // The type 12 row removes ethernet_1 to show that the second port keeps its title and its own
    // node instead of moving up into the first place.
    std::vector<row> const rows = {
        {14, {}, "DW CAN 08", "dwcan_2"},
        {14, {}, "Ethernet 01", "eth"},
        {18, {}, "Ethernet 01", "ethernet_2"},
        {19, {}, "Ethernet 01", "ethernet_2"},
        {3, {}, "Ethernet 01", "ethernet"},
        {12, {"ethernet_1"}, "Ethernet 02", "ethernet_2"},
        {13, {}, "Ethernet 10G 03", "ethernet_10g_3"},
        {13, {}, "AE 16", "ae_16"},
        {3, {}, "A2B Node", "node"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.type << " " << r.page);
        // d comes before root because pages point into its tree; in reverse order of declaration,
        // root is destroyed first.
        auto d = zentra::make(r.type, tree_without(r.type, r.removed));
        auto root = zentra::build(d);
        auto* page = root->get(r.page);
        ASSERT_NE(page, nullptr);
        // Both sides are pointers, so the page must hold this very node. Another node with equal
        // contents would not pass.
        EXPECT_EQ(page->get_value(), d.tree().getp(r.key));
    }
}

// Removes the enable words from the tree and checks that the switch pages are still built, without
// a "Network Enables" page and without boxes.
TEST_F(vel_tollbus_choices, switch_pages_get_enable_boxes_only_with_enable_words) {
    struct row {
        unsigned type;
        names words;
    };
    // Type 26 keeps its enables in one word and type 12 in five, so the row lists what has to go
    // for the model to have none left.
    for (auto const& r :
         {row{26, {"net_enables"}}, row{12,
                                        {"net_enables_1", "net_enables_2", "net_enables_3",
                                         "net_enables_4", "net_enables_5"}}}) {
        SCOPED_TRACE(r.type);
        auto d = zentra::make(r.type, tree_without(r.type, r.words));
        auto root = zentra::build(d);
        EXPECT_FALSE(root->has("Network Enables"));
        auto* s = zentra::child_of<qor::pd::selectable_network_switch>(*root);
        ASSERT_NE(s, nullptr);
        for (auto const& c : s->containers) {
            EXPECT_EQ(c.page->net_enable, nullptr) << c.page->get_name();
            // Still named after the network it shows.
            EXPECT_EQ(qor::core::network_from_string(c.page->get_name()) !=
                          qor::core::cm_net_invalid,
                      true);
        }
    }
}

// The ports are told apart by their position among the root's children, so ports[2] is the third
// one. The size check comes first because the indexing depends on it.
TEST_F(vel_tollbus_choices, only_the_third_10g_port_carries_the_frame_packer) {
    struct row {
        char const* what;
        names removed_flags;
        bool packer;
        bool streaming;
    };
    for (auto const& r : {row{"full", {}, true, true},
                          row{"no stream switch", {"frame_packer_stream_enabled"}, true, false}}) {
        SCOPED_TRACE(r.what);
        value tree = zentra::full_tree(13);
        // The stream switch lies inside flags, out of reach of tree_without. For the "full" row
        // the list is empty and nothing is erased.
        for (auto const& key : r.removed_flags)
            tree.get("flags").get_object().erase(key);
        auto d = zentra::make(13, std::move(tree));
        auto root = zentra::build(d);
        auto ports = zentra::children_of<qor::pd::ethernet10g_settings>(*root);
        ASSERT_EQ(ports.size(), 3u);
        value& flags = d.tree().get("flags");
        for (auto* port : {ports[0], ports[1]}) {
            EXPECT_EQ(port->frame_packer_node, nullptr) << port->get_name();
            EXPECT_EQ(port->streaming_enable_node, nullptr) << port->get_name();
        }
        EXPECT_EQ(ports[2]->frame_packer_node, flags.getp("frame_packer_enabled"));
        // Two null pointers would also compare equal, so the match above proves a bound node only
        // together with this check.
        EXPECT_NE(ports[2]->frame_packer_node, nullptr);
        if (r.streaming) {
            EXPECT_EQ(ports[2]->streaming_enable_node, flags.getp("frame_packer_stream_enabled"));
            // The stream settings carry the suffix 1 in their key although they belong to the
            // third port.
            EXPECT_EQ(ports[2]->streaming_mac_node,
                      d.tree().get("frame_packer_stream_settings_10g_1").getp("stream_dest_mac"));
        } else {
            // Only the switch was erased and the stream settings are still in the tree, so a
            // missing switch alone must leave the address node unbound too.
            EXPECT_EQ(ports[2]->streaming_enable_node, nullptr);
            EXPECT_EQ(ports[2]->streaming_mac_node, nullptr);
        }
    }
    // Without the third port no page offers the packer.
    auto d = zentra::make(13, tree_without(13, {"ethernet_10g_3"}));
    // Two ports remain here. The packer must not pass to whichever port is now last.
    auto root = zentra::build(d);
    for (auto* port : zentra::children_of<qor::pd::ethernet10g_settings>(*root))
        EXPECT_EQ(port->frame_packer_node, nullptr) << port->get_name();
}

// Speed and duplex are stored apart but shown as one entry: "10Gbps" with full_duplex true has to
// select "10Gbps, Full Duplex".
TEST_F(vel_tollbus_choices, a_10g_port_shows_its_stored_speed_when_the_list_has_it) {
    struct row {
        char const* speed;
        bool full_duplex;
        char const* shown;
    };
    for (auto const& r : {row{"10Gbps", true, "10Gbps, Full Duplex"},
                          row{"2.5Gbps", true, "2.5Gbps, Full Duplex"}, row{"1Gbps", false, ""}}) {
        SCOPED_TRACE(r.speed);
        value tree = zentra::full_tree(13);
        value& port = tree.get("ethernet_10g_1");
        port.get("link_speed") = r.speed;
        port.get("flags").get("full_duplex") = r.full_duplex;
        // With negotiation off, the stored speed and duplex decide what the page has to show.
        port.get("flags").get("auto_negotiate") = false;
        auto d = zentra::make(13, std::move(tree));
        auto root = zentra::build(d);
        auto* page = root->get("Ethernet 10G 01");
        ASSERT_NE(page, nullptr);
        // Declared after root, so the parent widget and the child widgets it owns go away while
        // the page still exists.
        QWidget stack;
        page->init(&stack);
        page->update();
        auto* speed = page->get("Link Speed");
        ASSERT_NE(speed, nullptr);
        auto* combo = qobject_cast<QComboBox*>(speed->get_widget());
        ASSERT_NE(combo, nullptr);
        // The count stays that of the option list in the 1Gbps row as well, so an unlisted speed
        // is not added as an extra entry.
        EXPECT_EQ(combo->count(), qor::pd::ETHERNET10G_OPTIONS.size());
        // A combo box without a current item returns an empty text, which is what the half duplex
        // 1Gbps row expects.
        EXPECT_EQ(combo->currentText().toStdString(), r.shown);
        // Showing it wrote nothing.
        EXPECT_EQ(d.tree().get("ethernet_10g_1").get("link_speed"), value(std::string(r.speed)));
    }
}

// Types 12 and 14 use the same tap page with different option bits, while type 13 has a page class
// of its own that also takes the nodes of two 10G ports.
TEST_F(vel_tollbus_choices, taps_get_their_options_and_ports) {
    for (auto const& [type, options] : {std::pair{12u, 0u}, std::pair{14u, 1u}}) {
        auto d = zentra::make(type, zentra::full_tree(type));
        auto root = zentra::build(d);
        auto* tap = zentra::child_of<qor::pd::tap_settings>(*root);
        ASSERT_NE(tap, nullptr) << type;
        EXPECT_EQ(tap->options, options) << type;
        EXPECT_EQ(tap->get_value(), d.tree().getp("ae_general")) << type;
    }
    auto d = zentra::make(13, zentra::full_tree(13));
    auto root = zentra::build(d);
    auto* tap = zentra::child_of<qor::pd::veltessel2_tap>(*root);
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(tap->get_value(), d.tree().getp("ae_general"));
    EXPECT_EQ(tap->eth10g_1, d.tree().getp("ethernet_10g_1"));
    EXPECT_EQ(tap->eth10g_2, d.tree().getp("ethernet_10g_2"));
}

TEST_F(vel_tollbus_choices, tollbus4_4_terminates_one_channel_of_each_set) {
    auto d = zentra::make(17, zentra::full_tree(17));
    auto root = zentra::build(d);
    auto* page = zentra::child_of<qor::pd::dual_set_terminations>(*root);
    ASSERT_NE(page, nullptr);
    QWidget stack;
    page->init(&stack);
    // Collects the button texts of one set in the group's order, so the comparisons below fix the
    // order as well as the choices. Sets are counted from 1.
    auto texts = [&](int set) {
        names out;
        for (auto* b : page->get_group(set)->buttons())
            out.push_back(b->text().toStdString());
        return out;
    };
    // The channels alternate between the sets: 01 and 03 share the first, 02 and 04 the second.
    // Both sets begin with the choice that terminates none.
    EXPECT_EQ(texts(1), (names{"Disabled", "DW CAN 01", "DW CAN 03"}));
    EXPECT_EQ(texts(2), (names{"Disabled", "DW CAN 02", "DW CAN 04"}));
}

TEST_F(vel_tollbus_choices, the_2el_interface_choice_writes_only_its_bit) {
    auto d = zentra::make(18, zentra::full_tree(18));
    // Taken before the pages are built, so a stray write while building, initializing or
    // refreshing them also shows in the final comparison.
    value const before = d.tree();
    auto root = zentra::build(d);
    auto* page = root->get("Communication Settings");
    ASSERT_NE(page, nullptr);
    auto* choice = dynamic_cast<qor::pd::list_setting*>(page->get("Device Interface"));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->options, (names{"USB", "Ethernet"}));
    EXPECT_EQ(choice->get_value(), d.tree().get("flags").getp("interface_type"));
    QWidget stack;
    page->init(&stack);
    page->update();
    auto* combo = qobject_cast<QComboBox*>(choice->get_widget());
    ASSERT_NE(combo, nullptr);
    // A change of index from code emits the combo's change signal just as a user's choice does, so
    // this runs the page's real write path.
    combo->setCurrentIndex(combo->findText("Ethernet"));

    value expected = before;
    expected.get("flags").get("interface_type") = "Ethernet";
    // Comparing whole trees rather than the one field catches a write to any other node.
    EXPECT_EQ(d.tree(), expected);
    // The 4-4 shares the layout but not the choice.
    auto other = zentra::make(17, zentra::full_tree(17));
    EXPECT_FALSE(zentra::build(other)->has("Communication Settings"));
}

} // namespace

// The frame packer and TCP/IP lock each other; with the port's network off
// neither may become writable, and a refresh settles instead of asking the
// other box again without end.
TEST_F(vel_tollbus_choices, the_packer_and_tcp_ip_locks_settle_on_a_disabled_port) {
    for (bool packer : {false, true})
        for (bool tcp_ip : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "packer " << packer << ", TCP/IP " << tcp_ip);
            value tree = zentra::full_tree(13);
            // All five words are zeroed, so the port's network is off whichever word holds its
            // bit.
            for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3",
                                    "net_enables_4", "net_enables_5"})
                tree.get(key) = 0ul;
            // The two settings live in different places: the packer's in the model's flags,
            // TCP/IP's in the flags of the port itself.
            tree.get("flags").get("frame_packer_enabled") = packer;
            tree.get("ethernet_10g_3").get("flags").get("enable_tcp_ip") = tcp_ip;
            auto d = zentra::make(13, std::move(tree));
            auto root = zentra::build(d);
            auto* page = root->get("Ethernet 10G 03");
            ASSERT_NE(page, nullptr);
            QWidget stack;
            page->init(&stack);
            page->update();
            // If the two locks kept triggering each other, the test would hang or overflow the
            // stack in these calls and never reach the expectations.
            page->update_callbacks();
            auto* box = page->get("Enable Hardware Frame Packer");
            ASSERT_NE(box, nullptr);
            // With both settings false neither box has the other to lock it, so in that round the
            // disabled network alone must make them read-only.
            EXPECT_FALSE(box->is_writable());
            EXPECT_FALSE(page->get("Enable TCP/IP")->is_writable());
        }
}
