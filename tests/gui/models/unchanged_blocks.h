// Every model of the page table over its blocks: showing and refreshing the
// pages writes back the block that was read, every editor shows what is
// stored or nothing, and is as writable as on a page freshly built over the
// same tree.
#pragma once

#include "core/enums/bus_enums.h"
#include "core/value_yaml.h"
#include "gui/device/settings_file.h"
#include "gui/pages/disk_formatter.h"
#include "sim/gui/modal_answerer.h"
#include "sim/temp_dir.h"
#include "tests/gui/models/zentra_device.h"
#include "tests/gui/unchanged_checks.h"
#include "tests/support/waiting.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace unchanged_pages {

using bytes = std::vector<std::uint8_t>;
using qor::core::value;

struct page_model {
    unsigned type;
    std::optional<unsigned> variant;
};

// A change to the served tree that makes a block of a variation.
using turn = void (*)(value&);

template <int Code> void flex_mode(value& tree) {
    tree.get("flex_mode") = std::string(
        *qor::core::flexray_mode_mp.name_of(static_cast<qor::core::flexray_mode>(Code)));
}

// What a device reports that changes which pages its model offers or what
// they lock, beyond what every model runs over (a FlexRay controller
// offering every mode, a disk, the row's variant): the models whose pages
// read it, and the blocks that show it, each shown and the next read over
// it (none: the served block read over itself).
struct variation {
    char const* name;
    zentra::reported reported;
    bool (*reads)(unsigned type, value const& served);
    std::vector<turn> blocks;
};

inline bool has_flexray(unsigned, value const& served) {
    return served.has("flex_mode");
}

// Modes 3 and 4 are offered only above component info 1: each narrow
// controller reads one of them over an offered mode, and the other over it.
inline variation const variations[] = {
    {"FlexRay controller not reported",
     {.flexray_info = std::nullopt},
     has_flexray,
     {flex_mode<1>, flex_mode<4>, flex_mode<3>}},
    {"FlexRay component info 0", {.flexray_info = 0}, has_flexray, {flex_mode<1>, flex_mode<4>}},
    {"FlexRay component info 1", {.flexray_info = 1}, has_flexray, {flex_mode<2>, flex_mode<3>}},
    {"FlexRay component info 255",
     {.flexray_info = 255},
     has_flexray,
     {flex_mode<3>, flex_mode<4>}},
    // No disk formatter, so no disk page.
    {"no disks",
     {.flexray_info = 2, .disk = false},
     [](unsigned, value const& served) { return served.has("disk"); },
     {}},
    // The VEL-Brontal 2 with no variant known offers the pages of its
    // second variant.
    {"no variant record",
     {.flexray_info = 2, .variant = std::nullopt},
     [](unsigned type, value const&) { return type == 5; },
     {}},
    {"variant unknown",
     {.flexray_info = 2, .variant = 2},
     [](unsigned type, value const&) { return type == 5; },
     {}},
};

class unchanged_blocks : public ::testing::TestWithParam<page_model> {
protected:
    void SetUp() override {
        ensure_qt_app();
        answers.emplace();
    }
    unsigned type() const { return GetParam().type; }

    // Two devices that report the same: one whose pages are shown through a
    // run, one that pages are built afresh over. Writability of a fresh
    // build is kept per block.
    struct rig {
        zentra::device shown;
        zentra::device fresh;
        std::map<bytes, std::vector<std::string>> writable;
    };
    // What every model runs over: a FlexRay controller that offers every
    // mode, a disk, and the row's variant.
    zentra::reported served_report() const {
        zentra::reported r{.flexray_info = 2};
        if (GetParam().variant)
            r.variant = static_cast<std::uint8_t>(*GetParam().variant);
        return r;
    }
    std::unique_ptr<rig> make_rig(zentra::reported const& r) const {
        zentra::options const o{.reported = r};
        return std::make_unique<rig>(
            rig{zentra::make(type(), value(), o), zentra::make(type(), value(), o), {}});
    }

