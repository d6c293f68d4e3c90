// Every Zentra model page built and refreshed over blocks of every length
// its layout passes through and over random blocks: a short or odd block
// leaves pages out or empty, and nothing reads past what the tree holds.
// And over every model of the page table: showing and refreshing the pages
// writes back the block that was read, and leaves every editor as writable
// as a page freshly built over the same tree.
#include "core/enums/bus_enums.h"
#include "core/value_yaml.h"
#include "gui/device/settings_file.h"
#include "gui/modal_answerer.h"
#include "gui/pages/flexray_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/text_api.h"
#include "gui/settings/velpell_ethernet.h"
#include "gui/unchanged_checks.h"
#include "support/temp_dir.h"
#include "zentra_device.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace {

class zentra_blocks : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        ensure_qt_app();
        answers.emplace();
    }
    unsigned type() const { return GetParam(); }

    zentra::blocks const layout{GetParam()};
    // Pin-sharing questions that random enable words ask are answered.
    std::optional<modal_answerer> answers;
};

TEST_P(zentra_blocks, every_length_the_layout_passes_through) {
    for (auto& tree : layout.member_cuts()) {
        SCOPED_TRACE(tree.get_object().size());
        zentra::build_every_page(type(), std::move(tree));
        if (HasFatalFailure())
            return;
    }
}

