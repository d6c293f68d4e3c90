// The VEL-Pell, VEL-Brontal, VEL-Lark, VEL-Marl and VEL-Holm model pages
// over the trees their layouts decode: which pages a model gets and in which
// order, its network list, the width of each enable and termination word,
// what the feature pages are handed, and that every list shows a value.
#include "core/device/cm_net.h"
#include "gui/models/velbrontal2.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/cmp_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/text_api.h"
#include "gui/pages/time_sync_settings.h"
#include "gui/settings/network_settings.h"
#include "tests/gui/models/zentra_device.h"

#include <QAbstractButton>
#include <QComboBox>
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

// Each row holds the whole expected result for one model and variant, and two tests run over the
// rows. The first builds the root page from a full tree with its enable words cleared, then
// compares child order, network lists, enable and termination bits and the lists handed to the
// feature pages. The second uses only the type and variant: it opens and updates each page as real
// widgets and looks for choice boxes that show nothing. terminated() and unshown_choices() turn
// pages into plain name lists, so that a failed comparison prints readable names.
struct vel_row {
    char const* what;
    unsigned type;
    // Empty makes the device without a variant; only the two type 5 rows set one.
    std::optional<unsigned> variant;
    // Compared as a whole and in order, so an added, lost or moved page fails the row.
    names children;
    // Network names, which need not match page titles: the VEL-Brontal's page "SFP Ethernet 01"
    // belongs to the network "Ethernet 01".
    names networks;
    // Samples, not the full list: a network, the key of the word that holds it and the value
    // expected there.
    std::vector<enable_probe> enables;
    enable_probe termination; // none when the network is null
    names terminated;         // the terminations page's networks, set by set
    // For this list and the three below, empty stands for a model without the page as well as for
    // a page with an empty list. The children list tells the two apart.
    names time_sync;
    names cmp_ports;
    names gptp_ae;
    names gptp_eth;
    std::uint64_t report_mask; // 0: no "Reporting" page
};

names const pell_networks = {"Ethernet 01", "AE 01", "MDIO 01"};
// The Marl models list the network "Ethernet 01" without having a page for it, so this differs
// from marl_front; the VEL-Holm has the page too and adds it in its own row.
names const marl_networks = {"DW CAN 01", "DW CAN 02", "LIN 01", kline + "01", "Ethernet 01"};
names const marl_front = {"DW CAN 01", "DW CAN 02", "LIN 01", kline + "01"};
// The Lark models share how their page order starts and ends but not the middle: "Time Sync QOR
// Hardware" comes before the ports on the VEL-Lark 2 and after "CAN Terminations" on the VEL-Lark
// 3.
names const lark_front = {"DW CAN 01", "DW CAN 02",  "ISO15765-2",
                          "LIN 01",    kline + "01", "Logger Settings"};
names const lark_back = {"Ethernet gPTP", "Performance Tests", "Reporting",
                         "Capture Module Protocol (CMP)", "Network Enables"};
// Follows the K-Line pages in both variants, which differ only in the port pages before it.
names const brontal2_back = {"ISO15765-2",       "Time Sync QOR Hardware",
                             "CAN Terminations", "Ethernet gPTP",
                             "Storage Disk",     "Performance Tests",
                             "Logger Settings",  "Reporting",
                             "Ethernet Tap",     "Capture Module Protocol (CMP)",
                             "Network Enables"};
// Twelve networks that both variants list and that have no page of their own.
names const brontal2_tail = seq("SPI ", 1, 8) + names{"MDIO 01", "MDIO 02", "I2C 01", "I2C 02"};

