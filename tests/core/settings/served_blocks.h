#pragma once
// The check every served-layout test makes of the blocks simd serves.

#include "core/isettings_serializer.h"
#include "core/value_yaml.h"
#include "sim/simd/served_settings.h"
#include "tests/core/settings/recorder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qor::testing {

// The block simd serves `model` at `length` reads without an event as a tree
// of `keys` members that holds the tree file it was written from (a block
// longer than the file's reads more keys, all zero), and writes back byte
// for byte.
inline void expect_served_block_reads_as_its_tree(char const* model, qor::core::device_type type,
                                                  std::size_t length, std::size_t keys) {
    using namespace qor::core;
    namespace sim = qorzen::sim;
    std::vector<std::uint8_t> block =
        sim::SettingsBlock(model, sim::SettingsTreePath(model), length);
    ASSERT_EQ(block.size(), length);
    recorder r;
    auto ser = isettings_serializer::create(type, &r.events);
    ASSERT_TRUE(ser);
    value const tree = ser->get(block.data(), static_cast<unsigned>(block.size()));
    EXPECT_EQ(r.take(), std::vector<std::string>{});
    EXPECT_EQ(tree.get_object().size(), keys);
    value const written(YAML::LoadFile(sim::SettingsTreePath(model)));
    for (auto const& [key, member] : written.get_object()) {
        ASSERT_TRUE(tree.has(key)) << key;
        EXPECT_EQ(tree.get(key), member) << key;
    }
    std::vector<std::uint8_t> again(block.size(), 0);
    EXPECT_TRUE(ser->set(tree, again.data(), static_cast<unsigned>(again.size())));
    EXPECT_EQ(again, block);
}

} // namespace qor::testing
