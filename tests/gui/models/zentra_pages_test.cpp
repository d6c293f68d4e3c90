// The Zentra model pages over the trees their layouts decode: which pages a
// model gets and in which order, its network list, the width of each enable
// word, and what the feature pages are handed.
#include "core/device/cm_net.h"
#include "gui/device/settings_pages.h"
#include "gui/models/onyx2.h"
#include "gui/models/onyx3.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/cmp_settings.h"
#include "gui/pages/flexray_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/pages/text_api.h"
#include "gui/pages/time_sync_settings.h"
#include "gui/settings/net_enable_setting.h"
#include "gui/settings/network_settings.h"
#include "tests/gui/models/zentra_device.h"

#include <gtest/gtest.h>

namespace {

using qor::core::cm_net;
using qor::core::value;
using zentra::enable_probe;
using zentra::kline;
using zentra::named;
using zentra::names;
using zentra::seq;
using zentra::operator+;

// One row holds what a single device type must show, and the test body takes its model-specific
// expectations from it. The name lists are compared whole, so order and length both count. An
// empty time_sync or cmp_ports also matches a model that lacks that page, whereas gptp_ae is
// looked at only when the gPTP page is found.
struct model_row {
    unsigned type;
    names children;
    names networks;
    std::vector<enable_probe> enables;
    names time_sync;
    names cmp_ports;
    names gptp_ae;
    int terminations;         // DW CAN networks of the terminations page; -1: two sets
    enable_probe termination; // none when the network is null
    // Selectable network pages and their inner pages' names.
    std::vector<std::pair<std::string, names>> switches;
};

// The tail shared by types 1, 2, 21 and 22, in page order. Types 0 and 20 lack some of these
// pages, so their rows spell out their own tail; a page added here changes four rows at once.
names const features_after_terminations = {
    "Ethernet gPTP",          "Text API",     "Capture Module Protocol (CMP)",
    "Linux Settings",         "Storage Disk", "Performance Tests",
    "Time Sync QOR Hardware", "MISC IO",      "Network Enables"};

// A network can be in the networks list without a direct page of its own. Type 1 lists DW CAN 01
// to 16, but only 01 to 13 and 16 are children; 14 and 15 sit inside the two selectable pages, as
// do LIN 07 and 08. Type 21 has one FlexRay page for six FlexRay names. A probe gives a network,
// the key of its word and the whole value expected there, so bits past 31 need a 64-bit constant,
// as in the 1 << 60 of Ethernet 03.
std::vector<model_row> const rows = {
    {0,
     names{"Logger Settings"} + seq("DW CAN ", 1, 5) + names{"DW CAN 08"} + seq("LIN ", 1, 4) +
         seq(kline, 1, 4) +
         names{"Ethernet 01", "ISO15765-2", "Selectable Network", "CAN Terminations", "Text API",
               "Storage Disk", "Performance Tests", "Time Sync QOR Hardware", "MISC IO",
               "Network Enables"},
     seq("DW CAN ", 1, 8) + names{"SW CAN 01", "SW CAN 02", "LSFT CAN 01", "LSFT CAN 02"} +
         seq("LIN ", 1, 4) + seq(kline, 1, 4) + names{"Ethernet 01"},
     {{"DW CAN 08", "net_enables_1", 1u << 1},
      {"Ethernet 01", "net_enables_2", 1u << 13},
      {"LSFT CAN 02", "net_enables_3", 1u << 3}},
     seq("DW CAN ", 1, 8),
     {},
     {},
     -1,
     {"DW CAN 07", "can_terminations", 1ull << 33},
     {{"Selectable Network",
       {"DW CAN 06", "DW CAN 07", "LSFT CAN 01", "LSFT CAN 02", "SW CAN 01", "SW CAN 02"}}}},
    {1,
     seq("DW CAN ", 1, 13) + names{"DW CAN 16"} + seq("LIN ", 1, 6) + seq(kline, 1, 2) +
         seq("Ethernet ", 1, 3) +
         names{"ISO15765-2", "Selectable Network 01", "Selectable Network 02", "CAN Terminations"} +
         features_after_terminations,
     seq("DW CAN ", 1, 16) + seq("LIN ", 1, 8) + seq(kline, 1, 2) + seq("Ethernet ", 1, 3) +
         names{"LSFT CAN 01", "LSFT CAN 02", "SW CAN 01", "SW CAN 02"},
     {{"SW CAN 02", "net_enables_1", 1u << 27},
      {"DW CAN 16", "net_enables_2", 1u << 5},
      {"Ethernet 03", "net_enables_1", std::uint64_t{1} << 60}},
     seq("DW CAN ", 1, 8),
     {"Ethernet 01", "Ethernet 02"},
     {},
     16,
     {"DW CAN 16", "can_terminations_2", 1u << 5},
     {{"Selectable Network 01", {"DW CAN 14", "LSFT CAN 01", "SW CAN 02", "LIN 08"}},
      {"Selectable Network 02", {"DW CAN 15", "LSFT CAN 02", "SW CAN 01", "LIN 07"}}}},
    {2,
     seq("DW CAN ", 1, 8) + seq("LIN ", 1, 2) + seq(kline, 1, 2) + seq("Ethernet ", 1, 2) +
         names{"ISO15765-2", "CAN Terminations"} + features_after_terminations,
     seq("DW CAN ", 1, 8) + seq("LIN ", 1, 2) + seq(kline, 1, 2) + seq("Ethernet ", 1, 2),
     {{"Ethernet 02", "net_enables_1", std::uint64_t{1} << 57}},
     seq("DW CAN ", 1, 8),
     {"Ethernet 01", "Ethernet 02"},
     {},
     8,
     {"DW CAN 07", "can_terminations_1", 1ull << 33},
     {}},
    {20,
     seq("DW CAN ", 1, 8) + seq("LIN ", 1, 2) + seq(kline, 1, 2) +
         names{"Ethernet 01", "ISO15765-2", "Ethernet gPTP", "Text API", "Linux Settings",
               "Storage Disk", "Performance Tests", "Time Sync QOR Hardware", "MISC IO",
               "Network Enables"},
     seq("DW CAN ", 1, 8) + seq("LIN ", 1, 2) + seq(kline, 1, 2) + names{"Ethernet 01"},
     {{"ISO9141/KeyWord 2000/K-Line 02", "net_enables_1", 1u << 17}},
     seq("DW CAN ", 1, 8),
     {},
     {},
     0,
     {},
     {}},
    {21,
     seq("DW CAN ", 1, 15) + seq("LIN ", 1, 4) + seq(kline, 1, 4) + names{"FlexRay"} +
         seq("Ethernet ", 1, 3) + names{"ISO15765-2", "CAN Terminations"} +
         features_after_terminations,
     seq("DW CAN ", 1, 15) + seq("LIN ", 1, 4) + seq(kline, 1, 4) + seq("Ethernet ", 1, 3) +
         names{"FlexRay 01", "FlexRay 02", "FlexRay 1A", "FlexRay 1B", "FlexRay 2A", "FlexRay 2B"},
     {{"DW CAN 15", "net_enables_2", 1u << 4}, {"FlexRay 02", "net_enables_1", 1ull << 51}},
     seq("DW CAN ", 1, 8),
     {"Ethernet 01", "Ethernet 02"},
     {},
     15,
     {"DW CAN 15", "can_terminations_2", 1u << 4},
     {}},
    {22,
     seq("DW CAN ", 1, 8) + seq("LIN ", 1, 10) + seq(kline, 1, 4) + seq("Ethernet ", 1, 2) +
         seq("AE ", 1, 8) + names{"ISO15765-2", "CAN Terminations"} + features_after_terminations,
     seq("DW CAN ", 1, 8) + seq("LIN ", 1, 10) + seq(kline, 1, 4) + seq("Ethernet ", 1, 2) +
         seq("AE ", 1, 8) + names{"LSFT CAN 01", "LSFT CAN 02", "SW CAN 01", "SW CAN 02"},
     {{"LIN 10", "net_enables_2", 1u << 30}, {"AE 08", "net_enables_1", 1ull << 43}},
     seq("DW CAN ", 1, 8),
     {"Ethernet 01", "Ethernet 02"},
     seq("AE ", 1, 8),
     8,
     {"DW CAN 06", "can_terminations_1", 1ull << 32},
     {}},
};

// Every enable word of the tree cleared.
class zentra_pages : public ::testing::TestWithParam<model_row> {
protected:
    // Building a page creates widgets, and Qt requires its application object to exist before the
    // first widget does.
    void SetUp() override { ensure_qt_app(); }
};

// Builds the page tree through the same factory lookup for each type, then compares it from the
// outside in: child pages, networks, enable bits, feature pages, terminations and last the
// selectable pages. ASSERT guards the pointers and sizes that later lines rely on; the other
// checks are EXPECT, so one run reports several differences.
TEST_P(zentra_pages, full_tree_gives_the_models_pages_and_lists) {
    model_row const& row = GetParam();
    SCOPED_TRACE(zentra::model_of(row.type).name);
    auto d = zentra::make(row.type, zentra::full_tree(row.type));
    // Cleared before the pages are built, so the enable probes further down start from words
    // without leftover bits.
    zentra::clear_enable_words(d.tree());
    auto const factory = qor::pd::settings_page_for(qor::core::device_type{row.type});
    ASSERT_NE(factory, nullptr);
    // The pages are built over this device and its tree, so d is declared first and is destroyed
    // after root.
    auto root = factory(d.get());
    root->init_ui(nullptr);

    // Compares names in child order, so a page that is present but in the wrong place fails as
    // well.
    EXPECT_EQ(zentra::child_names(*root), row.children);
    EXPECT_EQ(named(root->get_networks()), row.networks);

    // Each word holds its networks at its own width.
    auto* enables = root->get_net_enables();
    // The word check takes the enables by reference, so a null pointer has to end the test here.
    ASSERT_NE(enables, nullptr);
    zentra::expect_enable_words(d.tree(), *enables, row.enables);

    // Every direct network page has its enable box on its own network's bit.
    for (auto* page : zentra::children_of<qor::pd::network_settings>(*root)) {
        SCOPED_TRACE(page->get_name());
        // A direct page without an enable box is an error on each model, so null is not skipped.
        ASSERT_NE(page->net_enable, nullptr);
        EXPECT_EQ(qor::core::network_to_string(page->net), page->get_name());
    }

    // A missing page counts as an empty list. Type 0 and type 20 expect no CMP ports, which fits
    // their child lists, where the CMP page does not appear.
    auto* time_sync = zentra::child_of<qor::pd::time_sync_settings>(*root);
    EXPECT_EQ(time_sync ? named(time_sync->networks) : names{}, row.time_sync);
    auto* cmp = zentra::child_of<qor::pd::cmp_protocol>(*root);
    EXPECT_EQ(cmp ? cmp->output_interfaces : names{}, row.cmp_ports);
    if (cmp) {
        // The model's list, less the networks the protocol carries nothing of.
        auto const carried = [](cm_net net) {
            // The test is on the prefix of the name, so FlexRay 01 and FlexRay 1A are dropped
            // alike.
            return !qor::core::is_kline(net) && !named({net}).front().starts_with("FlexRay");
        };
        // Type 21, for instance, lists 32 networks; without its four K-Lines and six FlexRay
        // names, 22 remain for the protocol.
        EXPECT_EQ(cmp->networks, qor::core::filter(root->get_networks(), carried));
        EXPECT_EQ(cmp->config_port, d.tree().get("linux_settings").getp("ethernet_config_port"));
    }
    // Absence is no failure here, because the child list above already settles which models have
    // the page. The Ethernet pair is written out instead of taken from the row, so each gPTP page
    // found must offer the same two ports.
    if (auto* gptp = zentra::child_of<qor::pd::vel_gptp>(*root)) {
        EXPECT_EQ(named(gptp->ae_networks), row.gptp_ae);
        EXPECT_EQ(named(gptp->eth_networks), (names{"Ethernet 01", "Ethernet 02"}));
    }
    auto* text = zentra::child_of<qor::pd::text_api>(*root);
    ASSERT_NE(text, nullptr);
    // This list is the same for each model and is not drawn from the model's own networks: UART 01
    // and RS232/UART 02 are in none of the rows.
    EXPECT_EQ(named(text->networks), (names{"UART 01", "RS232/UART 02", "DW CAN 01", "DW CAN 02",
                                            "DW CAN 03", "DW CAN 08"}));

    // The termination enables are reached through model_settings, so the root page of each type
    // must be one.
    auto* model = dynamic_cast<qor::pd::model_settings*>(root.get());
    ASSERT_NE(model, nullptr);
    // Zero means no terminations page and -1 means two sets, so neither has a single count to
    // compare. A 16 stands for DW CAN 01 to DW CAN 16 in that order.
    if (row.terminations > 0) {
        auto* page = zentra::child_of<qor::pd::can_terminations>(*root);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(named(page->get_networks()), seq("DW CAN ", 1, row.terminations));
    }
    if (row.termination.network) {
        // The termination words are read 64 bits wide.
        auto* words = model->get_termination_enables();
        ASSERT_NE(words, nullptr);
        // The word is zeroed first so that the comparison proves exactly one bit was set. For type
        // 0, DW CAN 07 must give bit 33, that is 8589934592, a value that a 32-bit word could not
        // hold.
        d.tree().get(row.termination.key) = 0ul;
        words->set(qor::core::network_from_string(row.termination.network), true);
        EXPECT_EQ(d.tree().get(row.termination.key).conv<unsigned long>(), row.termination.word);
    } else {
        EXPECT_FALSE(root->has("CAN Terminations"));
        auto* words = model->get_termination_enables();
        // A model without terminations may return no enables object or an empty one; both are
        // accepted.
        EXPECT_TRUE(!words || words->num() == 0);
    }

    auto const switches = zentra::children_of<qor::pd::selectable_network_switch>(*root);
    // The loop indexes both lists with the same i, so unequal sizes must stop the test before it.
    ASSERT_EQ(switches.size(), row.switches.size());
    for (std::size_t i = 0; i < switches.size(); ++i) {
        EXPECT_EQ(switches[i]->get_name(), row.switches[i].first);
        names inner;
        // The inner names are collected in container order and compared after the loop, so the
        // order of the choices within a switch is checked too.
        for (auto const& c : switches[i]->containers) {
            inner.push_back(c.page->get_name());
            // Named after its network and switched by that network's bit.
            ASSERT_NE(c.page->net_enable, nullptr) << c.page->get_name();
            EXPECT_EQ(qor::core::network_to_string(c.page->net), c.page->get_name());
        }
        EXPECT_EQ(inner, row.switches[i].second);
    }
}

// The type number becomes the test name, as in type_21. GoogleTest needs unique names within a
// suite, so two rows must not share a type.
INSTANTIATE_TEST_SUITE_P(types, zentra_pages, ::testing::ValuesIn(rows), [](auto const& info) {
    return "type_" + std::to_string(info.param.type);
});

} // namespace