// The enable probes show the width of a model's words. "MDIO 02" is bit 12 of net_enables_5 on the
// VEL-Brontal, whose words hold 16 networks, so its position is 4 * 16 + 12 = 76. On the
// VEL-Brontal 2, with 64 to a word, the same position is 64 + 12, bit 12 of net_enables_2. In the
// same way "AE 01" is bit 4 of the third word on the VEL-Pell 2 (2 * 16 + 4 = 36) and bit 36 of
// the first on type 11. Bits from 32 up need 1ull, as a shift of 1u that far is undefined.
std::vector<vel_row> const rows = {
    {"velpell2",
     9,
     {},
     {"Ethernet Port Settings", "Network Enables"},
     pell_networks,
     {{"Ethernet 01", "net_enables_2", 1u << 13},
      {"AE 01", "net_enables_3", 1u << 4},
      {"MDIO 01", "net_enables_4", 1u << 11}},
     {},
     {},
     {},
     {},
     {},
     {},
     0},
    {"velpell3",
     10,
     {},
     {"Ethernet Port Settings", "Performance Tests", "Network Enables"},
     pell_networks,
     {{"AE 01", "net_enables_3", 1u << 4}, {"MDIO 01", "net_enables_4", 1u << 11}},
     {},
     {},
     {},
     {},
     {},
     {},
     0},
    {"velpellt1s",
     11,
     {},
     {"Ethernet 01", "AE 01", "Ethernet gPTP", "Reporting", "Performance Tests", "Logger Settings",
      "Ethernet Tap", "Network Enables"},
     pell_networks + names{"SPI 01"},
     {{"AE 01", "net_enables_1", 1ull << 36}, {"SPI 01", "net_enables_2", 1u << 8}},
     {},
     {},
     {},
     {},
     {"AE 01"},
     {"Ethernet 01"},
     2},
    {"velbrontal",
     4,
     {},
     seq("DW CAN ", 1, 5) +
         names{"DW CAN 08", "LIN 01", kline + "01", "AE 01", "AE 02", "SFP Ethernet 01",
               "SFP Ethernet 02", "ISO15765-2", "CAN Terminations", "Ethernet gPTP", "Ethernet Tap",
               "Performance Tests", "Reporting", "Logger Settings", "Storage Disk",
               "Time Sync QOR Hardware", "Capture Module Protocol (CMP)", "Network Enables"},
     seq("DW CAN ", 1, 5) + names{"DW CAN 08", "LIN 01", "AE 01", "AE 02", "Ethernet 01",
                                  "Ethernet 02", "MDIO 01", "MDIO 02", "I2C 01", "I2C 02", "I2C 03",
                                  kline + "01", "FlexRay 1A", "FlexRay 1B", "Ethernet DAQ"},
     {{"DW CAN 08", "net_enables_1", 1u << 1},
      {"Ethernet DAQ", "net_enables_2", 1u << 12},
      {"I2C 03", "net_enables_4", 1u << 7},
      {"MDIO 02", "net_enables_5", 1u << 12}},
     {"DW CAN 08", "can_terminations_1", 1u << 1},
     seq("DW CAN ", 1, 5) + names{"DW CAN 08"},
     seq("DW CAN ", 1, 5) + names{"DW CAN 08"},
     {"Ethernet 01", "Ethernet 02"},
     {"AE 01", "AE 02"},
     {"Ethernet 01", "Ethernet 02"},
     18},
    {"velbrontal2_lin_variant",
     5,
     0,
     names{"DW CAN 01"} + seq("LIN ", 1, 6) + seq("AE ", 1, 8) + seq("LIN ", 7, 16) +
         names{"SFP Ethernet 01", "SFP Ethernet 02"} + seq(kline, 1, 4) + brontal2_back,
     names{"DW CAN 01"} + seq("LIN ", 1, 16) + seq("AE ", 1, 8) + seq(kline, 1, 4) +
         seq("Ethernet ", 1, 2) + brontal2_tail,
     {{"AE 08", "net_enables_1", 1ull << 43}, {"MDIO 02", "net_enables_2", 1u << 12}},
     {"DW CAN 01", "can_terminations_1", 1u << 0},
     {"DW CAN 01"},
     {"DW CAN 01"},
     {"Ethernet 01", "Ethernet 02"},
     seq("AE ", 1, 8),
     {"Ethernet 01", "Ethernet 02"},
     18},
    {"velbrontal2_can_variant",
     5,
     1,
     names{"DW CAN 01"} + seq("LIN ", 1, 6) + seq("AE ", 1, 8) + seq("DW CAN ", 2, 4) +
         seq("AE ", 9, 10) + names{"SFP Ethernet 01", "SFP Ethernet 02"} + seq(kline, 1, 4) +
         brontal2_back,
     seq("DW CAN ", 1, 4) + seq("LIN ", 1, 6) + seq("AE ", 1, 10) + seq(kline, 1, 4) +
         seq("Ethernet ", 1, 2) + brontal2_tail,
     {{"AE 10", "net_enables_1", 1ull << 45}},
     {"DW CAN 04", "can_terminations_1", 1u << 14},
     seq("DW CAN ", 1, 4),
     seq("DW CAN ", 1, 4),
     {"Ethernet 01", "Ethernet 02"},
     seq("AE ", 1, 10),
     {"Ethernet 01", "Ethernet 02"},
     18},
    {"vellark2",
     6,
     {},
     lark_front +
         names{"Time Sync QOR Hardware", "Ethernet 01", "Ethernet Tap", "AE 01", "AE 02", "AE 03",
               "CAN Terminations"} +
         lark_back,
     names{"DW CAN 01", "DW CAN 02", "LIN 01", kline + "01", "Ethernet 01"} + seq("AE ", 1, 3) +
         seq("MDIO ", 1, 4),
     {{"AE 03", "net_enables_1", 1ull << 38}, {"MDIO 04", "net_enables_2", 1u << 14}},
     {"DW CAN 02", "can_terminations", 1u << 5},
     {"DW CAN 01", "DW CAN 02"},
     {"DW CAN 01", "DW CAN 02"},
     {"Ethernet 01"},
     seq("AE ", 1, 3),
     {"Ethernet 01"},
     2},
    {"vellark3",
     7,
     {},
     lark_front + names{"Ethernet 01", "Ethernet Tap"} + seq("AE ", 1, 7) +
         names{"CAN Terminations", "Time Sync QOR Hardware"} + lark_back,
     names{"DW CAN 01", "DW CAN 02", "LIN 01", kline + "01", "Ethernet 01"} + seq("AE ", 1, 7) +
         seq("MDIO ", 1, 2) + seq("SPI ", 1, 6),
     {{"AE 07", "net_enables_1", 1ull << 42}, {"SPI 06", "net_enables_2", 1u << 26}},
     {"DW CAN 02", "can_terminations", 1u << 5},
     {"DW CAN 01", "DW CAN 02"},
     {"DW CAN 01", "DW CAN 02"},
     {"Ethernet 01"},
     seq("AE ", 1, 7),
     {"Ethernet 01"},
     2},
    {"velmarl",
     23,
     {},
     marl_front + names{"ISO15765-2", "CAN Terminations", "Performance Tests", "Text API",
                        "Storage Disk", "Orientation Reporting", "Marl Ethernet Switch",
                        "Network Enables"},
     marl_networks,
     {{"DW CAN 02", "net_enables_1", 1u << 5},
      {"ISO9141/KeyWord 2000/K-Line 01", "net_enables_2", 1u << 0},
      {"Ethernet 01", "net_enables_2", 1u << 13}},
     {"DW CAN 02", "can_terminations_1", 1u << 5},
     {"DW CAN 01", "DW CAN 02"},
     {},
     {},
     {},
     {},
     0},
    {"velmarlxl",
     24,
     {},
     marl_front + names{"ISO15765-2", "CAN Terminations", "Performance Tests", "Text API",
                        "Storage Disk", "Orientation Reporting", "Marl Ethernet Switch",
                        "Network Enables"},
     marl_networks,
     {{"Ethernet 01", "net_enables_2", 1u << 13}},
     {"DW CAN 01", "can_terminations_1", 1u << 0},
     {"DW CAN 01", "DW CAN 02"},
     {},
     {},
     {},
     {},
     0},
    {"velholm",
     25,
     {},
     marl_front +
         names{"Ethernet 01", "ISO15765-2", "Text API", "Performance Tests", "Network Enables"},
     marl_networks,
     {{"Ethernet 01", "net_enables_2", 1u << 13}},
     {},
     {},
     {},
     {},
     {},
     {},
     0},
};

