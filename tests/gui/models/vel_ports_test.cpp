// The Ethernet ports of the VEL model pages: the pages each port gets, with
// their speeds, flags and 10BASE-T1S blocks, and the tap page that joins
// them, with ports missing from the tree.
#include "gui/models/velbrontal.h"
#include "gui/pages/ae_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/multitap_settings.h"
#include "gui/pages/sfp_port_settings.h"
#include "tests/gui/models/zentra_device.h"

#include <gtest/gtest.h>

namespace {

using qor::core::value;
using qor::pd::ethernet2_settings;
using qor::pd::tap_port;
using qor::pd::tap_row;
using zentra::names;

// Port pages and the tap page are checked for the exact nodes they were bound to, by comparing
// addresses with those in the device's tree. build() makes the model's root page and runs init_ui;
// the tests then fetch pages by title or by class and compare their public fields with table rows.
// The vel_ports tests take full trees, while the vel_taps cases also erase port keys to see which
// ports and taps remain. The device must outlive the root, as the pages point into its tree.
std::unique_ptr<qor::pd::device_settings> build(zentra::device const& d, unsigned type) {
    auto root = qor::pd::settings_page_for(qor::core::device_type{type})(d.get());
    root->init_ui(nullptr);
    return root;
}

// The speed lists are compared entry by entry, so their order counts as well as their wording.
QList<QString> const t1s_only{"10Mbps, Half Duplex"};
QList<QString> const gigabit{"Auto Negotiation", "100Mbps, Full Duplex", "1Gbps, Full Duplex"};
QList<QString> const lark_ethernet{"Auto Negotiation", "10Mbps, Full Duplex",
                                   "100Mbps, Full Duplex", "1Gbps, Full Duplex"};

// Rows may stop after page_flags: the fields left out become null and zero, which means no T1S
// block and no MAC spoofing.
struct port_page {
    unsigned type;
    std::optional<unsigned> variant;
    char const* title;
    // The top-level node the page is bound to. Its number need not be the one in the title.
    char const* key;
    QList<QString> options;
    unsigned page_flags;
    char const* t1s_key; // null: no T1S block
    // Compared only when t1s_key is set.
    unsigned t1s_flags;
    char const* spoofing; // the AE key holding the MAC spoofing nodes
};

// The AE numbering runs on over two kinds of port. On type 5 the first two are eth_t1_1 and
// eth_t1_2, so "AE 03" is eth_t1s_1 and "AE 10" is eth_t1s_8. Types 6 and 7 have one such port
// before the T1S ones, so "AE 07" of type 7 is eth_t1s_6. Type 11 has none, and its "AE 01" is
// already a T1S port.
std::vector<port_page> const port_pages = {
    {11, {}, "Ethernet 01", "ethernet", ethernet2_settings::default_link_speed_options(), 0},
    {11, {}, "AE 01", "eth_t1s", t1s_only, 0, "t1s", 123},
    {5, 1, "AE 01", "eth_t1_1", gigabit, 0, nullptr, 0, "ae_1"},
    {5, 0, "AE 02", "eth_t1_2", gigabit, 0, nullptr, 0, "ae_2"},
    {5, 0, "AE 03", "eth_t1s_1", t1s_only, 0, "t1s_1", 127},
    {5, 1, "AE 10", "eth_t1s_8", t1s_only, 0, "t1s_8", 127},
    {6, {}, "Ethernet 01", "eth", lark_ethernet, 0},
    {6, {}, "AE 01", "eth_t1", gigabit, ethernet2_settings::link_mode},
    {6, {}, "AE 03", "eth_t1s_2", t1s_only, 0, "t1s_2", 31},
    {7, {}, "Ethernet 01", "eth", lark_ethernet, 0},
    {7, {}, "AE 07", "eth_t1s_6", t1s_only, 0, "t1s_6", 123},
    {25,
     {},
     "Ethernet 01",
     "ethernet_2",
     ethernet2_settings::default_link_speed_options(),
     ethernet2_settings::no_link_speed},
};

class vel_ports : public ::testing::Test {
protected:
    void SetUp() override { ensure_qt_app(); }
};

TEST_F(vel_ports, each_port_page_is_declared_over_its_own_nodes) {
    for (auto const& p : port_pages) {
        SCOPED_TRACE(::testing::Message() << p.type << " " << p.title);
        auto d = zentra::make(p.type, zentra::full_tree(p.type), {.variant = p.variant});
        auto root = build(d, p.type);
        // Null when the title is missing or the page is of another class; both stop the test here.
        auto* page = dynamic_cast<ethernet2_settings*>(root->get(p.title));
        ASSERT_NE(page, nullptr);
        // Equal addresses show that the page edits the device's own node and not a copy with the
        // same value.
        EXPECT_EQ(page->get_value(), d.tree().getp(p.key));
        EXPECT_EQ(page->link_speed_options, p.options);
        EXPECT_EQ(page->page_flags, p.page_flags);
        EXPECT_EQ(page->has_t1s, p.t1s_key != nullptr);
        if (p.t1s_key) {
            EXPECT_EQ(page->t1s_node, d.tree().getp(p.t1s_key));
            EXPECT_EQ(page->t1s_flags, p.t1s_flags);
        }
        if (p.spoofing) {
            // The spoofing nodes sit under the ae_ key, not under the key the page is bound to:
            // the address directly, the switch one level down in "flags".
            auto& ae = d.tree().get(p.spoofing);
            EXPECT_EQ(page->spoof_mac_node, ae.getp("spoof_addr"));
            EXPECT_EQ(page->spoof_enable_node, ae.get("flags").getp("mac_spoofing_enabled"));
        } else {
            // A row without a spoofing key demands that the page was given neither node.
            EXPECT_EQ(page->spoof_mac_node, nullptr);
            EXPECT_EQ(page->spoof_enable_node, nullptr);
        }
    }
}

TEST_F(vel_ports, sfp_ports_read_their_module_from_the_device) {
    for (auto [type, variant] : {std::pair{4u, 1u}, std::pair{5u, 0u}, std::pair{5u, 1u}}) {
        SCOPED_TRACE(type);
        auto d = zentra::make(type, zentra::full_tree(type), {.variant = variant});
        auto root = build(d, type);
        // Counts along with the titles, so that "SFP Ethernet 01" is checked against ethernet_1,
        // sfp_t1s_1 and the first Ethernet network.
        int n = 0;
        for (char const* title : {"SFP Ethernet 01", "SFP Ethernet 02"}) {
            std::string const number = std::to_string(++n);
            auto* page = dynamic_cast<qor::pd::sfp_port_settings*>(root->get(title));
            ASSERT_NE(page, nullptr) << title;
            EXPECT_EQ(page->port_key, "ethernet_" + number);
            EXPECT_EQ(page->get_value(), d.tree().getp("ethernet_" + number));
            EXPECT_EQ(page->device_settings, d.parts.store);
            // Both models offer the same speeds, so type 5 is checked against the VEL-Brontal's
            // list too.
            EXPECT_EQ(page->device_options, qor::pd::velbrontal_settings::sfp_speeds());
            EXPECT_EQ(page->t1s_node, d.tree().getp("sfp_t1s_" + number));
            EXPECT_EQ(page->t1s_flags, 31u);
            // The page and the network it is switched by have different names.
            EXPECT_EQ(page->net, qor::core::get_ethernet(n));
        }
    }
    // The VEL-Brontal's AE ports are automotive-Ethernet pages.
    auto d = zentra::make(4, zentra::full_tree(4));
    auto root = build(d, 4);
    for (char const* title : {"AE 01", "AE 02"}) {
        auto* ae = dynamic_cast<qor::pd::ae_settings*>(root->get(title));
        ASSERT_NE(ae, nullptr) << title;
        EXPECT_EQ(ae->page_flags, qor::pd::ae_settings::no_spoofing_direction);
    }
}

// The ports and taps the page must end up with once the named keys are erased. The counts must
// match, so a port or tap too many fails as well.
struct tap_case {
    char const* what;
    unsigned type;
    names removed;
    std::vector<tap_port> ports;
    std::vector<tap_row> taps;
};

using tap = qor::pd::multitap_settings;
// Each tap's features are these bits joined with |, and the whole value is compared.
constexpr unsigned bridge = tap::tap_option_bridge, show_tx = tap::tap_option_show_tx,
                   tc10 = tap::tap_option_tc10, cut_through = tap::tap_option_cut_through;

// Only the first two of the T1S ports can be tapped, though the model has more.
std::vector<tap_port> const brontal2_ports = {
    {"Ethernet 01", "ethernet_1"}, {"Ethernet 02", "ethernet_2"}, {"AE 01", "eth_t1_1"},
    {"AE 02", "eth_t1_2"},         {"AE 03", "eth_t1s_1"},        {"AE 04", "eth_t1s_2"}};
std::vector<tap_port> const lark_ports = {
    {"Ethernet 01", "eth"}, {"AE 01", "eth_t1"}, {"AE 02", "eth_t1s_1"}};
// The two numbers are the place of each port in the other's list of partners, counted from 0. "AE
// 01" meets "Ethernet 01" first and "AE 02" second, so the last row has 1 for it; "AE 02" also met
// "Ethernet 01" first and has 1 too.
std::vector<tap_row> const lark_taps = {{"Ethernet 01", "AE 01", 0, 0, bridge | cut_through},
                                        {"Ethernet 01", "AE 02", 1, 0, show_tx},
                                        {"AE 01", "AE 02", 1, 1, show_tx | tc10}};

// A tap goes when either of its ports is missing. Without "AE 01" and "AE 04", five of the
// VEL-Brontal 2's eight taps go and three stay. The taps that stay keep the destination numbers of
// the full model: in lark3_no_eth "AE 01" has "AE 02" as its only partner, yet the destination is
// still 1, not 0.
std::vector<tap_case> const tap_cases = {
    {"pellt1s",
     11,
     {},
     {{"Ethernet 01", "ethernet"}, {"AE 01", "eth_t1s"}},
     {{"Ethernet 01", "AE 01", 0, 0, show_tx}}},
    {"pellt1s_no_ethernet", 11, {"ethernet"}, {{"AE 01", "eth_t1s"}}, {}},
    {"brontal",
     4,
     {},
     {{"Ethernet 01", "ethernet_1"},
      {"Ethernet 02", "ethernet_2"},
      {"AE 01", "ae_1", "flags"},
      {"AE 02", "ae_2", "flags"}},
     {{"Ethernet 01", "Ethernet 02", 0, 0, bridge | tc10 | cut_through},
      {"AE 01", "AE 02", 0, 0, bridge | cut_through},
      {"Ethernet 01", "AE 01", 1, 1, bridge},
      {"Ethernet 02", "AE 02", 1, 1, bridge}}},
    {"brontal_no_ethernet_1",
     4,
     {"ethernet_1"},
     {{"Ethernet 02", "ethernet_2"}, {"AE 01", "ae_1", "flags"}, {"AE 02", "ae_2", "flags"}},
     {{"AE 01", "AE 02", 0, 0, bridge | cut_through}, {"Ethernet 02", "AE 02", 1, 1, bridge}}},
    {"brontal2",
     5,
     {},
     brontal2_ports,
     {{"Ethernet 01", "Ethernet 02", 0, 0, bridge | tc10 | cut_through},
      {"AE 01", "AE 02", 0, 0, bridge | tc10 | cut_through},
      {"Ethernet 01", "AE 01", 1, 1, bridge | tc10},
      {"Ethernet 02", "AE 02", 1, 1, bridge | tc10},
      {"Ethernet 01", "AE 03", 2, 0, show_tx | tc10},
      {"Ethernet 02", "AE 04", 2, 0, show_tx | tc10},
      {"AE 01", "AE 03", 2, 1, show_tx | tc10},
      {"AE 02", "AE 04", 2, 1, show_tx | tc10}}},
    {"brontal2_no_ae_1_no_ae_4",
     5,
     {"eth_t1_1", "eth_t1s_2"},
     {{"Ethernet 01", "ethernet_1"},
      {"Ethernet 02", "ethernet_2"},
      {"AE 02", "eth_t1_2"},
      {"AE 03", "eth_t1s_1"}},
     {{"Ethernet 01", "Ethernet 02", 0, 0, bridge | tc10 | cut_through},
      {"Ethernet 02", "AE 02", 1, 1, bridge | tc10},
      {"Ethernet 01", "AE 03", 2, 0, show_tx | tc10}}},
    {"lark2", 6, {}, lark_ports, lark_taps},
    // Its ports use the first T1S port only.
    {"lark2_no_eth_t1s_2", 6, {"eth_t1s_2"}, lark_ports, lark_taps},
    {"lark3_no_eth",
     7,
     {"eth"},
     {{"AE 01", "eth_t1"}, {"AE 02", "eth_t1s_1"}},
     {{"AE 01", "AE 02", 1, 1, show_tx | tc10}}},
};

class vel_taps : public ::testing::TestWithParam<tap_case> {
protected:
    void SetUp() override { ensure_qt_app(); }
};

TEST_P(vel_taps, ports_and_taps_follow_the_nodes_the_tree_holds) {
    auto const& c = GetParam();
    value tree = zentra::full_tree(c.type);
    for (auto const& key : c.removed)
        tree.get_object().erase(key);
    // Variant 1 is set for each type, including those whose other tests set none.
    auto d = zentra::make(c.type, std::move(tree), {.variant = 1});
    auto root = build(d, c.type);
    auto* page = zentra::child_of<tap>(*root);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->get_name(), "Ethernet Tap");

