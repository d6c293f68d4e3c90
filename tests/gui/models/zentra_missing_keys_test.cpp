// What the Zentra model pages leave out when their tree lacks a key, and the
// choices they make from the device rather than the tree.
#include "gui/device/settings_pages.h"
#include "gui/models/onyx2.h"
#include "gui/models/onyx3.h"
#include "gui/pages/flexray_settings.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/pages/time_sync_settings.h"
#include "gui/settings/network_settings.h"
#include "tests/gui/models/zentra_device.h"

#include <QCheckBox>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using names = std::vector<std::string>;

// The page tree gets the device as a raw pointer, so the device must outlive the returned root;
// the tests declare it first for that reason. The type is passed in by the caller rather than read
// from the device.
std::unique_ptr<qor::pd::device_settings> build(zentra::device const& d, unsigned type) {
    auto root = qor::pd::settings_page_for(qor::core::device_type{type})(d.get());
    root->init_ui(nullptr);
    return root;
}

bool has_child(qor::pd::generic_setting const& root, std::string const& name) {
    return root.get(name) != nullptr;
}

// Every page name in the tree below the root, inner pages included.
void collect(qor::pd::generic_setting const& s, names& out) {
    // Depth first, each page before its own children. Names found twice are kept twice and the
    // root's own name is left out.
    for (auto const& child : s.get_children()) {
        out.push_back(child->get_name());
        collect(*child, out);
    }
}

// One row: the keys erased from a full tree and the pages expected to go or stay. An empty absent
// list checks only that the present pages survive.
struct missing_case {
    char const* what;
    unsigned type;
    names removed;
    names absent;  // no page of these names anywhere in the tree
    names present; // direct children still there
    bool with_disk = true;
};

class zentra_missing_keys : public ::testing::TestWithParam<missing_case> {
protected:
    // Qt needs its application object before the first widget is constructed.
    void SetUp() override { ensure_qt_app(); }
};

TEST_P(zentra_missing_keys, leaves_out_only_what_the_key_held) {
    auto const& c = GetParam();
    // Starting from the whole tree, the erased keys are its only difference from the served one,
    // so a page that vanishes does so because of them. They go before the device is made, since
    // the tree is moved into its store and the pages are built over that.
    value tree = zentra::full_tree(c.type);
    for (auto const& key : c.removed)
        tree.get_object().erase(key);
    // With with_disk false the tree keeps its "disk" key but the device has no disk formatter, so
    // the Storage Disk page is shown to need both.
    auto d = zentra::make(c.type, std::move(tree), {.disk = c.with_disk});
    auto root = build(d, c.type);
    names all;
    collect(*root, all);
    // Absent names are searched through the collected tree, so a page that merely moved into
    // another page still fails the row.
    for (auto const& name : c.absent)
        EXPECT_EQ(std::count(all.begin(), all.end(), name), 0) << name;
    for (auto const& name : c.present)
        EXPECT_TRUE(has_child(*root, name)) << name;
}

