// The block simd serves for its ONYX 2 reads back without a single event and
// as the very tree it was written from.

#include "core/isettings_serializer.h"
#include "core/value_yaml.h"
#include "sim/simd/served_settings.h"
#include "tests/core/settings/recorder.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace qor::core;
using qor::testing::recorder;

TEST(ServedOnyx2Block, ReadsCleanlyAsTheTreeItWasWrittenFrom) {
    std::vector<uint8_t> block = qorzen::sim::Onyx2SettingsBlock();
    ASSERT_EQ(block.size(), 936u);

    recorder r;
    auto ser = isettings_serializer::create(device_type{0}, &r.events);
    ASSERT_TRUE(ser);
    value const tree = ser->get(block.data(), 936);
    EXPECT_EQ(r.take(), std::vector<std::string>{});
    value const written(YAML::LoadFile(qorzen::sim::Onyx2SettingsTreePath()));
    EXPECT_EQ(tree, written) << tree.encode_yaml();

    // And the tree read back writes the same block again.
    std::vector<uint8_t> again(936, 0);
    EXPECT_TRUE(ser->set(tree, again.data(), 936));
    EXPECT_EQ(again, block);
    EXPECT_EQ(r.take(), std::vector<std::string>{});
}

TEST(ServedOnyx2Block, ATreeWithAnUnnamedOptionIsRefused) {
    // A LIN bit rate that no option names must stop simd rather than be served.
    std::ifstream in(qorzen::sim::Onyx2SettingsTreePath());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string const good = "baud_rate: !str 19200";
    ASSERT_NE(text.find(good), std::string::npos);
    text.replace(text.find(good), good.size(), "baud_rate: !str 1234");
    std::string const path = testing::TempDir() + "served_onyx2_bad.yml";
    std::ofstream(path) << text;
    try {
        qorzen::sim::Onyx2SettingsBlock(path);
        ADD_FAILURE() << "the tree was accepted";
    } catch (std::runtime_error const& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Invalid option")) << e.what();
    }
}

} // namespace