// The networks of a terminations page, set by set.
names terminated(qor::pd::generic_setting& page) {
    // This kind of page keeps its network list, so no widgets are needed to read it.
    if (auto* boxes = dynamic_cast<qor::pd::can_terminations*>(&page))
        return named(boxes->get_networks());
    names out;
    auto* sets = dynamic_cast<qor::pd::dual_set_terminations*>(&page);
    // A page of neither kind gives an empty list, which fails against each row that expects
    // terminations.
    if (!sets)
        return out;
    // The other kind shows its networks only as buttons, so the page is opened in a temporary
    // parent. The button texts are copied into strings before that parent is destroyed on return.
    QWidget host;
    page.init(&host);
    // Set 1 comes before set 2, the order the rows are written in. A set without a group is
    // skipped, and so is the button that turns the set off, as it stands for no network.
    for (int set : {1, 2})
        if (auto* group = sets->get_group(set))
            for (auto* button : group->buttons())
                if (group->id(button) != qor::pd::dual_set_terminations::disabled_id)
                    out.push_back(button->text().toStdString());
    return out;
}

// The choice lists among a setting and everything below it whose box shows
// none of its entries, as "page / setting" paths.
void unshown_choices(qor::pd::generic_setting const& setting, std::string const& at, names& out) {
    // The cast gives null for a missing widget as well as for one that is no combo box, so both
    // pass through.
    auto* combo = qobject_cast<QComboBox*>(setting.get_widget());
    // Qt reports index -1 when no entry is selected, which includes a box with no entries.
    if (combo && combo->currentIndex() < 0)
        out.push_back(at);
    // Goes on below a combo box too, adding to the same list, so one run collects the faults of a
    // whole page.
    for (auto const& child : setting.get_children())
        unshown_choices(*child, at + " / " + child->get_name(), out);
}

