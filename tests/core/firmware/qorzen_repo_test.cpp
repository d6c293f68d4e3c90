// The device library reads a core package through the adapter: images and
// chip versions by name, the package's four numbers, and, for recovery
// firmware, a share in the package's ownership.
#include "core/firmware/fw_extract.h"
#include "core/firmware/qorzen_repo.h"
#include "sim/extract_file.h"
#include "sim/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using qor::core::fw_extract;
using qor::core::fw_version;
using bytes = std::vector<std::uint8_t>;

std::shared_ptr<fw_extract> loaded_package(qor::testing::temp_dir const& dir) {
    auto const path = dir / "velpell3.bin";
    EXPECT_TRUE(qor::testing::extract_file({3, 1, 4, 5})
                    .chip("velpell3_mchip_kxf", {2, 7, 1, 1}, {0xAA, 0xBB})
                    .write(path));
    auto package = std::make_shared<fw_extract>();
    EXPECT_TRUE(package->load(path));
    return package;
}

TEST(qorzen_repo, answers_the_librarys_questions_from_the_package) {
    qor::testing::temp_dir dir("pd-repo");
    auto const package = loaded_package(dir);
    auto const repo = package->to_qorzen_repo();
    ASSERT_NE(repo, nullptr);

    bytes image;
    EXPECT_TRUE(repo->getFW("velpell3_mchip_kxf", image));
    EXPECT_EQ(image, (bytes{0xAA, 0xBB}));
    image = {1};
    EXPECT_FALSE(repo->getFW("velpell3_fpga_kxf", image));
    EXPECT_EQ(image, bytes{1});

    // A chip's version is its major and minor; a missing image has none.
    auto const chip = repo->getChipVersion("velpell3_mchip_kxf");
    ASSERT_TRUE(chip.has_value());
    EXPECT_EQ(*chip, (qorzen::DeviceAppVersion{2, 7}));
    EXPECT_FALSE(repo->getChipVersion("velpell3_fpga_kxf").has_value());

    // The package's version carries all four numbers.
    EXPECT_EQ(repo->getVersion(), (qorzen::Bootloader::FirmwareSourceVersion{3, 1, 4, 5}));
}

TEST(qorzen_repo, a_shared_package_lives_as_long_as_its_adapter) {
    qor::testing::temp_dir dir("pd-repo");
    auto package = loaded_package(dir);
    std::weak_ptr<fw_extract> const watch = package;
    auto const repo = std::make_unique<qorzen_repo>(*package, package);
    package.reset();
    ASSERT_FALSE(watch.expired());
    bytes image;
    EXPECT_TRUE(repo->getFW("velpell3_mchip_kxf", image));
    EXPECT_EQ(repo->getVersion().major, 3);
}

} // namespace
