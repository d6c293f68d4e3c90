/*
 * Pins down the 918-byte teal2_settings block: where each key sits, which serializer the factory
 * makes for its device type, and how blocks of full and partial length are read and written. The
 * layout table is compared with offsets taken from the struct itself, so a member that moves or
 * changes size shows up there first. The later tests rely on those offsets, for instance 914 for
 * the time sync code, and must change together with the table.
 */
#include "core/settings/teal2_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<teal2_settings>;

// Rows follow the order in the block, not the numbers in the names: dwcan_8 lies between dwcan_1
// and dwcan_2. The distance to the next row gives a member's room, such as 22 bytes for a dwcan
// entry and 240 for cmp_stream_data, which is ten streams of 24.
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"enable_performance_blast_test", 0},
    {"enable_network_on_boot", 2},
    {"misc_io_on_report_events", 4},
    {"pwr_man_enable", 6},
    {"iso15765_offset", 8},
    {"slave_vnet_a", 10},
    {"can_terminations_1", 16},
    {"net_enables_1", 24},
    {"pwr_man_timeout", 32},
    {"dwcan_1", 36},
    {"dwcan_8", 58},
    {"dwcan_2", 80},
    {"dwcan_3", 102},
    {"dwcan_4", 124},
    {"dwcan_5", 146},
    {"dwcan_6", 168},
    {"dwcan_7", 190},
    {"lin_1", 212},
    {"lin_2", 222},
    {"kline_1", 232},
    {"kline_2", 350},
    {"ethernet_1_1", 468},
    {"time_sync", 476},
    {"text_api", 480},
    {"flags", 552},
    {"disk", 556},
    {"misc_io_report_period", 570},
    {"ain_threshold", 572},
    {"misc_io_analog_enable", 574},
    {"digital_io_threshold_ticks", 576},
    {"digital_io_threshold_enable", 578},
    {"misc_io_initial_ddr", 580},
    {"misc_io_initial_latch", 582},
    {"ethernet_2_1", 584},
    {"ethernet_1_2", 600},
    {"ethernet_2_2", 608},
    {"linux_settings", 624},
    {"eth_gptp", 632},
    {"iso_tester_pullup_enable", 668},
    {"cmp_global", 670},
    {"cmp_stream_data", 674},
    {"network_time_sync", 914},
};

TEST(Teal2Settings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<teal2_settings>(), layout);
    // Reserved members have no key and are listed apart. The one at 12 fills the gap between
    // slave_vnet_a and can_terminations_1 at 16.
    EXPECT_EQ(reserved_offsets<teal2_settings>(), (std::vector<std::size_t>{1, 3, 12}));
    // The library's network table puts DW CAN 02 at 58, where dwcan_8 is.
    expect_library_records_on_members<teal2_settings>("ZentraTEAL2Settings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{2}, &events);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_size(), 918u);
    // Through a reference to the base, typeid gives the type of the object actually made, so this
    // tells apart serializers that merely share a size.
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(Teal2Settings, EveryLengthReadsTheMembersThatBeginInside) {
    // A member counts once its first byte is inside: length 5 takes in misc_io_on_report_events at
    // 4 though its second byte is cut off, while length 914 stops just short of network_time_sync.
    key_count const rows[] = {{0, 0}, {3, 2}, {5, 3}, {40, 10}, {914, 41}, {918, 42}, {920, 42}};
    check_length_sweep<teal2_settings>(rows);
}

TEST(Teal2Settings, RandomBlocksWriteBackBitForBit) {
    // Inside the report-events word, the first CAN channel, the stream array
    // and the time sync code.
    check_random_round_trips<teal2_settings>({5, 40, 700, 916});
}

TEST(Teal2Settings, ReadsAndWrites) {
    recorder r;
    serializer ser(&r.events);
    // FF FF at offset 8 must read as -1, which shows that the offset is signed. Code 4 names no
    // time sync option, so the key is still present, as N/A, and a message is reported.
    bytes block(918, 0);
    block[8] = 0xFF;
    block[9] = 0xFF;
    block[914] = 4;
    value const tree = ser.get(block.data(), 918);
    EXPECT_EQ(tree.get("iso15765_offset"), value(-1l));
    EXPECT_EQ(tree.get("network_time_sync"), value("N/A"));
    auto const texts = r.take();
    // Searches the messages instead of comparing the whole list, so others raised by the zeroed
    // block do not matter.
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        traced({"Reading network_time_sync"}, "Invalid option: 4")),
              texts.end());

    std::mt19937_64 rng(3);
    random_block const a = make_random_block<teal2_settings>(rng);
    // An empty change list means that the block must stay as it was. The refused rows each add a
    // valid value further on, such as GPS Only, to show that the write stops at the first error.
    change_case const rows[] = {
        {"nine streams are refused before the time sync",
         "{cmp_stream_data: [{}, {}, {}, {}, {}, {}, {}, {}, {}], network_time_sync: GPS Only}",
         false,
         {},
         traced({"Writing cmp_stream_data"}, "Expected array of 10 elements")},
        {"a number is no stream array",
         "{cmp_stream_data: 3, network_time_sync: GPS Only}",
         false,
         {},
         traced({"Writing cmp_stream_data"}, "Expected array of 10 elements")},
        {"a text flag fails the write",
         "{flags: {disable_usb_check_on_boot: x, enable_default_upload: true}, disk: {disk_layout: "
         "1}}",
         false,
         {},
         traced({"Writing flags", "Writing disable_usb_check_on_boot"}, "Expected bool")},
        {"the time sync code", "{network_time_sync: GPS Only}", true, {{914, "03 00 00 00"}}, ""},
    };
    check_changes<teal2_settings>(a.bytes, rows);
    r.expect_clean();
}

} // namespace