// Rows give the name, type, removed keys, absent pages, present pages and, where it is not the
// default, with_disk. For example, erasing "selectable_network_2" must take away Selectable
// Network 02 together with the pages DW CAN 15, LSFT CAN 02, SW CAN 01 and LIN 07, while
// Selectable Network 01 and DW CAN 16 stay.
std::vector<missing_case> const cases = {
    {"onyx2_no_disk_key", 0, {"disk"}, {"Storage Disk"}, {"Text API", "Performance Tests"}},
    {"onyx2_no_disk_formatter", 0, {}, {"Storage Disk"}, {"Text API", "Performance Tests"}, false},
    {"onyx3_no_disk_key", 1, {"disk"}, {"Storage Disk"}, {"Linux Settings", "Performance Tests"}},
    {"onyx3_no_disk_formatter", 1, {}, {"Storage Disk"}, {"Linux Settings"}, false},
    {"onyx2_no_kline_3",
     0,
     {"kline_3"},
     {"ISO9141/KeyWord 2000/K-Line 03"},
     {"ISO9141/KeyWord 2000/K-Line 02", "ISO9141/KeyWord 2000/K-Line 04"}},
    {"onyx2_no_terminations", 0, {"can_terminations"}, {"CAN Terminations"}, {"Text API"}},
    {"onyx3_no_terminations",
     1,
     {"can_terminations_1", "can_terminations_2"},
     {"CAN Terminations"},
     {"Ethernet gPTP"}},
    // One word is enough for the page.
    {"onyx3_one_termination_word", 1, {"can_terminations_1"}, {}, {"CAN Terminations"}},
    {"onyx3_no_selectable_network_2",
     1,
     {"selectable_network_2"},
     {"Selectable Network 02", "DW CAN 15", "LSFT CAN 02", "SW CAN 01", "LIN 07"},
     {"Selectable Network 01", "DW CAN 16"}},
    {"onyx3_no_test_switches",
     1,
     {"flags", "enable_performance_blast_test"},
     {"Performance Tests"},
     {"Time Sync QOR Hardware", "MISC IO"}},
    // The ONYX 2 offers the page whatever its tree holds.
    {"onyx2_no_test_switches",
     0,
     {"flags", "enable_performance_blast_test"},
     {},
     {"Performance Tests", "Logger Settings"}},
    {"onyx3_no_linux_settings",
     1,
     {"linux_settings"},
     {"Linux Settings"},
     {"Capture Module Protocol (CMP)"}},
    {"onyx3_no_cmp_streams",
     1,
     {"cmp_stream_data"},
     {"Capture Module Protocol (CMP)"},
     {"Linux Settings"}},
    {"flexray_no_termination", 21, {"flex_termination"}, {"FlexRay"}, {"DW CAN 15"}},
    {"onyx3_no_dwcan_9", 1, {"dwcan_9"}, {"DW CAN 09"}, {"DW CAN 08", "DW CAN 10"}},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(cases, zentra_missing_keys, ::testing::ValuesIn(cases),
                         [](auto const& info) { return std::string(info.param.what); });

class zentra_choices : public ::testing::Test {
protected:
    void SetUp() override { ensure_qt_app(); }
};

TEST_F(zentra_choices, without_enable_words_no_page_gets_an_enable_box) {
    for (unsigned type : {0u, 1u}) {
        SCOPED_TRACE(type);
        value tree = zentra::full_tree(type);
        for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
            tree.get_object().erase(key);
        auto d = zentra::make(type, std::move(tree));
        auto root = build(d, type);
        // The enables object exists even without words and counts zero of them, so callers meet an
        // empty set here and not a null pointer.
        ASSERT_NE(root->get_net_enables(), nullptr);
        EXPECT_EQ(root->get_net_enables()->num(), 0u);
        EXPECT_FALSE(has_child(*root, "Network Enables"));
        EXPECT_EQ(root->get_net_enables_page(), nullptr);
        for (auto* page : zentra::children_of<qor::pd::network_settings>(*root))
            EXPECT_EQ(page->net_enable, nullptr) << page->get_name();
        auto const switches = zentra::children_of<qor::pd::selectable_network_switch>(*root);
        // Without a switch page the loop below would pass having checked nothing.
        ASSERT_FALSE(switches.empty());
        // The networks behind a switch are pages held in its containers, which the walk over the
        // root's direct children does not reach.
        for (auto* s : switches)
            for (auto const& c : s->containers)
                EXPECT_EQ(c.page->net_enable, nullptr) << c.page->get_name();
        // The list is still the model's.
        EXPECT_FALSE(root->get_networks().empty());
    }
}

TEST_F(zentra_choices, flexray_index_follows_the_controller_chip) {
    auto chip = [](std::string name, std::optional<value> info) {
        qor::core::chip_info c;
        c.name = std::move(name);
        // No info leaves the property out altogether, which is a different case from a property
        // holding an unusable value.
        if (info)
            c.properties["component_info"] = *info;
        return c;
    };
    struct row {
        char const* what;
        bool updater;
        std::vector<qor::core::chip_info> chips;
        std::uint32_t index;
    };
    // The expected index is the number the first matching chip reports, with 1 as the fallback.
    // 2.7 is cut to 2, but -0.5 gives 1 and not the 0 that cutting would leave, so the sign counts
    // before the conversion. The boolean row shows that 0 is an index in its own right and not
    // taken for a missing one.
    std::vector<row> const rows = {
        {"unsigned", true, {chip("XPM-02-F", value(3ul))}, 3},
        {"signed", true, {chip("XPM-02-F", value(2))}, 2},
        {"negative", true, {chip("XPM-02-F", value(-2))}, 1},
        {"floating", true, {chip("XPM-02-F", value(2.7))}, 2},
        {"negative floating", true, {chip("XPM-02-F", value(-0.5))}, 1},
        {"boolean", true, {chip("XPM-02-F", value(false))}, 0},
        {"text", true, {chip("XPM-02-F", value(std::string("3")))}, 1},
        {"absent", true, {chip("XPM-02-F", std::nullopt)}, 1},
        {"other chip", true, {chip("XPM-01", value(4ul))}, 1},
        {"first of two", true, {chip("XPM-02-F", value(5ul)), chip("XPM-02-F", value(6ul))}, 5},
        {"no chips", true, {}, 1},
        {"no updater", false, {}, 1},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        // The chips reach the device only through the scripted updater; without one, make drops
        // them.
        auto d = zentra::make(21, zentra::full_tree(21), {.updater = r.updater, .chips = r.chips});
        auto root = build(d, 21);
        auto* page = zentra::child_of<qor::pd::flexray_settings>(*root);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->component_info, r.index);
        // The FlexRay networks are switched through the model's words.
        EXPECT_EQ(page->enables, root->get_net_enables());
    }
}

