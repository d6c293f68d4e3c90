// Every Zentra model page built and refreshed over blocks of every length
// its layout passes through and over random blocks: a short or odd block
// leaves pages out or empty, and nothing reads past what the tree holds.
// And over every model of the page table, over served and random blocks:
// showing and refreshing the pages writes back the block that was read.
#include "tests/gui/models/unchanged_blocks.h"

namespace {

using namespace unchanged_pages;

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

INSTANTIATE_TEST_SUITE_P(models, unchanged_blocks, models, model_name);

} // namespace