TEST_P(zentra_blocks, random_blocks_of_random_length) {
    std::mt19937_64 rng(type() + 1);
    for (int round = 0; round < 50; ++round) {
        auto const block = layout.random(rng);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", length " << block.size());
        zentra::build_every_page(type(), layout.decode(block));
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(models, zentra_blocks, ::testing::Values(0u, 1u, 2u, 20u, 21u, 22u),
                         [](auto const& info) { return "type_" + std::to_string(info.param); });

using bytes = std::vector<std::uint8_t>;
using qor::core::value;

// The values a page recomputes when shown: the K-Line and LIN serial
// divisor from the baud rate, and the VEL-Pell 3's second copy of the ORB2
// GPS switch. And what a page keeps whatever was read: a K-Line init table
// holds at most as many steps as its array.
void recompute_derived(value& node) {
    if (!node.is_object())
        return;
    auto& members = node.get_object();
    if (auto* baud = node.getp("baud_rate"); baud && node.has("spbrg") && node.has("brgh")) {
        auto const code = baud->can_conv<std::string>()
                              ? qor::core::lin_baud_rate_mp.code_of(baud->conv<std::string>())
                              : std::nullopt;
        if (code && static_cast<unsigned long>(*code) != 0) {
            node.get("spbrg") = 10000000ul / static_cast<unsigned long>(*code) - 1;
            node.get("brgh") = 0ul;
        }
    }
    if (node.has("orb2_gps_enable") && node.has("orb2_gps_enable_2"))
        node.get("orb2_gps_enable_2") = node.get("orb2_gps_enable").conv<bool>();
    if (auto* count = node.getp("init_step_count"); count && node.has("init_table")) {
        auto const steps = node.get("init_table").get_array().size();
        if (count->conv<unsigned long>() > steps)
            *count = static_cast<unsigned long>(steps);
    }
    for (auto& [key, member] : members)
        recompute_derived(member);
}

// What the model's pages make of a tree whatever it holds, as their own
// rules say; `root` is the model page over the tree, not shown.
void keep_page_rules(value& tree, qor::pd::device_settings& root) {
    recompute_derived(tree);
    // The text API runs on one network: a mask with several bits keeps the
    // first of them in the page's order, when the model offers it.
    if (auto* page = zentra::child_of<qor::pd::text_api>(root))
        if (auto* mask = tree.get("text_api").getp("net_enables")) {
            auto const bits = mask->conv<unsigned long>();
            for (auto net : qor::pd::text_api::all_networks) {
                auto const bit = static_cast<unsigned>(net);
                if (!((bits >> bit) & 1u))
                    continue;
                if (std::find(page->networks.begin(), page->networks.end(), net) !=
                    page->networks.end())
                    *mask = 1ul << bit;
                break;
            }
        }
    // gPTP with master ports: in automotive master mode the port is
    // "Disabled" and the port bits are the masters; otherwise the bits
    // mirror the one chosen port.
    if (auto* page = zentra::child_of<qor::pd::vel_gptp>(root); page && page->supports_multiport) {
        auto& gptp = tree.get("eth_gptp");
        auto& bits = gptp.get("master_multi_ports_enables");
        auto const text = [&](char const* key) {
            return gptp.get(key).conv<std::string>();
        };
        if (text("profile") == "Automotive" && text("role") == "Master") {
            gptp.get("port") = std::string("Disabled");
        } else {
            for (auto const& [name, key] : qor::pd::NETWORK_MULTI_PORTS_MAP)
                if (bits.has(key))
                    bits.get(key) = false;
            if (auto row = qor::pd::NETWORK_MULTI_PORTS_MAP.find(text("port"));
                row != qor::pd::NETWORK_MULTI_PORTS_MAP.end() && bits.has(row->second))
                bits.get(row->second) = true;
        }
    }
    // The FlexRay mode alone decides which FlexRay networks are enabled.
    if (zentra::child_of<qor::pd::flexray_settings>(root))
        if (auto* enables = root.get_net_enables()) {
            auto const mode =
                qor::core::flexray_mode_mp.code_of(tree.get("flex_mode").conv<std::string>());
            int const code = mode ? static_cast<int>(*mode) : 0;
            enables->set(qor::core::cm_net{20}, code >= 1 && code <= 4);
            enables->set(qor::core::cm_net{26}, code == 2 || code == 4);
            enables->set(qor::core::cm_net{30}, code == 3);
            enables->set(qor::core::cm_net{31}, false);
        }
    // The VEL-Pell 3's second port structure follows the first one's flags
    // and link speed.
    if (zentra::child_of<qor::pd::velpell3_ethernet>(root)) {
        auto const& from = tree.get("auto_eth");
        auto& to = tree.get("eth10g");
        to.get("flags") = from.get("flags");
        to.get("link_speed") = from.get("link_speed");
    }
}

struct page_model {
    unsigned type;
    std::optional<unsigned> variant;
};

class unchanged_blocks : public ::testing::TestWithParam<page_model> {
protected:
    void SetUp() override {
        ensure_qt_app();
        answers.emplace();
    }
    unsigned type() const { return GetParam().type; }
    // A FlexRay controller that offers every mode, so that a mode read is
    // one the page can show.
    zentra::options options() const {
        qor::core::chip_info flexray;
        flexray.name = "XPM-02-F";
        flexray.properties["component_info"] = 2ul;
        return {.updater = true, .chips = {flexray}, .variant = GetParam().variant};
    }

    // The block as a device would hold it once its pages were shown: decoded,
    // the derived values recomputed and the pages' rules kept, encoded over
    // itself.
    bytes settled(bytes block) const {
        auto d = zentra::make(type(), layout.decode(block), options());
        keep_page_rules(d.tree(), *zentra::build(d));
        serializer->set(d.tree(), block.data(), static_cast<unsigned>(block.size()));
        return block;
    }
    // The tree written over the block that was read.
    bytes written(value const& tree, bytes block) const {
        EXPECT_TRUE(serializer->set(tree, block.data(), static_cast<unsigned>(block.size())));
        return block;
    }
    std::string first_difference(bytes const& a, bytes const& b) const {
        return unchanged::differences(layout.decode(a), layout.decode(b));
    }
    // The tree is the block; every editor is as writable as on pages built
    // afresh over it.
    void expect_state(zentra::shown_tree const& shown, bytes const& block, char const* step) {
        SCOPED_TRACE(step);
        bytes const now = written(shown.d.parts.store->tree, block);
        EXPECT_TRUE(now == block) << "changed: " << first_difference(block, now);
        zentra::shown_tree const fresh(type(), layout.decode(block), options());
        auto const expected = fresh.writability();
        auto const got = shown.writability();
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i]);
    }

    void run(bytes const& first, bytes const& second) {
        zentra::shown_tree shown(type(), layout.decode(first), options());
        expect_state(shown, first, "every page shown");
        auto& tree = shown.d.parts.store->tree;

        // A read of another block.
        qor::pd::overlay_settings(tree, layout.decode(second));
        shown.root->update();
        expect_state(shown, second, "refreshed after a read");

        // An export of the tree imported again.
        qor::testing::temp_dir dir;
        auto const path = (dir.path() / "export.yml").string();
        ASSERT_TRUE(qor::pd::write_settings_file(path, tree));
        auto file = qor::pd::read_settings_file(path);
        ASSERT_TRUE(file);
        ASSERT_FALSE(qor::pd::find_settings_mismatch(tree, *file));
        qor::pd::overlay_settings(tree, std::move(*file));
        shown.root->update();
        expect_state(shown, second, "an export imported");

        // Apply Defaults and a write refresh over what the device holds.
        qor::pd::overlay_settings(tree, layout.decode(first));
        shown.root->update();
        expect_state(shown, first, "refreshed after defaults");
    }

    zentra::blocks const layout{GetParam().type};
    std::unique_ptr<qor::core::isettings_serializer> serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{GetParam().type}, nullptr);
    std::optional<modal_answerer> answers;
};