    ASSERT_EQ(page->ports.size(), c.ports.size());
    for (auto const& p : c.ports) {
        SCOPED_TRACE(p.name);
        auto* port = page->get_port(p.name);
        ASSERT_NE(port, nullptr);
        // Most ports use the default flags member; the VEL-Brontal's AE ports name "flags" in
        // their row instead.
        EXPECT_EQ(port->flag_node, d.tree().get(p.key).getp(p.flags));
    }
    ASSERT_EQ(page->taps.size(), c.taps.size());
    // Built from the expected taps in row order, each tap adding to both of its ports. For the
    // full VEL-Brontal 2, "AE 01" collects "AE 02", "Ethernet 01" and "AE 03", which matches its
    // destinations 0, 1 and 2.
    std::map<std::string, names> partners;
    for (auto const& t : c.taps) {
        SCOPED_TRACE(::testing::Message() << t.first << "/" << t.second);
        auto* made = page->get_tap(t.first, t.second);
        // The checks below dereference the tap, so a missing one has to end the test.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->port1->name, t.first);
        EXPECT_EQ(made->port2->name, t.second);
        EXPECT_EQ(made->port1_dest, t.first_destination);
        EXPECT_EQ(made->port2_dest, t.second_destination);
        EXPECT_EQ(made->options, t.features);
        partners[t.first].push_back(t.second);
        partners[t.second].push_back(t.first);
    }
    // Each port numbers its partners in the order of the taps.
    for (auto const& [name, expected] : partners)
        EXPECT_EQ(page->get_port(name)->tap_partners, expected) << name;
}

INSTANTIATE_TEST_SUITE_P(cases, vel_taps, ::testing::ValuesIn(tap_cases),
                         [](auto const& info) { return std::string(info.param.what); });

} // namespace
