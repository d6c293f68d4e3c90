// The Tollbus 4, Glimbus, VEL-Tessel, VEL-Tessel 2, VEL-A2B and VEL-Kite 2
// model pages over the trees their layouts decode: which pages a model gets
// and in which order, its network list, the width of each enable and
// termination word, and what the feature pages are handed.
#include "core/device/cm_net.h"
#include "gui/models/model_settings.h"
#include "gui/pages/ae_settings.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/cmp_settings.h"
#include "gui/pages/ethernet10g_settings.h"
#include "gui/pages/ethernet_tap_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/pages/text_api.h"
#include "gui/pages/time_sync_settings.h"
#include "gui/settings/network_settings.h"
#include "tests/gui/models/zentra_device.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using qor::core::cm_net;
using qor::core::value;
using zentra::named, zentra::names, zentra::seq;
using zentra::operator+;

// Has to stay above rows: objects at namespace scope in one file are initialized in order of
// definition, and rows both copies this string and keeps its c_str() in probes.
std::string const kline_1 = "ISO9141/KeyWord 2000/K-Line 01";

using probe = zentra::enable_probe;

// Expected arguments of the gPTP page. The two lists are compared in order, and an empty one, as
// type 3 has for ae, means the page exists but was handed no such networks.
struct gptp_args {
    names ae;
    names eth;
    bool multiport;
};

// Which test switches the performance page was handed.
enum performance : unsigned { blast = 1, latency = 2 };

// What one device type is expected to give. The rows fill it by position, so a new field in the
// middle shifts all later initializers. For terminations, time_sync, cmp_ports, text_api and
// logger an empty list is also the expectation when the model has no such page.
struct model_row {
    unsigned type;
    names children;
    names networks;
    // A probe names a network, the key of a word and the value that word must have. The values
    // reveal how words are split: in the type 17 row DW CAN 07 is bit 33 of can_terminations but
    // bit 1 of net_enables_2, since 33 - 32 = 1.
    std::vector<probe> enables;
    std::optional<probe> termination; // none: no termination word bound
    names terminations;               // the boxes of a one-set page
    names time_sync;
    std::optional<gptp_args> gptp;
    std::uint64_t report_mask; // 0: no page
    names cmp_ports;
    names text_api;
    // Zero means that no performance page is expected, which holds for type 26 alone. For the
    // other rows the test checks both switch nodes by address.
    unsigned performance_switches;
    names logger;
    names switched; // the selectable network's inner pages
    // This and the next member have defaults, so rows that end earlier expect no page flags and
    // the default link speed list.
    unsigned ae_flags = 0;
    // Read when the test runs: the lists are built at program start.
    QList<QString> (*ethernet_options)() = &qor::pd::ethernet2_settings::default_link_speed_options;
};

// Shared by the rows of types 3 and 14. Type 12 has a logger box with another label.
char const* const load_script = "Load script on boot even if USB is connected";

