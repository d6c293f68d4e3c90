// Every Zentra model page built and refreshed over blocks of every length
// its layout passes through and over random blocks: a short or odd block
// leaves pages out or empty, and nothing reads past what the tree holds.
// And over every model of the page table, over served, random and raw
// blocks alike: showing and refreshing the pages writes back the block that
// was read, every editor shows what is stored or nothing, and is as writable
// as on a page freshly built over the same tree; an edit on one page stays
// when every page is opened after it.
#include "core/enums/bus_enums.h"
#include "core/value_yaml.h"
#include "gui/device/settings_file.h"
#include "gui/modal_answerer.h"
#include "gui/pages/disk_formatter.h"
#include "gui/unchanged_checks.h"
#include "support/temp_dir.h"
#include "support/waiting.h"
#include "zentra_device.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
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

bool has_flexray(unsigned, value const& served) {
    return served.has("flex_mode");
}

// Modes 3 and 4 are offered only above component info 1: each narrow
// controller reads one of them over an offered mode, and the other over it.
variation const variations[] = {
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
// cleared (every network page locks). Then each variation of what the device
// reports that the model's pages read, over its own blocks.
TEST_P(unchanged_blocks, showing_and_refreshing_writes_back_what_was_read) {
    bytes const served = served_block();
    {
        auto r = make_rig(served_report());
        ASSERT_FALSE(HasFatalFailure());
        bytes const enabled = turned(served, {enable_networks});
        bytes const turns = turned(served, {enable_networks, turn_conditions});
        bytes const locked = turned(served, {zentra::clear_enable_words});
        for (auto const& [first, second] :
             {std::pair{&served, &served}, std::pair{&enabled, &turns}, std::pair{&turns, &enabled},
              std::pair{&served, &locked}}) {
            run(*r, *first, *second);
            if (HasFatalFailure())
                return;
        }
    }
    value const served_tree = layout.decode(served);
    for (auto const& v : variations) {
        if (!v.reads(type(), served_tree))
            continue;
        SCOPED_TRACE(v.name);
        auto r = make_rig(v.reported);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<bytes> blocks;
        for (auto* change : v.blocks)
            blocks.push_back(turned(served, {change}));
        if (blocks.empty())
            run(*r, served, served);
        for (std::size_t i = 0; i + 1 < blocks.size() && !HasFatalFailure(); ++i)
            run(*r, blocks[i], blocks[i + 1]);
        if (HasFatalFailure())
            return;
    }
}

// Random blocks of the layout whose every member holds a value it allows,
// the same seeds every run: each shown, read over another, imported and
// refreshed back.
TEST_P(unchanged_blocks, random_valid_blocks_are_written_back_unchanged) {
    std::mt19937_64 rng(type() * 16 + GetParam().variant.value_or(0) + 1);
    auto r = make_rig(served_report());
    ASSERT_FALSE(HasFatalFailure());
    std::vector<bytes> random;
    for (int i = 0; i < 3; ++i)
        random.push_back(layout.valid(rng));
    for (std::size_t i = 0; i < random.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "random block " << i);
        run(*r, random[i], random[(i + 1) % random.size()]);
        if (HasFatalFailure())
            return;
    }
}

// Blocks no page's rules settle: each member at either end of its bytes
// (zero, every bit, the lowest and highest signed number; every flag set
// beside the numbers 0, 1 or 2, the modes a page knows), and random bytes
// over the whole layout. Each shown, read over another, imported and
// refreshed back, writes back what was read.
TEST_P(unchanged_blocks, raw_blocks_are_written_back_unchanged) {
    using qor::testing::extreme;
    std::mt19937_64 rng(type() * 16 + GetParam().variant.value_or(0) + 7);
    auto r = make_rig(served_report());
    ASSERT_FALSE(HasFatalFailure());
    std::pair<bytes, bytes> const pairs[] = {
        {layout.extreme(extreme::zeros), layout.extreme(extreme::ones)},
        {layout.extreme(extreme::signed_high), layout.extreme(extreme::signed_low)},
        {layout.extreme(extreme::flags_and_0), layout.extreme(extreme::flags_and_1)},
        {layout.extreme(extreme::flags_and_2), layout.raw(rng)},
    };
    char const* const names[] = {"zeros, then every bit", "highest, then lowest signed",
                                 "all flags and 0, then 1", "all flags and 2, then random bytes"};
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        SCOPED_TRACE(names[i]);
        run(*r, pairs[i].first, pairs[i].second);
        if (HasFatalFailure())
            return;
    }
}

// Every editor a user reaches on a page, edited once: each box toggled, each
// list moved to its next item, each spin box stepped up.
void edit_as_a_user(QWidget& page) {
    std::vector<QPointer<QWidget>> editors;
    for (auto* w : page.findChildren<QWidget*>())
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w))
            editors.emplace_back(w);
    for (auto const& w : editors) {
        if (!w || !w->isEnabled() || !w->isVisibleTo(&page))
            continue;
        if (auto* box = qobject_cast<QCheckBox*>(w.data()))
            box->click();
        else if (auto* combo = qobject_cast<QComboBox*>(w.data()); combo && combo->count() > 1)
            combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w.data()))
            spin->stepBy(1);
    }
}

// Where two pages edit the same bytes (the Network Enables page and the
// FlexRay page the FlexRay enable bits; the network pages' own enable boxes
// the enable words), what one page's edits stored stays when every page is
// opened after them, and every page shows it. Each page's editors edited in
// turn over the served block with its networks enabled.
TEST_P(unchanged_blocks, an_edit_survives_opening_every_page) {
    auto r = make_rig(served_report());
    ASSERT_FALSE(HasFatalFailure());
    auto& tree = r->shown.tree();
    tree = layout.decode(turned(served_block(), {enable_networks}));
    zentra::shown_tree shown(r->shown);
    auto const& pages = shown.root->get_children();
    for (auto const& page : pages) {
        // The disk page edits the device's disks, not the tree.
        if (!page->get_widget() || dynamic_cast<qor::pd::disk_formatter*>(page.get()))
            continue;
        SCOPED_TRACE(page->get_name());
        edit_as_a_user(*page->get_widget());
        value const edited = tree;
        for (auto const& other : pages)
            if (other->get_widget())
                other->refresh();
        EXPECT_EQ(unchanged::differences(edited, tree), "");
        expect_shown_as_stored(*shown.root);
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
