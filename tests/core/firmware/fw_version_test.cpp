/*
 * Checks how fw_version reads text, compares, prints and converts to the device library's types.
 * The first test runs a table of texts through load(); the others build versions directly from
 * their parts. The build type travels with the four numbers but has no say in comparisons.
 */
#include "core/fw_version.h"

#include <gtest/gtest.h>

using qor::core::fw_build_type;
using qor::core::fw_version;

TEST(fw_version, load_accepts_two_or_four_parts) {
    // Parts wrap at 256 instead of being refused: 300 becomes 44, 257 becomes 1 and 511 becomes
    // 255. In "(beta)1.2" the first part does not start with a digit and reads as 0.
    struct {
        char const* text;
        bool ok;
        char const* shown;
        fw_build_type type;
    } const cases[] = {
        {"1.2", true, "1.2.0.0", fw_build_type::release},
        {"1.2.3.4 (beta)", true, "1.2.3.4", fw_build_type::beta},
        {"3.2 (beta)", true, "3.2.0.0", fw_build_type::beta},
        {"(beta)1.2", true, "0.2.0.0", fw_build_type::beta},
        {"1.2.", true, "1.2.0.0", fw_build_type::release},
        {"03.01.0.0", true, "3.1.0.0", fw_build_type::release},
        {"300.1", true, "44.1.0.0", fw_build_type::release},
        {"256.257.258.511", true, "0.1.2.255", fw_build_type::release},
        {"1.2.3", false, "9.9.9.9", fw_build_type::release},
        {"1.2.3.4.5", false, "9.9.9.9", fw_build_type::release},
        {"1.2.3 (beta)", false, "9.9.9.9", fw_build_type::beta},
        {"", false, "9.9.9.9", fw_build_type::release},
        {"word", false, "9.9.9.9", fw_build_type::release},
    };
    for (auto const& c : cases) {
        fw_version v{9, 9, 9, 9, fw_build_type::beta};
        EXPECT_EQ(v.load(c.text), c.ok) << c.text;
        EXPECT_EQ(v.to_string(), c.shown) << c.text;
        EXPECT_EQ(v.type, c.type) << c.text;
    }
}

TEST(fw_version, compares_numbers_only_and_prints_by_level) {
    fw_version const release{1, 2, 3, 4, fw_build_type::release};
    fw_version const beta{1, 2, 3, 4, fw_build_type::beta};
    EXPECT_TRUE(release == beta);
    EXPECT_FALSE(release != beta);
    EXPECT_FALSE(release < beta);
    EXPECT_FALSE(beta < release);
    fw_version const newer{1, 3, 0, 0};
    EXPECT_TRUE(release < newer);
    EXPECT_TRUE(newer > release);
    EXPECT_FALSE(newer < release);
    EXPECT_TRUE((fw_version{0, 0, 0, 5} > fw_version{0, 0, 0, 4}));
    // Parts compare as numbers from the left: 10 beats 9, whatever follows.
    EXPECT_TRUE((fw_version{1, 10, 0, 0} > fw_version{1, 9, 255, 255}));

    EXPECT_EQ(release.to_string(0), "1");
    EXPECT_EQ(release.to_string(1), "1.2");
    EXPECT_EQ(release.to_string(2), "1.2.3");
    EXPECT_EQ(release.to_string(3), "1.2.3.4");
    // The level is the index of the last part printed, 0 to 3; outside that the text is empty.
    EXPECT_EQ(release.to_string(4), "");
    EXPECT_EQ(release.to_string(-1), "");
    EXPECT_EQ(fw_version{}.to_string(), "0.0.0.0");
}

TEST(fw_version, converts_to_the_device_librarys_forms) {
    fw_version const v{7, 6, 5, 4, fw_build_type::beta};
    auto const chip = v.to_device_app_version();
    EXPECT_EQ(chip.major, 7);
    EXPECT_EQ(chip.minor, 6);
    EXPECT_EQ(v.to_source_version(), (qorzen::Bootloader::FirmwareSourceVersion{7, 6, 5, 4}));
}