// Lists are compared in order, so an entry's place counts as much as its presence. Shifts of 32
// and more are written with 1ull, because shifting a 32-bit unsigned that far is undefined. Probes
// favour networks late in a word or in a later word, where a wrong word width shows up: type 12
// has MDIO 05 at bit 15 of its fifth word.
std::vector<model_row> const rows = {
    {15,
     {"DW CAN 01", "ISO15765-2", "Text API", "Performance Tests", "Network Enables"},
     {"DW CAN 01"},
     {{"DW CAN 01", "net_enables", 1}, {"DW CAN 07", "net_enables", 1ull << 33}},
     probe{"DW CAN 07", "can_terminations", 1ull << 33}, // bound, but no page
     {},
     {},
     std::nullopt,
     0,
     {},
     {"UART 01", "RS232/UART 02", "DW CAN 01"},
     blast | latency,
     {},
     {}},
    {16,
     {"DW CAN 01", "DW CAN 02", "ISO15765-2", "CAN Terminations", "Text API", "Performance Tests",
      "Network Enables"},
     {"DW CAN 01", "DW CAN 02"},
     {{"DW CAN 02", "net_enables", 1u << 5}},
     probe{"DW CAN 07", "can_terminations", 1ull << 33},
     {"DW CAN 01", "DW CAN 02"},
     {},
     std::nullopt,
     0,
     {},
     {"UART 01", "RS232/UART 02", "DW CAN 01", "DW CAN 02"},
     blast | latency,
     {},
     {}},
    {17,
     seq("DW CAN ", 1, 4) +
         names{"ISO15765-2", "CAN Terminations", "Performance Tests", "Network Enables"},
     seq("DW CAN ", 1, 4),
     {{"DW CAN 04", "net_enables_1", 1u << 14}, {"DW CAN 07", "net_enables_2", 1u << 1}},
     probe{"DW CAN 07", "can_terminations", 1ull << 33},
     {}, // two sets
     {},
     std::nullopt,
     0,
     {},
     {},
     blast | latency,
     {},
     {}},
    {18,
     {"DW CAN 01", "DW CAN 02", "LIN 01", kline_1, "Ethernet 01", "ISO15765-2", "CAN Terminations",
      "Performance Tests", "Communication Settings", "Network Enables"},
     {"DW CAN 01", "DW CAN 02", "LIN 01", kline_1, "Ethernet 01"},
     {{"Ethernet 01", "net_enables_1", 1u << 29}, {"DW CAN 06", "net_enables_2", 1u}},
     probe{"DW CAN 02", "can_terminations", 1u << 5},
     {"DW CAN 01", "DW CAN 02"},
     {},
     std::nullopt,
     0,
     {},
     {},
     blast | latency,
     {},
     {}},
    {19,
     {"DW CAN 01", "DW CAN 02", "LIN 01", kline_1, "Ethernet 01", "CAN Terminations", "ISO15765-2",
      "Performance Tests", "Network Enables"},
     {"DW CAN 01", "DW CAN 02", "LIN 01", kline_1, "Ethernet 01"},
     {{"DW CAN 02", "net_enables_1", 1u << 5},
      {kline_1.c_str(), "net_enables_2", 1u},
      {"Ethernet 01", "net_enables_2", 1u << 13}},
     probe{"DW CAN 07", "can_terminations", 1ull << 33},
     {"DW CAN 01", "DW CAN 02"},
     {},
     std::nullopt,
     0,
     {},
     {},
     blast | latency,
     {},
     {},
     0,
     [] {
         // Type 19's port stops at 100Mbps, so its list is written out. A lambda without captures
         // converts to the plain function pointer that the member is.
         return QList<QString>{"Auto Negotiation", "10Mbps, Full Duplex", "10Mbps, Half Duplex",
                               "100Mbps, Full Duplex", "100Mbps, Half Duplex"};
     }},
    {26,
     {"CAN Terminations", "Selectable Network", "Sleep Mode"},
     {"DW CAN 01", "LSFT CAN 01", "SW CAN 01"},
     // Reached through the switch's pages: the root returns no view.
     {{"SW CAN 01", "net_enables", 1u << 7}},
     probe{"DW CAN 01", "can_terminations", 1u},
     {"DW CAN 01"},
     {},
     std::nullopt,
     0,
     {},
     {},
     0,
     {},
     {"DW CAN 01", "LSFT CAN 01", "SW CAN 01"}},
    {3,
     {"DW CAN 01", "DW CAN 02", "LIN 01", kline_1, "A2B Monitor", "A2B Node", "ISO15765-2",
      "Ethernet 01", "CAN Terminations", "Time Sync QOR Hardware", "Ethernet gPTP",
      "Logger Settings", "Performance Tests", "Reporting", "Capture Module Protocol (CMP)",
      "Network Enables"},
     {"DW CAN 01", "DW CAN 02", "LIN 01", kline_1, "Ethernet 01", "A2B Monitor", "A2B Node",
      "I2C 01", "I2C 02", "MDIO 01"},
     {{"A2B Node", "net_enables_1", 1ull << 59}, {"MDIO 01", "net_enables_2", 1u << 11}},
     probe{"DW CAN 07", "can_terminations", 1ull << 33},
     {"DW CAN 01", "DW CAN 02"},
     {"DW CAN 01", "DW CAN 02"},
     gptp_args{{}, {"Ethernet 01"}, false},
     2,
     {"Ethernet 01"},
     {},
     blast | latency,
     {load_script},
     {}},
    {12,
     seq("DW CAN ", 1, 5) +
         names{"DW CAN 08", "Selectable Network", "Ethernet 01", "Ethernet 02", "LIN 01", kline_1} +
         seq("AE ", 1, 12) +
         names{"ISO15765-2", "Ethernet gPTP", "Performance Tests", "Reporting", "Storage Disk",
               "Logger Settings", "Time Sync QOR Hardware", "MISC IO", "Ethernet Tap",
               "Network Enables"},
     seq("DW CAN ", 1, 8) +
         names{"SW CAN 01", "SW CAN 02", "LIN 01", kline_1, "Ethernet DAQ", "Ethernet 01",
               "Ethernet 02"} +
         seq("AE ", 1, 12) + seq("MDIO ", 1, 5),
     {{"SW CAN 02", "net_enables_2", 1u << 11},
      {"AE 12", "net_enables_3", 1u << 15},
      {"Ethernet 02", "net_enables_4", 1u << 9},
      {"MDIO 05", "net_enables_5", 1u << 15}},
     std::nullopt,
     {},
     seq("DW CAN ", 1, 8) + seq("AE ", 1, 12),
     gptp_args{seq("AE ", 1, 12), {"Ethernet 01", "Ethernet 02"}, false},
     35,
     {},
     {},
     blast | latency,
     {"Disable logging during extraction"},
     {"DW CAN 06", "DW CAN 07", "SW CAN 01", "SW CAN 02"},
     qor::pd::ae_settings::no_link_speed | qor::pd::ae_settings::no_phy_mode},
    {13,
     seq("DW CAN ", 1, 8) + seq("LIN ", 1, 2) + seq("Ethernet 10G ", 1, 3) + names{"Ethernet Tap"} +
         seq("AE ", 1, 16) +
         names{"ISO15765-2", "CAN Terminations", "Ethernet gPTP", "Performance Tests", "Reporting",
               "Capture Module Protocol (CMP)", "Network Enables"},
     seq("DW CAN ", 1, 8) + seq("LIN ", 1, 2) + seq("AE ", 1, 16) + seq("Ethernet ", 1, 3) +
         seq("MDIO ", 1, 5),
     {{"LIN 02", "net_enables_1", 1u << 3},
      {"Ethernet 03", "net_enables_4", 1u << 12},
      {"AE 16", "net_enables_5", 1u << 22}},
     probe{"DW CAN 07", "can_terminations_1", 1ull << 33},
     seq("DW CAN ", 1, 8),
     {},
     gptp_args{seq("AE ", 1, 16), seq("Ethernet ", 1, 3), true},
     18,
     {"Ethernet 01", "Ethernet 02"},
     {},
     blast | latency,
     {},
     {},
     qor::pd::ae_settings::no_phy_mode,
     [] {
         // The order of static initialization across source files is not fixed, so copying this
         // list straight into rows might read it too early. The body runs inside the test instead.
         return qor::pd::ETHERNET10G_OPTIONS;
     }},
    {14,
     {"DW CAN 01", "DW CAN 08", "Ethernet 01", "AE 01", "AE 02", "Ethernet Tap", "Ethernet gPTP",
      "Time Sync QOR Hardware", "Reporting", "Performance Tests", "ISO15765-2", "Logger Settings",
      "Network Enables"},
     {"DW CAN 01", "DW CAN 08", "Ethernet 01", "AE 01", "AE 02", "MDIO 01", "MDIO 02"},
     {{"DW CAN 08", "net_enables_1", 1u << 1},
      {"AE 02", "net_enables_3", 1u << 5},
      {"MDIO 02", "net_enables_4", 1u << 12}},
     std::nullopt,
     {},
     {"DW CAN 01", "DW CAN 08", "AE 01", "AE 02"},
     gptp_args{{"AE 01", "AE 02"}, {"Ethernet 01"}, false},
     2,
     {},
     {},
     blast | latency,
     {load_script},
     {},
     qor::pd::ae_settings::no_link_speed | qor::pd::ae_settings::no_phy_mode},
};

