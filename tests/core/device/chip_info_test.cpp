/*
 * Checks a chip's version text: a zero minor stays, as in 255.0, while a zero patch or build is
 * dropped, so {1, 2, 0, 5} reads 1.2.5.
 */
#include "core/device/components/chip_info.h"

#include <gtest/gtest.h>

namespace {

TEST(chip_info_version, shown_parts) {
    struct row {
        std::uint8_t major, minor, patch, build;
        char const* text;
    };
    for (auto const& r :
         {row{1, 2, 0, 0, "1.2"}, row{1, 2, 3, 0, "1.2.3"}, row{1, 2, 3, 4, "1.2.3.4"},
          row{1, 2, 0, 5, "1.2.5"}, row{255, 0, 0, 0, "255.0"}}) {
        qor::core::chip_info chip;
        chip.version = {r.major, r.minor, r.patch, r.build, qor::core::fw_build_type::beta};
        EXPECT_EQ(chip.get_version(), r.text);
    }
}

} // namespace