class vel_pages : public ::testing::TestWithParam<vel_row> {
protected:
    void SetUp() override { ensure_qt_app(); }
};

TEST_P(vel_pages, full_tree_gives_the_models_pages_and_lists) {
    vel_row const& row = GetParam();
    auto d = zentra::make(row.type, zentra::full_tree(row.type), {.variant = row.variant});
    // Done before the page is built, so that no bit set by the full tree mixes with the bits
    // probed below.
    zentra::clear_enable_words(d.tree());
    auto root = zentra::build(d);

    EXPECT_EQ(zentra::child_names(*root), row.children);
    EXPECT_EQ(named(root->get_networks()), row.networks);

    // Each word holds its networks at its own width.
    auto* enables = root->get_net_enables();
    ASSERT_NE(enables, nullptr);
    zentra::expect_enable_words(d.tree(), *enables, row.enables);
    // Every direct network page is switched by its own network's bit.
    for (auto* page : zentra::children_of<qor::pd::network_settings>(*root)) {
        SCOPED_TRACE(page->get_name());
        ASSERT_NE(page->net_enable, nullptr);
        // Found through the title, so these pages must be titled exactly as their network is
        // named.
        EXPECT_EQ(page->net, qor::core::network_from_string(page->get_name()));
    }

    auto* model = dynamic_cast<qor::pd::model_settings*>(root.get());
    ASSERT_NE(model, nullptr);
    // A row that leaves the probe as {} has a null network here, and the model must then have no
    // terminations page.
    if (row.termination.network) {
        auto* words = model->get_termination_enables();
        ASSERT_NE(words, nullptr);
        // Clear the word first: with one network switched on, the word must equal that bit alone,
        // which also shows that no other bit was touched. "DW CAN 04" of the VEL-Brontal 2 must
        // give 1 << 14, or 16384.
        d.tree().get(row.termination.key) = 0ul;
        words->set(qor::core::network_from_string(row.termination.network), true);
        EXPECT_EQ(d.tree().get(row.termination.key).conv<unsigned long>(), row.termination.word);
        auto* page = root->get("CAN Terminations");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(terminated(*page), row.terminated);
    } else {
        EXPECT_FALSE(root->has("CAN Terminations"));
    }

    auto* time_sync = zentra::child_of<qor::pd::time_sync_settings>(*root);
    // The page is optional, so a missing one counts as an empty list here and in the checks that
    // follow.
    EXPECT_EQ(time_sync ? named(time_sync->networks) : names{}, row.time_sync);
    auto* cmp = zentra::child_of<qor::pd::cmp_protocol>(*root);
    EXPECT_EQ(cmp ? cmp->output_interfaces : names{}, row.cmp_ports);
    if (cmp) {
        // Handed the model's whole list.
        qor::pd::cmp_protocol const handed(root->get_networks(), {}, nullptr, nullptr, nullptr);
        // Compared with a page constructed here from the same networks, so whatever the
        // constructor does with the list happens on both sides.
        EXPECT_EQ(cmp->networks, handed.networks);
        EXPECT_EQ(cmp->config_port, nullptr);
    }
    auto* gptp = zentra::child_of<qor::pd::vel_gptp>(*root);
    EXPECT_EQ(gptp ? named(gptp->ae_networks) : names{}, row.gptp_ae);
    EXPECT_EQ(gptp ? named(gptp->eth_networks) : names{}, row.gptp_eth);
    if (gptp) {
        EXPECT_FALSE(gptp->supports_multiport);
    }
    auto* reporting = zentra::child_of<qor::pd::vel_reporting>(*root);
    // The mask is compared whole: 18 is bits 1 and 4, 2 is bit 1 alone.
    EXPECT_EQ(reporting ? reporting->report_mask : 0u, row.report_mask);
    // The same six names for each model that has the page. The Marl models do not list "DW CAN 03"
    // themselves, so this list is not cut down to the model's networks.
    if (auto* text = zentra::child_of<qor::pd::text_api>(*root)) {
        EXPECT_EQ(named(text->networks), (names{"UART 01", "RS232/UART 02", "DW CAN 01",
                                                "DW CAN 02", "DW CAN 03", "DW CAN 08"}));
    }
}

