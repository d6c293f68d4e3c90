// Every Zentra model page built and refreshed over blocks of every length
// its layout passes through and over random blocks: a short or odd block
// leaves pages out or empty, and nothing reads past what the tree holds.
#include "gui/modal_answerer.h"
#include "zentra_device.h"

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

} // namespace