class vel_tollbus_pages : public ::testing::TestWithParam<model_row> {
protected:
    void SetUp() override { ensure_qt_app(); }
};

// Builds the model once from its full tree and compares it with the row. Most checks are EXPECTs
// so that one run reports several differences; ASSERT guards what later lines dereference.
TEST_P(vel_tollbus_pages, full_tree_gives_the_models_pages_and_lists) {
    model_row const& row = GetParam();
    SCOPED_TRACE(zentra::model_of(row.type).name);
    auto d = zentra::make(row.type, zentra::full_tree(row.type));
    // Done before the pages are built, so the words checked further down do not start with bits
    // taken over from the full tree.
    zentra::clear_enable_words(d.tree());
    auto root = zentra::build(d);
    // The termination words are reached through model_settings, while the pages and networks come
    // from the root as returned.
    auto* model = dynamic_cast<qor::pd::model_settings*>(root.get());
    ASSERT_NE(model, nullptr);

    EXPECT_EQ(zentra::child_names(*root), row.children);
    // The network list can be longer than the list of pages. Type 12 names DW CAN 06 and 07 here,
    // but their pages sit inside the selectable network, and its MDIO networks have no page in the
    // row at all.
    EXPECT_EQ(named(root->get_networks()), row.networks);

    // Every direct network page has its enable box on the network its name
    // stands for.
    for (auto* page : zentra::children_of<qor::pd::network_settings>(*root)) {
        SCOPED_TRACE(page->get_name());
        ASSERT_NE(page->net_enable, nullptr);
        // Goes from name to network, so a page whose title was changed without its network, or the
        // reverse, fails here.
        EXPECT_EQ(qor::core::network_from_string(page->get_name()), page->net);
    }
    auto const switches = zentra::children_of<qor::pd::selectable_network_switch>(*root);
    names inner;
    for (auto* s : switches)
        for (auto const& c : s->containers) {
            // Names are gathered over all switches in order. Models without a switch leave the
            // list empty, which matches the default content of their row.
            inner.push_back(c.page->get_name());
            ASSERT_NE(c.page->net_enable, nullptr) << c.page->get_name();
            // The lookup runs the other way than for the direct pages: the network's own name must
            // be exactly the inner page's title.
            EXPECT_EQ(qor::core::network_to_string(c.page->net), c.page->get_name());
        }
    EXPECT_EQ(inner, row.switched);

    // Each word holds its networks at its own width.
    auto* enables = root->get_net_enables();
    // Type 26 has neither an enable view nor an enables page at its root, so the view is borrowed
    // from the first inner page of its switch. The check for an empty list comes first because
    // front() on one is undefined.
    if (row.type == 26) {
        EXPECT_EQ(enables, nullptr);
        EXPECT_EQ(root->get_net_enables_page(), nullptr);
        ASSERT_FALSE(switches.empty());
        enables = switches.front()->containers.front().page->enables;
    }
    ASSERT_NE(enables, nullptr);
    zentra::expect_enable_words(d.tree(), *enables, row.enables);

    // The view is written through and the result read from the tree, which proves that it is bound
    // to the expected key and not merely present.
    auto* words = model->get_termination_enables();
    if (row.termination) {
        ASSERT_NE(words, nullptr);
        // Starting from zero leaves just the probed network's bit. For type 18, switching on DW
        // CAN 02 must give 1 << 5 = 32 and nothing else.
        d.tree().get(row.termination->key) = 0ul;
        words->set(qor::core::network_from_string(row.termination->network), true);
        EXPECT_EQ(d.tree().get(row.termination->key).conv<unsigned long>(), row.termination->word);
    } else {
        // No view at all and a view without words both count as having no terminations.
        EXPECT_TRUE(!words || words->num() == 0);
    }
    // Finds the one-set page only. Type 17 has a termination word but a page with two sets, and
    // type 15 has a word but no page, so both expect an empty list here.
    auto* one_set = zentra::child_of<qor::pd::can_terminations>(*root);
    EXPECT_EQ(one_set ? named(one_set->get_networks()) : names{}, row.terminations);

    auto* sync = zentra::child_of<qor::pd::time_sync_settings>(*root);
    EXPECT_EQ(sync ? named(sync->networks) : names{}, row.time_sync);
    auto* gptp = zentra::child_of<qor::pd::vel_gptp>(*root);
    // Presence must agree in both directions. After this, a page that was found guarantees that
    // row.gptp holds a value to dereference.
    ASSERT_EQ(gptp != nullptr, row.gptp.has_value());
    if (gptp) {
        EXPECT_EQ(named(gptp->ae_networks), row.gptp->ae);
        EXPECT_EQ(named(gptp->eth_networks), row.gptp->eth);
        EXPECT_EQ(gptp->supports_multiport, row.gptp->multiport);
    }
    auto* reporting = zentra::child_of<qor::pd::vel_reporting>(*root);
    // The mask is compared as a whole: 35 for type 12 is 32 + 2 + 1, so a bit too many fails like
    // one too few.
    EXPECT_EQ(reporting ? reporting->report_mask : 0u, row.report_mask);
    auto* cmp = zentra::child_of<qor::pd::cmp_protocol>(*root);
    // The ports offered can be fewer than the model has: type 13 lists three Ethernet networks but
    // expects two here.
    EXPECT_EQ(cmp ? cmp->output_interfaces : names{}, row.cmp_ports);
    if (cmp) {
        // Holds for both models with this page, types 3 and 13, so it needs no column in the
        // table.
        EXPECT_EQ(cmp->config_port, nullptr);
    }
    auto* text = zentra::child_of<qor::pd::text_api>(*root);
    // The text API has its own list, which for types 15 and 16 begins with two UARTs that do not
    // appear among the model's networks.
    EXPECT_EQ(text ? named(text->networks) : names{}, row.text_api);

    auto* tests = zentra::child_of<qor::pd::performance_tests>(*root);
    // A page without a non-zero entry in the row fails just as a missing page does.
    ASSERT_EQ(tests != nullptr, row.performance_switches != 0);
    if (tests) {
        EXPECT_EQ(tests->options.blast_test, d.tree().getp("enable_performance_blast_test"));
        // Type 12 keeps this switch at the top level of its tree, the others inside flags. The
        // blast switch above is at the top level for all of them.
        value* latency =
            (row.type == 12 ? &d.tree() : &d.tree().get("flags"))->getp("enable_latency_test");
        EXPECT_EQ(tests->options.latency_test, latency);
        // Without this, a key missing from the tree would let two null pointers pass as a match.
        EXPECT_NE(latency, nullptr);
    }
    auto* logger = zentra::child_of<qor::pd::logger_settings>(*root);
    // Looks one level deeper than the other pages: the boxes inside the logger page, not the
    // page's own place in the model.
    EXPECT_EQ(logger ? zentra::child_names(*logger) : names{}, row.logger);

    // Runs over direct children only, and not at all for models without such pages. Type 13 hides
    // just the PHY mode, while types 12 and 14 hide the link speed too.
    for (auto* page : zentra::children_of<qor::pd::ae_settings>(*root))
        EXPECT_EQ(page->page_flags, row.ae_flags) << page->get_name();
    // The list is fetched here, when static initialization is long over.
    for (auto* page : zentra::children_of<qor::pd::ethernet2_settings>(*root))
        EXPECT_EQ(page->link_speed_options, row.ethernet_options()) << page->get_name();
}

// The type number becomes part of the test name, as in type_15. GoogleTest requires unique names,
// so a device type can have one row only.
INSTANTIATE_TEST_SUITE_P(types, vel_tollbus_pages, ::testing::ValuesIn(rows), [](auto const& info) {
    return "type_" + std::to_string(info.param.type);
});

} // namespace
