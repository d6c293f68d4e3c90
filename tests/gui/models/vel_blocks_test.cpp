// Every VEL model page built and refreshed over blocks of each length that
// starts a member of its layout and over a few random blocks: a block cut
// short, as older firmware sends, leaves pages out or empty and never reads
// past what the tree holds.
#include "sim/gui/modal_answerer.h"
#include "tests/gui/models/zentra_device.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

struct vel_model {
    unsigned type;
    unsigned variant;
};

class vel_blocks : public ::testing::TestWithParam<vel_model> {
protected:
    void SetUp() override {
        ensure_qt_app();
        answers.emplace();
    }
    void build(qor::core::value tree) {
        zentra::build_every_page(GetParam().type, std::move(tree), {.variant = GetParam().variant});
    }

    zentra::blocks const layout{GetParam().type};
    // Pin-sharing questions that random enable words ask are answered.
    std::optional<modal_answerer> answers;
};

TEST_P(vel_blocks, every_length_that_starts_a_member) {
    for (auto& tree : layout.member_cuts()) {
        SCOPED_TRACE(tree.get_object().size());
        build(std::move(tree));
        if (HasFatalFailure())
            return;
    }
}

TEST_P(vel_blocks, seeded_random_blocks) {
    std::mt19937_64 rng(GetParam().type * 7 + GetParam().variant);
    for (int round = 0; round < 6; ++round) {
        auto const block = layout.random(rng);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", length " << block.size());
        build(layout.decode(block));
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(models, vel_blocks,
                         ::testing::Values(vel_model{4, 1}, vel_model{5, 0}, vel_model{5, 1},
                                           vel_model{6, 1}, vel_model{7, 1}, vel_model{9, 1},
                                           vel_model{10, 1}, vel_model{11, 1}, vel_model{23, 1},
                                           vel_model{24, 1}, vel_model{25, 1}),
                         [](auto const& info) {
                             return "type_" + std::to_string(info.param.type) + "_variant_" +
                                    std::to_string(info.param.variant);
                         });

// The Tollbus 4, Glimbus, VEL-Tessel, VEL-Tessel 2, VEL-A2B and VEL-Kite 2:
// a cut anywhere before the AE ports leaves their pages without nodes.
INSTANTIATE_TEST_SUITE_P(tollbus_tessel_models, vel_blocks,
                         ::testing::Values(vel_model{3, 1}, vel_model{12, 1}, vel_model{13, 1},
                                           vel_model{14, 1}, vel_model{15, 1}, vel_model{16, 1},
                                           vel_model{17, 1}, vel_model{18, 1}, vel_model{19, 1},
                                           vel_model{26, 1}),
                         [](auto const& info) {
                             return "type_" + std::to_string(info.param.type);
                         });

} // namespace
