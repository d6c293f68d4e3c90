// The locked bundle as a core package: versions in the core's form, images
// and chip versions forwarded, and the library's view through the adapter.
#include "core/firmware/fw_bin.h"
#include "qorzen/bootloader/bootloader.h"
#include "sim/fw_bin_writer.h"
#include "sim/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using qor::core::fw_bin;
using qor::core::fw_build_type;
using qor::core::fw_version;
using bytes = std::vector<std::uint8_t>;

// The writer builds a file with one image tag, one pair of version tags and a signature. The
// VELLark3 lookups below therefore have nothing to find, and the misses are tested on a bundle
// that did load.
TEST(fw_bin, forwards_the_bundle) {
    qor::testing::temp_dir dir("pd-fwbin");
    auto const path = dir / "FW.bin";
    ASSERT_TRUE(qorzen::sim::FWBinWriter("4.2.1.9")
                    .tag("VELLark_SW_bin", {1, 2, 3})
                    .version("VELLark_SW_Version_Major", "VELLark_SW_Version_Minor", 5, 3)
                    .signature()
                    .write(path));
    auto const bundle = std::make_shared<fw_bin>();
    EXPECT_EQ(bundle->get_version(), fw_version{});
    ASSERT_TRUE(bundle->load(path.string()));
    EXPECT_EQ(bundle->get_version().to_string(), "4.2.1.9");
    EXPECT_EQ(bundle->get_version().type, fw_build_type::release);

    bytes image;
    EXPECT_TRUE(bundle->get_fw("VELLark_SW_bin", image));
    EXPECT_EQ(image, (bytes{1, 2, 3}));
    EXPECT_FALSE(bundle->get_fw("VELLark3_SW_bin", image));

    // A chip version fills major and minor only, keeping the build type.
    fw_version chip;
    chip.patch = 7;
    chip.build = 7;
    chip.type = fw_build_type::beta;
    ASSERT_TRUE(bundle->get_chip_version("VELLark_SW_bin", chip));
    EXPECT_EQ(chip.to_string(), "5.3.0.0");
    EXPECT_EQ(chip.type, fw_build_type::beta);
    // A miss must leave the caller's version as it was, so it starts with numbers found nowhere in
    // the file.
    fw_version untouched{9, 9, 9, 9};
    EXPECT_FALSE(bundle->get_chip_version("VELLark3_SW_bin", untouched));
    EXPECT_EQ(untouched.to_string(), "9.9.9.9");

    auto const repo = bundle->to_qorzen_repo();
    EXPECT_EQ(repo->getChipVersion("VELLark_SW_bin"), (qorzen::DeviceAppVersion{5, 3}));
    EXPECT_EQ(repo->getVersion(), (qorzen::Bootloader::FirmwareSourceVersion{4, 2, 1, 9}));
}

TEST(fw_bin, a_damaged_bundle_keeps_the_zero_version) {
    qor::testing::temp_dir dir("pd-fwbin");
    auto const path = dir / "FW.bin";
    // No signature tag.
    ASSERT_TRUE(qorzen::sim::FWBinWriter("4.2.1.9").tag("a", bytes(200, 0)).write(path));
    fw_bin bundle;
    EXPECT_FALSE(bundle.load(path.string()));
    EXPECT_EQ(bundle.get_version(), fw_version{});
    EXPECT_FALSE(fw_bin().load((dir / "missing.bin").string()));
}

} // namespace