// What the simulated device serves is a value of each list its pages offer
// (a 10BASE-T1S port half duplex, a gPTP role the page names), so that every
// box of the model's pictures and window tests shows a choice.
TEST_P(vel_pages, every_list_shows_the_served_choice) {
    vel_row const& row = GetParam();
    // Unlike in the test above, the device gets an updater and the enable words keep what the full
    // tree holds.
    auto d = zentra::make(row.type, zentra::full_tree(row.type),
                          {.updater = true, .variant = row.variant});
    auto root = qor::pd::settings_page_for(qor::core::device_type{row.type})(d.get());
    root->init_ui(nullptr);
    // Declared after root and so destroyed before it, while the settings behind the widgets still
    // exist.
    QWidget stack;
    names unshown;
    for (auto const& page : root->get_children()) {
        // Children of another kind are not opened as pages, so they are passed over.
        if (page->get_ui_type() != qor::pd::generic_setting::ui_type::page)
            continue;
        // The widgets have to exist before update() can fill them, and the search for empty boxes
        // makes sense only after both.
        ASSERT_NE(page->init(&stack), nullptr) << page->get_name();
        page->update();
        unshown_choices(*page, page->get_name(), unshown);
    }
    // Comparing with an empty list prints the path of each box at fault, where a count would not.
    EXPECT_EQ(unshown, names{});
}

INSTANTIATE_TEST_SUITE_P(models, vel_pages, ::testing::ValuesIn(rows),
                         [](auto const& info) { return std::string(info.param.what); });

} // namespace