// The first sixteen networks of every enable word on, so that their pages
// show what their conditions allow.
void enable_networks(value& tree) {
    for (auto const& key : zentra::enable_words(tree))
        tree.get(key) = 0xFFFFul;
}

// What turns write conditions: each CAN FD mode switched on or off, each
// timing mode turned, a text API mask of a network no page knows.
void turn_conditions(value& node) {
    if (!node.is_object())
        return;
    if (auto* fd = node.getp("fd_mode"); fd && fd->is_string())
        *fd = fd->get_string() == "None" ? "Enabled BRS" : "None";
    if (auto* timing = node.getp("timing_mode"); timing && timing->is_string())
        *timing = timing->get_string() == "Baud Rate" ? "TQ Timing" : "Baud Rate";
    if (auto* text_api = node.getp("text_api"))
        if (auto* mask = text_api->getp("net_enables"))
            *mask = 1ul << 3;
    for (auto& [key, member] : node.get_object())
        turn_conditions(member);
}

// The served block, read again; with its networks enabled, then with their
// write conditions turned read over it and back; and with every enable word
// cleared (every network page locks).
TEST_P(unchanged_blocks, showing_and_refreshing_writes_back_what_was_read) {
    bytes served = zentra::served_block(zentra::model_of(type()).served, type());
    served.resize(layout.size());
    served = settled(served);
    auto const variant = [&](std::vector<void (*)(value&)> const& changes) {
        value tree = layout.decode(served);
        for (auto* change : changes)
            change(tree);
        bytes block = served;
        serializer->set(tree, block.data(), static_cast<unsigned>(block.size()));
        return settled(block);
    };
    bytes enabled = variant({enable_networks});
    bytes turned = variant({enable_networks, turn_conditions});
    bytes locked = variant({zentra::clear_enable_words});
    for (auto const& [first, second] :
         {std::pair{&served, &served}, std::pair{&enabled, &turned}, std::pair{&turned, &enabled},
          std::pair{&served, &locked}}) {
        run(*first, *second);
        if (HasFatalFailure())
            return;
    }
}

// Random blocks of the layout whose every member holds a value it allows,
// the same seeds every run: each shown, read over another, imported and
// refreshed back.
TEST_P(unchanged_blocks, random_valid_blocks_are_written_back_unchanged) {
    std::mt19937_64 rng(type() * 16 + GetParam().variant.value_or(0) + 1);
    std::vector<bytes> random;
    for (int i = 0; i < 3; ++i)
        random.push_back(settled(layout.valid(rng)));
    for (std::size_t i = 0; i < random.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "random block " << i);
        run(random[i], random[(i + 1) % random.size()]);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    models, unchanged_blocks,
    ::testing::Values(page_model{0}, page_model{1}, page_model{2}, page_model{20}, page_model{21},
                      page_model{22}, page_model{4, 1}, page_model{5, 0}, page_model{5, 1},
                      page_model{6, 1}, page_model{7, 1}, page_model{9, 1}, page_model{10, 1},
                      page_model{11, 1}, page_model{23, 1}, page_model{24, 1}, page_model{25, 1},
                      page_model{3}, page_model{12}, page_model{13}, page_model{14}, page_model{15},
                      page_model{16}, page_model{17}, page_model{18}, page_model{19},
                      page_model{26}),
    [](auto const& info) {
        return "type_" + std::to_string(info.param.type) +
               (info.param.variant ? "_variant_" + std::to_string(*info.param.variant) : "");
    });

} // namespace