    // The served block turned by each change.
    bytes turned(bytes const& served, std::vector<turn> const& changes) const {
        value tree = layout.decode(served);
        for (auto* change : changes)
            change(tree);
        bytes block = served;
        serializer->set(tree, block.data(), static_cast<unsigned>(block.size()));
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
    std::vector<std::string> const& fresh_writability(rig& r, bytes const& block) const {
        auto found = r.writable.find(block);
        if (found == r.writable.end()) {
            r.fresh.tree() = layout.decode(block);
            zentra::shown_tree const fresh(r.fresh);
            found = r.writable.emplace(block, fresh.writability()).first;
        }
        return found->second;
    }
    // The tree is the block; every editor is as writable as on pages built
    // afresh over it.
    void expect_state(rig& r, zentra::shown_tree const& shown, bytes const& block,
                      char const* step) {
        SCOPED_TRACE(step);
        // What a write of the tree as read sends: the block itself, but for
        // bytes the serializer writes in one form only (a bool as 0 or 1).
        bytes const read = written(layout.decode(block), block);
        bytes const now = written(r.shown.tree(), block);
        EXPECT_TRUE(now == read) << "changed: " << first_difference(read, now);
        expect_shown_as_stored(*shown.root);
        auto const& expected = fresh_writability(r, block);
        auto const got = shown.writability();
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i]);
    }

    static void expect_shown_as_stored(qor::pd::generic_setting const& root) {
        std::string wrong;
        for (auto const& line : unchanged::shown_unlike_stored(root))
            wrong += line + "\n";
        EXPECT_EQ(wrong, "") << "editors showing what is not stored";
    }

    void run(rig& r, bytes const& first, bytes const& second) {
        auto& tree = r.shown.tree();
        tree = layout.decode(first);
        zentra::shown_tree shown(r.shown);
        expect_state(r, shown, first, "every page shown");

        // A read of another block.
        qor::pd::overlay_settings(tree, layout.decode(second));
        shown.root->update();
        expect_state(r, shown, second, "refreshed after a read");

        // An export of the tree imported again.
        qor::testing::temp_dir dir;
        auto const path = (dir.path() / "export.yml").string();
        ASSERT_TRUE(qor::pd::write_settings_file(path, tree));
        auto file = qor::pd::read_settings_file(path);
        ASSERT_TRUE(file);
        ASSERT_FALSE(qor::pd::find_settings_mismatch(tree, *file));
        qor::pd::overlay_settings(tree, std::move(*file));
        shown.root->update();
        expect_state(r, shown, second, "an export imported");

        // Apply Defaults and a write refresh over what the device holds.
        qor::pd::overlay_settings(tree, layout.decode(first));
        shown.root->update();
        expect_state(r, shown, first, "refreshed after defaults");
    }

    bytes served_block() const {
        bytes served = zentra::served_block(zentra::model_of(type()).served, type());
        served.resize(layout.size());
        return served;
    }

    zentra::blocks const layout{GetParam().type};
    std::unique_ptr<qor::core::isettings_serializer> serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{GetParam().type}, nullptr);
    std::optional<modal_answerer> answers;
    // The simulated devices answer every open and record request: the
    // replies are waited for however long a loaded machine takes.
    qorzen::sim::OpenReplyWait replies{qorzen::sim::AnsweredReply};
};

// The first sixteen networks of every enable word on, so that their pages
// show what their conditions allow.
inline void enable_networks(value& tree) {
    for (auto const& key : zentra::enable_words(tree))
        tree.get(key) = 0xFFFFul;
}

// Every model of the page table, each variant that changes its pages.
inline auto const models = ::testing::Values(
    page_model{0}, page_model{1}, page_model{2}, page_model{20}, page_model{21}, page_model{22},
    page_model{4, 1}, page_model{5, 0}, page_model{5, 1}, page_model{6, 1}, page_model{7, 1},
    page_model{9, 1}, page_model{10, 1}, page_model{11, 1}, page_model{23, 1}, page_model{24, 1},
    page_model{25, 1}, page_model{3}, page_model{12}, page_model{13}, page_model{14},
    page_model{15}, page_model{16}, page_model{17}, page_model{18}, page_model{19}, page_model{26});

inline std::string model_name(::testing::TestParamInfo<page_model> const& info) {
    return "type_" + std::to_string(info.param.type) +
           (info.param.variant ? "_variant_" + std::to_string(*info.param.variant) : "");
}

} // namespace unchanged_pages
