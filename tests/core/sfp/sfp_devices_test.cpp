// The module table and its device-info rows.
#include "core/sfp/sfp_devices.h"
#include "core/sfp/sfp_info.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using qor::core::find_sfp_device_info;
using qor::core::find_sfp_info;

TEST(SfpModuleTable, RowsAreFoundByPartNumberOnly) {
    struct Row {
        const char* part;
        const char* generic;
        uint32_t type;
        const char* image;
        bool multiGigabit;
        uint32_t profile;
    };
    const Row rows[] = {
        {"SFP-TARN-A2", "SFP-TARN-A2", 28, "sfp_tarn_a2_mchip_kxf", false, sfp_info::t1_profile},
        {"SFP-BRISK-B1", "SFP-BRISK", 29, "sfp_brisk_b2_mchip_kxf", false, sfp_info::t1_profile},
        {"SFP-CRAG-A1", "SFP-CRAG", 30, "sfp_module_crag_kxf", true, sfp_info::t1_profile},
        {"SFP-DUNE-C1", "SFP-DUNE", 31, "sfp_module_dune_kxf", false, sfp_info::t1s_profile},
        {"SFP-ESK", "SFP-ESKER", 32, "sfp_module_esker_kxf", true, sfp_info::t1_profile},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.part);
        const sfp_info* info = find_sfp_info(row.part);
        const auto* device = find_sfp_device_info(row.part);
        ASSERT_NE(info, nullptr);
        ASSERT_NE(device, nullptr);
        EXPECT_STREQ(info->image_name, row.image);
        EXPECT_STREQ(info->chip_vendor, "MCHIP");
        EXPECT_EQ(info->multi_gigabit, row.multiGigabit);
        EXPECT_EQ(info->device_type, row.type);
        EXPECT_EQ(info->settings_profile, row.profile);
        EXPECT_EQ(static_cast<uint32_t>(device->type), row.type);
        EXPECT_STREQ(device->fw_dist_id, "sfp");
        EXPECT_STREQ(device->generic_name, row.generic);
    }
    for (const char* other : {"SFP-BRISK", "SFP-ESKER", "sfp-esk", "SFP-ESK ", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(find_sfp_info(other), nullptr);
        EXPECT_EQ(find_sfp_device_info(other), nullptr);
    }
    EXPECT_EQ(qor::core::all_sfp_info.size(), 5u);
}

TEST(SfpModuleTable, SupportedDevicesAreFilledOnceAlsoWhenFirstCallsRace) {
    std::vector<const std::vector<qor::core::device_info*>*> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &qor::core::get_supported_sfp_devices(); });
    for (auto& t : threads)
        t.join();
    const auto& rows = qor::core::get_supported_sfp_devices();
    for (const auto* s : seen)
        EXPECT_EQ(s, &rows);
    ASSERT_EQ(rows.size(), 5u);
    std::set<uint32_t> types;
    for (const auto* row : rows)
        types.insert(static_cast<uint32_t>(row->type));
    EXPECT_EQ(types, (std::set<uint32_t>{28, 29, 30, 31, 32}));
    EXPECT_EQ(qor::core::get_supported_sfp_devices(), rows);
}

} // namespace
