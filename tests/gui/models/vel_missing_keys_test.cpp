// What the VEL model pages leave out when their tree lacks a key, and what
// they choose from the device rather than the tree.
#include "gui/models/velbrontal2.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/reporting_settings.h"
#include "tests/gui/models/zentra_device.h"

#include <gtest/gtest.h>

namespace {

using qor::core::value;
using zentra::kline;
using zentra::names;
using zentra::seq;
using zentra::operator+;

// Each test takes the full tree of a model, erases keys or picks a variant, and moves the tree
// into a device made by zentra::make. build() then looks up the page factory for the device type,
// hands it the device and runs init_ui, after which the test reads the root page's children and
// lists. The missing_case table covers what single keys or the disk decide, and the vel_choices
// tests cover the enable words, the variant and the test switches. Keep the device alive as long
// as the root: pages hold pointers into its tree.
std::unique_ptr<qor::pd::device_settings> build(zentra::device const& d, unsigned type) {
    auto root = qor::pd::settings_page_for(qor::core::device_type{type})(d.get());
    root->init_ui(nullptr);
    return root;
}

// One device with something taken away, and the direct children its root page must then lack and
// still have. A row that names present pages also fails when the whole root comes out empty, which
// absent names alone would not show.
struct missing_case {
    // Used as the test's name, so it must be unique in the table and hold only letters, digits and
    // underscores.
    char const* what;
    unsigned type;
    // Keys of the tree's top level only, since the test erases them from the tree's own object.
    // Empty when the row changes the device instead.
    names removed;
    names absent;  // no direct child of these names
    names present; // direct children still there
    // False keeps the tree whole but makes the device without a disk. The VEL-Brontal rows take
    // away the "disk" key and the disk in turn, and "Storage Disk" goes both times, so the page
    // needs both.
    bool with_disk = true;
    // Matters for type 5, where variant 1 is the one with "DW CAN 02", which the
    // brontal2_no_t1s_port_3 row expects to find.
    std::optional<unsigned> variant = 1;
};

class vel_missing_keys : public ::testing::TestWithParam<missing_case> {
protected:
    void SetUp() override { ensure_qt_app(); }
};

TEST_P(vel_missing_keys, leaves_out_only_what_the_key_held) {
    auto const& c = GetParam();
    value tree = zentra::full_tree(c.type);
    for (auto const& key : c.removed)
        tree.get_object().erase(key);
    // The keys are gone before the device takes the tree, so the page never sees them. From here
    // on the tree is reached through the device only.
    auto d = zentra::make(c.type, std::move(tree), {.disk = c.with_disk, .variant = c.variant});
    auto root = build(d, c.type);
    // These checks do not stop the test, so one run names each wrong page.
    for (auto const& name : c.absent)
        EXPECT_FALSE(root->has(name)) << name;
    for (auto const& name : c.present)
        EXPECT_TRUE(root->has(name)) << name;
}

// Read a row as the keys that go, the pages that go with them and the neighbours that stay. For
// brontal2_no_t1s_port_3, erasing eth_t1s_3 and dwcan_3 drops "AE 05" and "DW CAN 03" while "AE
// 04" and "AE 06" remain; lin_7 goes too, but variant 1 has no "LIN 07" page to lose. Key and page
// numbers can differ: dwcan_2 of type 14 gives "DW CAN 08". Type 3 shows that one switch is enough
// for "Performance Tests": it stays without "flags" and goes only when the blast key is erased as
// well.
std::vector<missing_case> const cases = {
    {"pell2_no_ae_1", 9, {"ae_1"}, {"Ethernet Port Settings"}, {"Network Enables"}},
    {"pell3_no_auto_eth", 10, {"auto_eth"}, {"Ethernet Port Settings"}, {"Performance Tests"}},
    {"pell3_no_blast_test", 10, {"enable_performance_blast_test"}, {"Performance Tests"}, {}},
    {"brontal_no_ethernet_1",
     4,
     {"ethernet_1"},
     {"SFP Ethernet 01"},
     {"SFP Ethernet 02", "Ethernet Tap"}},
    // A word with every bit clear still gives the page; no word, none.
    {"brontal_no_terminations",
     4,
     {"can_terminations_1"},
     {"CAN Terminations"},
     {"ISO15765-2", "Ethernet gPTP"}},
    {"brontal_no_test_switches",
     4,
     {"flags", "enable_performance_blast_test"},
     {"Performance Tests"},
     {"Logger Settings"}},
    {"brontal_no_logger_no_reporting",
     4,
     {"logger", "reporting", "time_sync", "eth_gptp"},
     {"Logger Settings", "Reporting", "Time Sync QOR Hardware", "Ethernet gPTP"},
     {"Ethernet Tap", "Storage Disk"}},
    {"brontal_no_disk_formatter", 4, {}, {"Storage Disk"}, {"Logger Settings"}, false},
    {"brontal_no_disk_key", 4, {"disk"}, {"Storage Disk"}, {"Logger Settings"}},
    {"brontal_no_cmp_streams", 4, {"cmp_stream_data"}, {"Capture Module Protocol (CMP)"}, {}},
    {"brontal2_no_t1s_port_3",
     5,
     {"eth_t1s_3", "lin_7", "dwcan_3"},
     {"AE 05", "DW CAN 03"},
     {"AE 04", "AE 06", "DW CAN 02"}},
    {"brontal2_no_sfp_ports",
     5,
     {"ethernet_1", "ethernet_2"},
     {"SFP Ethernet 01", "SFP Ethernet 02"},
     {"Ethernet Tap", "AE 01"}},
    {"lark2_no_eth_t1s_2", 6, {"eth_t1s_2"}, {"AE 03"}, {"AE 02", "Ethernet Tap"}},
    // The VEL-Lark 2 adds "Ethernet 01" whatever the tree holds.
    {"lark2_no_eth", 6, {"eth", "eth_t1"}, {"AE 01"}, {"Ethernet 01", "Ethernet Tap"}},
    {"lark3_no_eth", 7, {"eth"}, {"Ethernet 01"}, {"Ethernet Tap", "AE 01"}},
    {"lark3_no_terminations", 7, {"can_terminations"}, {"CAN Terminations"}, {"AE 07"}},
    {"lark3_latency_alone", 7, {"enable_performance_blast_test"}, {}, {"Performance Tests"}},
    {"lark2_no_test_switches",
     6,
     {"flags", "enable_performance_blast_test"},
     {"Performance Tests"},
     {"Logger Settings"}},
    {"lark3_no_cmp_streams", 7, {"cmp_stream_data"}, {"Capture Module Protocol (CMP)"}, {}},
    {"marl_no_report_events",
     23,
     {"misc_io_on_report_events"},
     {"Orientation Reporting"},
     {"Marl Ethernet Switch"}},
    {"marl_no_disk_formatter", 24, {}, {"Storage Disk"}, {"Orientation Reporting"}, false},
    {"marl_no_switch", 24, {"switch_settings"}, {"Marl Ethernet Switch"}, {"Storage Disk"}},
    {"marl_no_test_switches",
     23,
     {"flags", "enable_performance_blast_test"},
     {"Performance Tests"},
     {"Text API"}},
    // The VEL-Holm offers the page whatever its tree holds.
    {"holm_no_test_switches",
     25,
     {"flags", "enable_performance_blast_test"},
     {},
     {"Performance Tests", "Text API"}},
    {"holm_no_kline", 25, {"kline_1", "text_api"}, {kline + "01", "Text API"}, {"LIN 01"}},
    {"tollbus4_2_no_terminations",
     16,
     {"can_terminations"},
     {"CAN Terminations"},
     {"DW CAN 02", "Text API"}},
    {"tollbus4_2_no_text_api", 16, {"text_api"}, {"Text API"}, {"Performance Tests"}},
    {"tollbus4_2_no_test_switches",
     16,
     {"flags", "enable_performance_blast_test"},
     {"Performance Tests"},
     {"Text API"}},
    // The 4-2EL's interface is a bit of its flags.
    {"tollbus4_2el_no_flags", 18, {"flags"}, {"Communication Settings"}, {"Performance Tests"}},
    {"tollbus4_2el_no_ethernet_2", 18, {"ethernet_2"}, {"Ethernet 01"}, {"LIN 01"}},
    // Always offered, even with no switch on it.
    {"tollbus4_industrial_no_test_switches",
     19,
     {"flags", "enable_performance_blast_test"},
     {},
     {"Performance Tests"}},
    {"glimbus_no_terminations",
     26,
     {"can_terminations"},
     {"CAN Terminations"},
     {"Selectable Network", "Sleep Mode"}},
    {"vela2b_no_monitor", 3, {"monitor"}, {"A2B Monitor"}, {"A2B Node"}},
    {"vela2b_no_terminations",
     3,
     {"can_terminations"},
     {"CAN Terminations"},
     {"Time Sync QOR Hardware"}},
    {"vela2b_no_flags", 3, {"flags"}, {}, {"Performance Tests", "Logger Settings"}},
    {"vela2b_no_test_switches",
     3,
     {"flags", "enable_performance_blast_test"},
     {"Performance Tests"},
     {"Logger Settings"}},
    {"vela2b_no_gptp_or_streams",
     3,
     {"eth_gptp", "cmp_global", "reporting"},
     {"Ethernet gPTP", "Capture Module Protocol (CMP)", "Reporting"},
     {"Logger Settings"}},
    {"veltessel_no_ethernet_1", 12, {"ethernet_1"}, {"Ethernet 01"}, {"Ethernet 02"}},
    {"veltessel_no_disk_key", 12, {"disk"}, {"Storage Disk"}, {"Logger Settings"}},
    {"veltessel_no_disk_formatter", 12, {}, {"Storage Disk"}, {"Logger Settings"}, false},
    {"veltessel_no_gptp", 12, {"eth_gptp"}, {"Ethernet gPTP"}, {"Performance Tests"}},
    // Pages added whatever the tree holds.
    {"veltessel_no_feature_keys",
     12,
     {"ae_1", "ae_12", "ae_general", "reporting", "logger", "time_sync", "misc_io_initial_ddr",
      "enable_performance_blast_test", "enable_latency_test"},
     {},
     {"AE 01", "AE 12", "Ethernet Tap", "Reporting", "Logger Settings", "Time Sync QOR Hardware",
      "MISC IO", "Performance Tests"}},
    {"veltessel2_no_ethernet_10g_2",
     13,
     {"ethernet_10g_2"},
     {"Ethernet 10G 02", "Ethernet Tap"},
     {"Ethernet 10G 01", "Ethernet 10G 03"}},
    {"veltessel2_no_ae_general", 13, {"ae_general"}, {"Ethernet Tap"}, {"Ethernet 10G 02"}},
    {"veltessel2_no_terminations",
     13,
     {"can_terminations_1"},
     {"CAN Terminations"},
     {"Ethernet gPTP"}},
    {"veltessel2_no_reporting_or_streams",
     13,
     {"reporting", "cmp_stream_data"},
     {"Reporting", "Capture Module Protocol (CMP)"},
     {"Performance Tests"}},
    {"veltessel2_no_ae_16", 13, {"ae_16"}, {}, {"AE 16"}},
    {"velkite2_no_eth", 14, {"eth"}, {"Ethernet 01"}, {"DW CAN 08", "Ethernet gPTP"}},
    {"velkite2_no_dwcan_2", 14, {"dwcan_2"}, {"DW CAN 08"}, {"DW CAN 01"}},
    {"velkite2_no_iso15765", 14, {"iso15765_offset"}, {"ISO15765-2"}, {"Logger Settings"}},
    {"velkite2_no_feature_keys",
     14,
     {"ae_1", "ae_2", "ae_general", "eth_gptp", "time_sync", "reporting", "flags",
      "enable_performance_blast_test"},
     {},
     {"AE 01", "AE 02", "Ethernet Tap", "Ethernet gPTP", "Time Sync QOR Hardware", "Reporting",
      "Performance Tests", "Logger Settings"}},
};

// Naming the tests by their row lets a single row be run with a test filter.
INSTANTIATE_TEST_SUITE_P(cases, vel_missing_keys, ::testing::ValuesIn(cases),
                         [](auto const& info) { return std::string(info.param.what); });

class vel_choices : public ::testing::Test {
protected:
    void SetUp() override { ensure_qt_app(); }
};

// With no words there is nothing to switch, so the page is left out, but the enables object itself
// still exists with a count of zero. The network list does not come from the words and stays
// filled.
TEST_F(vel_choices, without_enable_words_there_is_no_network_enables_page) {
    for (unsigned type : {4u, 5u, 6u, 9u, 11u, 23u, 25u}) {
        SCOPED_TRACE(type);
        value tree = zentra::full_tree(type);
        // The loop has to reach 5 because the VEL-Brontal spreads its networks over five words.
        for (int i = 1; i <= 5; ++i)
            tree.get_object().erase("net_enables_" + std::to_string(i));
        auto d = zentra::make(type, std::move(tree), {.variant = 1});
        auto root = build(d, type);
        // Must stop the test on null, because the next check dereferences it.
        ASSERT_NE(root->get_net_enables(), nullptr);
        EXPECT_EQ(root->get_net_enables()->num(), 0u);
        EXPECT_FALSE(root->has("Network Enables"));
        EXPECT_FALSE(root->get_networks().empty());
    }
}

// Without a selector the page falls back to variant 0 instead of failing.
TEST_F(vel_choices, a_brontal2_without_a_variant_selector_is_the_lin_variant) {
    auto d = zentra::make(5, zentra::full_tree(5));
    // The premise of the test: if the device had a selector, the checks below would say nothing
    // about the fallback.
    ASSERT_EQ(d.get()->get(qor::core::device_component::type::software_variant_selector), nullptr);
    auto root = build(d, 5);
    auto* model = dynamic_cast<qor::pd::velbrontal2_settings*>(root.get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->get_hardware_variant(), 0);
    // 43 is DW CAN 01, 16 LIN, 8 AE, 4 K-Line, 2 Ethernet and 12 SPI, MDIO and I2C networks.
    EXPECT_EQ(root->get_networks().size(), 43u);
    EXPECT_TRUE(root->has("LIN 16"));
    EXPECT_FALSE(root->has("DW CAN 02"));
    EXPECT_FALSE(root->has("AE 09"));
}

// A new device and page are made for each variant, and variant 2 must give the same result as
// variant 1.
TEST_F(vel_choices, the_variant_is_read_when_the_page_is_built) {
    for (unsigned variant : {0u, 1u, 2u}) {
        SCOPED_TRACE(variant);
        auto d = zentra::make(5, zentra::full_tree(5), {.variant = variant});
        auto root = build(d, 5);
        // Against variant 0, the others lose LIN 07 to 16 and gain DW CAN 02 to 04 and AE 09 and
        // 10: 43 - 10 + 3 + 2 = 38.
        EXPECT_EQ(root->get_networks().size(), variant == 0 ? 43u : 38u);
        EXPECT_EQ(root->has("AE 10"), variant != 0);
        EXPECT_EQ(root->has("LIN 07"), variant == 0);
    }
}

// Which test switches each performance page is handed.
TEST_F(vel_choices, performance_pages_bind_the_models_switches) {
    struct row {
        unsigned type;
        names removed;
        bool blast;
        bool latency;
    };
    // The two switches live in different places: the blast test is a top-level key, the latency
    // test a member of "flags". Erasing one therefore leaves the other, and type 25 keeps its page
    // with both pointers null.
    std::vector<row> const rows = {
        {10, {}, true, false}, // the VEL-Pell 3 has no latency test
        {4, {"flags"}, true, false},
        {6, {"enable_performance_blast_test"}, false, true},
        {25, {"flags", "enable_performance_blast_test"}, false, false},
        {11, {}, true, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.type);
        value tree = zentra::full_tree(r.type);
        for (auto const& key : r.removed)
            tree.get_object().erase(key);
        auto d = zentra::make(r.type, std::move(tree));
        auto root = build(d, r.type);
        auto* page = zentra::child_of<qor::pd::performance_tests>(*root);
        ASSERT_NE(page, nullptr);
        // Compares addresses, so the page must point at the device's own node. An erased key gives
        // null on both sides, which is why the next check states whether a switch is expected at
        // all.
        EXPECT_EQ(page->options.blast_test, d.tree().getp("enable_performance_blast_test"));
        EXPECT_EQ(page->options.blast_test != nullptr, r.blast);
        EXPECT_EQ(page->options.latency_test != nullptr, r.latency);
        // Looked up only where the row expects the switch, since two of the rows have erased
        // "flags".
        if (r.latency) {
            EXPECT_EQ(page->options.latency_test,
                      d.tree().get("flags").getp("enable_latency_test"));
        }
    }
}

} // namespace
