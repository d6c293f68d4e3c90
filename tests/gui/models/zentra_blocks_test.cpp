// Every Zentra model page built and refreshed over blocks of every length
// its layout passes through and over random blocks: a short or odd block
// leaves pages out or empty, and nothing reads past what the tree holds.
#include "core/isettings_serializer.h"
#include "gui/device/settings_pages.h"
#include "gui/modal_answerer.h"
#include "zentra_device.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <set>

namespace {

using qor::core::value;
using qor::pd::generic_setting;

class zentra_blocks : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        ensure_qt_app();
        answers.emplace();
        serializer =
            qor::core::isettings_serializer::create(qor::core::device_type{type()}, nullptr);
        ASSERT_TRUE(serializer);
    }
    unsigned type() const { return GetParam(); }

    value decode(std::vector<std::uint8_t> block) const {
        return serializer->get(block.data(), static_cast<unsigned>(block.size()));
    }

    // Builds the model page over the tree, then every page of it, and
    // refreshes them all as a settings read does.
    void build_every_page(value tree) {
        auto d = zentra::make(type(), std::move(tree), {.disk = true, .updater = true});
        auto root = qor::pd::settings_page_for(qor::core::device_type{type()})(d.get());
        root->init_ui(nullptr);
        QWidget stack;
        for (auto const& child : root->get_children()) {
            if (child->get_ui_type() != generic_setting::ui_type::page)
                continue;
            SCOPED_TRACE(child->get_name());
            ASSERT_NE(child->init(&stack), nullptr);
            child->update();
            child->update_callbacks();
        }
        root->update();
    }

    std::unique_ptr<qor::core::isettings_serializer> serializer;
    // Pin-sharing questions that random enable words ask are answered.
    std::optional<modal_answerer> answers;
};

TEST_P(zentra_blocks, every_length_the_layout_passes_through) {
    std::size_t const size = serializer->get_size();
    std::vector<std::uint8_t> const full = [&] {
        std::vector<std::uint8_t> b(size, 0);
        // The served tree, so that enumerations hold names.
        auto const tree = zentra::full_tree(type());
        serializer->set(tree, b.data(), static_cast<unsigned>(b.size()));
        return b;
    }();
    // Each length that cuts a member right after its first byte, and the
    // whole block.
    std::set<std::size_t> cuts{0, size};
    std::size_t keys = 0;
    for (std::size_t len = 1; len <= size; ++len) {
        std::size_t const now =
            decode({full.begin(), full.begin() + static_cast<long>(len)}).get_object().size();
        if (now > keys)
            cuts.insert(len);
        keys = now;
    }
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        build_every_page(decode({full.begin(), full.begin() + static_cast<long>(cut)}));
        if (HasFatalFailure())
            return;
    }
}

TEST_P(zentra_blocks, random_blocks_of_random_length) {
    std::mt19937_64 rng(type() + 1);
    std::size_t const size = serializer->get_size();
    std::uniform_int_distribution<std::size_t> length(0, size + 8);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> block(length(rng));
        for (auto& b : block)
            b = static_cast<std::uint8_t>(byte(rng));
        SCOPED_TRACE(::testing::Message() << "round " << round << ", length " << block.size());
        build_every_page(decode(block));
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(models, zentra_blocks, ::testing::Values(0u, 1u, 2u, 20u, 21u, 22u),
                         [](auto const& info) { return "type_" + std::to_string(info.param); });

} // namespace
