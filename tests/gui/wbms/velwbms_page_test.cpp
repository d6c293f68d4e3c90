// The VEL-wBMS settings root: which pages a tree gives it, its networks and
// enable words, and that building it asks the gateway nothing.
#include "core/device/components/settings.h"
#include "core/isettings_serializer.h"
#include "gui/device/settings_pages.h"
#include "gui/pages/logger_settings.h"
#include "gui/wbms/wbms_acl_settings.h"
#include "gui/wbms/wbms_manager_settings.h"
#include "gui/wbms/wbms_network_settings.h"
#include "gui/wbms/wbms_spi_settings.h"
#include "sim/fake_device.h"
#include "tests/gui/layout_trees.h"
#include "tests/gui/wbms/gateway_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace wbms_testing;
using qor::core::value;
using qor::pd::velwbms_settings;
using names = std::vector<std::string>;

// Checks what the settings root builds from a device's tree: which pages it creates and in what
// order, which networks and enable words it reports, and which tree nodes its pages are bound to.
// The parameterised test builds a root from whole, trimmed and shortened trees and requires that
// this causes no request and no event. The fixture tests then look inside a page that is already
// built, and a last test uses a fake device. Bindings are compared by pointer, so a page that held
// a copy of a value would fail.
names child_names(qor::pd::generic_setting const& root) {
    names out;
    for (auto const& child : root.get_children())
        out.push_back(child->get_name());
    return out;
}

// Plain numbers let the expected lists be written as codes and make a failed comparison readable.
std::vector<unsigned> codes(std::vector<qor::core::cm_net> const& nets) {
    std::vector<unsigned> out;
    for (auto net : nets)
        out.push_back(static_cast<unsigned>(net));
    return out;
}

// The tree of the served block cut after `length` bytes, as a device with a
// shorter block gives it.
value short_tree(unsigned length) {
    // The serializer gets a raw pointer and this length as its only bound, so length must not
    // exceed the size of the block.
    auto serializer = qor::core::isettings_serializer::create(qor::core::device_type{27}, nullptr);
    auto block = qorzen::sim::SettingsBlock("VELwBMS");
    return serializer->get(block.data(), length);
}

names const network_pages = {"DW CAN 01", "DW CAN 02", "Ethernet 01", "ISO15765-2"};
names const port_pages = {"SPI Configuration", "Manager Configuration"};
names const wbms_pages = {"SPI Configuration", "Manager Configuration", "wBMS ACL",
                          "wBMS Network Settings"};

