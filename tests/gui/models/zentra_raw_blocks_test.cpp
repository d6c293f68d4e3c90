// Every model of the page table over raw blocks no page's rules settle, and
// edited as a user edits: what was read is written back, and an edit on one
// page stays when every page is opened after it.
#include "tests/gui/models/unchanged_blocks.h"

namespace {

using namespace unchanged_pages;

// A suite of its own: zentra_blocks_test.cpp instantiates unchanged_blocks,
// and a second instantiation of one suite ran each file's cases twice.
class raw_blocks : public unchanged_blocks {};

// Blocks no page's rules settle: each member at either end of its bytes
// (zero, every bit, the lowest and highest signed number; every flag set
// beside the numbers 0, 1 or 2, the modes a page knows), and random bytes
// over the whole layout. Each shown, read over another, imported and
// refreshed back, writes back what was read.
TEST_P(raw_blocks, raw_blocks_are_written_back_unchanged) {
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
TEST_P(raw_blocks, an_edit_survives_opening_every_page) {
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

INSTANTIATE_TEST_SUITE_P(models, raw_blocks, models, model_name);

} // namespace