// The FlexRay enable bits are edited on two pages: a tick on the Network
// Enables page stays when the FlexRay page is opened, and a mode picked on
// the FlexRay page shows at once in the Network Enables page's boxes.
TEST_F(zentra_choices, network_enables_and_flexray_pages_agree_on_the_bits) {
    qor::core::chip_info controller;
    controller.name = "XPM-02-F";
    controller.properties["component_info"] = value(2ul);
    auto d = zentra::make(21, zentra::full_tree(21), {.updater = true, .chips = {controller}});
    // Set before the pages are built, so that they start from a known mode.
    d.tree().get("flex_mode") = std::string("Single-Channel (1A)");
    auto root = build(d, 21);
    QWidget stack;
    unchanged::show_every_page(*root, stack);
    auto* enables = root->get_net_enables_page();
    auto* flexray = zentra::child_of<qor::pd::flexray_settings>(*root);
    ASSERT_TRUE(enables && flexray);
    auto const net = [](char const* name) {
        return qor::core::network_from_string(name);
    };
    // Two digits for each network in the order 1A, 1B, 2A, 2B: the stored bit, then its box.
    // "11001100" means 1A and 2A are on in both places; a "10" or "01" pair would mean that box
    // and bit disagree.
    auto const bits = [&] {
        std::string out;
        for (char const* name : {"FlexRay 1A", "FlexRay 1B", "FlexRay 2A", "FlexRay 2B"})
            out += std::string(enables->get(net(name)) ? "1" : "0") +
                   (enables->box_of(net(name))->isChecked() ? "1" : "0");
        return out;
    };
    // Start from 1A alone, "11000000", whatever the served tree enables.
    enables->set_and_update(net("FlexRay 1A"), true);
    for (char const* name : {"FlexRay 1B", "FlexRay 2A", "FlexRay 2B"})
        enables->set_and_update(net(name), false);

    // A click goes the user's way through the box, unlike the calls above that set the bits
    // directly.
    enables->box_of(net("FlexRay 2A"))->click();
    EXPECT_EQ(bits(), "11001100");
    // The bits now name 1A and 2A while flex_mode still says 1A alone. Refreshing must not derive
    // either from the other, and the second round catches a change that the first one only
    // prepared.
    for (int i = 0; i < 2; ++i) {
        flexray->refresh();
        enables->refresh();
        EXPECT_EQ(bits(), "11001100");
        EXPECT_EQ(d.tree().get("flex_mode"), value("Single-Channel (1A)"));
    }
    // Picking this mode must also clear 2A, not just add 1B, and no refresh comes between the pick
    // and the check.
    flexray->mode_combo->setCurrentText("Dual-Channel (1A, 1B)");
    EXPECT_EQ(bits(), "11110000");
    flexray->mode_combo->setCurrentText("Two Single-Channel (1A, 2A)");
    EXPECT_EQ(bits(), "11001100");
}

TEST_F(zentra_choices, a_type_the_page_does_not_know_offers_no_network) {
    EXPECT_TRUE(qor::pd::onyx3_settings::networks_of(qor::core::device_type{5}).empty());
    // The ONYX 3's tree on a device of another kind.
    zentra::device other;
    fake::recipe r;
    r.code = 5;
    r.name = "VEL-Brontal 2";
    other.owned = fake::make(r, &other.parts);
    other.parts.store->tree = zentra::full_tree(1);
    // Constructed directly, because build would choose the page class by the device's type.
    qor::pd::onyx3_settings root(other.get());
    root.init_ui(nullptr);
    EXPECT_TRUE(root.get_networks().empty());
    // The page is there because the tree holds enable words, even though the list of networks is
    // empty.
    ASSERT_NE(root.get_net_enables_page(), nullptr);
    auto* sync = zentra::child_of<qor::pd::time_sync_settings>(root);
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->networks.empty());
}

TEST_F(zentra_choices, onyx2_pages_share_one_list) {
    auto a = zentra::make(0, zentra::full_tree(0));
    auto b = zentra::make(0, zentra::full_tree(0));
    auto first = build(a, 0);
    auto second = build(b, 0);
    // Addresses are compared, not contents: both roots refer to the one static list, so changing
    // it through one page would change it for the other.
    EXPECT_EQ(&first->get_networks(), &second->get_networks());
    EXPECT_EQ(&first->get_networks(), &qor::pd::onyx2_settings::networks);
    EXPECT_EQ(first->get_networks().size(), 21u);
}

} // namespace