// Keeps the order of the groups, which matters because the child lists are compared element by
// element. The full case gives 4 + 2 + 4 = 10 names, short_block 4 + 2 = 6.
names joined(std::initializer_list<names> parts) {
    names out;
    for (auto const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One tree and what the root must make of it. The tree is cut to length first, then the removed
// keys are erased from the result.
struct root_case {
    char const* what;
    names removed;
    unsigned length; // 0: the whole block
    names children;
    std::size_t enable_words;
};

class velwbms_root : public gateway_test, public ::testing::WithParamInterface<root_case> {
protected:
    // Returns the live tree by reference, so a change made through it is what the next root built
    // on core reads.
    value& tree() {
        return *static_cast<qor::core::settings*>(
                    core->get(qor::core::device_component::type::settings))
                    ->get();
    }
};

TEST_P(velwbms_root, pages_follow_the_tree_and_building_asks_nothing) {
    auto const& c = GetParam();
    // Pages keep pointers into the tree, so the fixture's page has to go before the tree is
    // replaced or loses keys; otherwise those pointers would dangle.
    page.reset();
    if (c.length != 0)
        tree() = short_tree(c.length);
    for (auto const& key : c.removed)
        tree().get_object().erase(key);
    // Clearing the records and draining the events comes last before the root is built, so
    // whatever is found afterwards was caused by building it.
    sim->clearRecords();
    take_events();

    velwbms_settings root(core.get());
    EXPECT_EQ(child_names(root), c.children);
    // The same three networks are expected in every case, even with dwcan_2 removed: unlike the
    // pages, this list does not shrink with the tree.
    EXPECT_EQ(codes(root.get_networks()), (std::vector<unsigned>{0, 5, 29}));
    ASSERT_NE(root.get_net_enables(), nullptr);
    EXPECT_EQ(root.get_net_enables()->num(), c.enable_words);
    EXPECT_TRUE(take_events().empty());
    EXPECT_TRUE(requests().empty());
}

// The what field becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    trees, velwbms_root,
    ::testing::Values(
        root_case{"full",
                  {},
                  0,
                  joined({network_pages, {"CAN Terminations", "Logger Settings"}, wbms_pages}),
                  5},
        root_case{"without_dwcan_2",
                  {"dwcan_2"},
                  0,
                  joined({{"DW CAN 01", "Ethernet 01", "ISO15765-2"},
                          {"CAN Terminations", "Logger Settings"},
                          wbms_pages}),
                  5},
        root_case{"without_terminations",
                  {"can_terminations"},
                  0,
                  joined({network_pages, {"Logger Settings"}, wbms_pages}),
                  5},
        // Ends before the gateways: no network page.
        root_case{
            "block_without_gateways",
            {},
            130,
            joined(
                {network_pages, {"CAN Terminations", "Logger Settings"}, port_pages, {"wBMS ACL"}}),
            3},
        // Ends before the SPI ports: no wBMS page, three enable words.
        root_case{"short_block",
                  {},
                  108,
                  joined({network_pages, {"CAN Terminations", "Logger Settings"}}),
                  3}),
    [](auto const& info) { return std::string(info.param.what); });

// Codes 0 to 63 fall in the four 16-bit words, 64 to 127 in the 64-bit one.
TEST_F(gateway_test, enable_words_are_four_of_16_bits_then_one_of_64) {
    auto* enables = page->get_net_enables();
    ASSERT_NE(enables, nullptr);
    auto* tree = page->get_value();
    struct probe {
        unsigned code;
        char const* word;
    };
    // The probes sit at the edges of the words. Below 64 the word is code / 16 counted from zero,
    // so 15 still falls in net_enables_1 and 16 opens net_enables_2; 63 ends the fourth word and
    // 64 opens the fifth.
    for (auto const& p :
         {probe{0, "net_enables_1"}, probe{15, "net_enables_1"}, probe{16, "net_enables_2"},
          probe{32, "net_enables_3"}, probe{48, "net_enables_4"}, probe{63, "net_enables_4"},
          probe{64, "net_enables_5"}, probe{127, "net_enables_5"}})
        EXPECT_EQ(enables->find(qor::core::cm_net(p.code)), tree->getp(p.word)) << p.code;
    // 4 * 16 + 64 = 128 bits cover codes 0 to 127, so 128 is the first without a word and find
    // gives null.
    EXPECT_EQ(enables->find(qor::core::cm_net(128)), nullptr);
    auto* terminations = page->get_termination_enables();
    ASSERT_NE(terminations, nullptr);
    // The same code 63 that leads to net_enables_4 above leads to can_terminations here, so a
    // caller must pick the right object before looking up a code.
    EXPECT_EQ(terminations->find(qor::core::cm_net(63)), tree->getp("can_terminations"));
}

TEST_F(gateway_test, logger_settings_hold_only_the_usb_check) {
    auto* logger = page->get("Logger Settings");
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(child_names(*logger), names{"Load script on boot even if USB is connected"});
    EXPECT_EQ(logger->get_children().front()->get_value(),
              page->get_value()->get("flags").getp("disable_usb_check_on_boot"));
}

// The network page tells the node-list page beside it of mode changes.
TEST_F(gateway_test, network_page_binds_its_nodes_and_the_node_list_page) {
    auto* network =
        dynamic_cast<qor::pd::wbms_network_settings*>(page->get("wBMS Network Settings"));
    auto* acl = dynamic_cast<qor::pd::wbms_acl_settings*>(page->get("wBMS ACL"));
    ASSERT_NE(network, nullptr);
    ASSERT_NE(acl, nullptr);
    // The network page holds a plain pointer to its sibling, which is valid only while the root
    // keeps both pages.
    EXPECT_EQ(network->acl_settings, acl);
    auto* tree = page->get_value();
    EXPECT_EQ(network->wil_1, tree->getp("wil_1"));
    EXPECT_EQ(network->wil_2, tree->getp("wil_2"));
    EXPECT_EQ(network->wil_1_network_metadata_buff_count,
              tree->getp("wil_1_network_metadata_buff_count"));
    EXPECT_EQ(network->wil_2_network_metadata_buff_count,
              tree->getp("wil_2_network_metadata_buff_count"));
    EXPECT_EQ(network->gateway, tree->getp("gateway"));
    EXPECT_EQ(network->spi_config, tree->getp("spi_config"));
    // These are the same nodes that the network page points at, so a change either page makes
    // there is visible to the other without copying.
    EXPECT_EQ(acl->network_1, tree->getp("wil_1"));
    EXPECT_EQ(acl->network_2, tree->getp("wil_2"));
}

// A device whose communication is not the library's: no gateway to reach,
// so no wBMS page; a tree without flags: no logger section.
TEST(velwbms_root_without_gateway, leaves_out_what_it_cannot_bind) {
    ensure_qt_app();
    struct no_gateway_case {
        char const* what;
        names removed;
        names children;
    };
    for (auto const& c :
         {no_gateway_case{
              "full tree", {}, joined({network_pages, {"CAN Terminations", "Logger Settings"}})},
          no_gateway_case{"no flags", {"flags"}, joined({network_pages, {"CAN Terminations"}})}}) {
        SCOPED_TRACE(c.what);
        fake::parts parts;
        auto device = fake::make({.code = 27, .name = "VEL-wBMS"}, &parts);
        // The tree has to be in the store before the factory runs, because the root chooses its
        // pages while it is being built.
        parts.store->tree = layout::decoded("VELwBMS", 27);
        for (auto const& key : c.removed)
            parts.store->tree.get_object().erase(key);
        auto const factory = qor::pd::settings_page_for(qor::core::device_type{27});
        ASSERT_NE(factory, nullptr);
        auto root = factory(device.get());
        // The factory hands back a base pointer; the cast confirms that type 27 still gets this
        // root even when there is no gateway to reach.
        ASSERT_NE(dynamic_cast<velwbms_settings*>(root.get()), nullptr);
        // The full tree gives 4 + 2 = 6 pages here against 10 with a gateway, so the tree alone
        // does not decide whether the wBMS pages appear.
        EXPECT_EQ(child_names(*root), c.children);
        EXPECT_EQ(codes(root->get_networks()), (std::vector<unsigned>{0, 5, 29}));
    }
}

} // namespace
