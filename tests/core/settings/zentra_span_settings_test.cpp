/*
 * Checks a settings record of 632 bytes whose last member, time_sync, lies past the 628 bytes that
 * the library's class covers. The offsets, the length sweep and the random round trips are
 * followed by a test on a block of the shorter length. There a tree that still holds time_sync is
 * written, and the rest of the block must come out as if that key were not given.
 */
#include "core/settings/zentra_span_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<zentra_span_settings>;

// The order is that of memory, so dwcan_8 at 46 stands before dwcan_2 at 68. The last test relies
// on 46 for its expected byte.
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"enable_performance_blast_test", 0},
    {"enable_network_on_boot", 2},
    {"misc_io_on_report_events", 4},
    {"pwr_man_enable", 6},
    {"iso15765_offset", 8},
    {"slave_vnet_a", 10},
    {"net_enables_1", 16},
    {"dwcan_1", 24},
    {"dwcan_8", 46},
    {"dwcan_2", 68},
    {"dwcan_3", 90},
    {"dwcan_4", 112},
    {"dwcan_5", 134},
    {"dwcan_6", 156},
    {"dwcan_7", 178},
    {"lin_1", 200},
    {"lin_2", 210},
    {"kline_1", 220},
    {"kline_2", 338},
    {"ethernet_1_1", 456},
    {"ethernet_2_1", 464},
    {"text_api", 480},
    {"disk", 552},
    {"misc_io_report_period", 566},
    {"ain_threshold", 568},
    {"misc_io_analog_enable", 570},
    {"digital_io_threshold_ticks", 572},
    {"digital_io_threshold_enable", 574},
    {"misc_io_initial_ddr", 576},
    {"misc_io_initial_latch", 578},
    {"linux_settings", 580},
    {"eth_gptp", 588},
    {"flags", 624},
    {"time_sync", 628},
};

TEST(ZentraSpanSettings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<zentra_span_settings>(), layout);
    // The reserved stretch at 12 fills the 4 bytes between slave_vnet_a and net_enables_1; the
    // other two follow one-byte switches.
    EXPECT_EQ(reserved_offsets<zentra_span_settings>(), (std::vector<std::size_t>{1, 3, 12}));
    // The library's class ends before time_sync, at 628 bytes, and its
    // network table puts DW CAN 02 at 46, where dwcan_8 is.
    expect_library_records_on_members<zentra_span_settings>("ZentraSpanSettings", 628);
    EXPECT_EQ(keyed_offsets<zentra_span_settings>().back(),
              (std::pair<std::string, std::size_t>{"time_sync", 628}));

    event_manager events;
    auto made = isettings_serializer::create(device_type{20}, &events);
    ASSERT_TRUE(made);
    // time_sync begins at 628 and is 4 bytes long.
    EXPECT_EQ(made->get_size(), 632u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(ZentraSpanSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // At 628 bytes time_sync is just outside and 33 keys are read; at 632 it makes the 34th.
    key_count const rows[] = {{0, 0}, {1, 1}, {624, 32}, {628, 33}, {632, 34}, {634, 34}};
    check_length_sweep<zentra_span_settings>(rows);
}

TEST(ZentraSpanSettings, RandomBlocksWriteBackBitForBit) {
    // The library's length, and inside the flags and the time sync record.
    check_random_round_trips<zentra_span_settings>({628, 626, 630});
}

TEST(ZentraSpanSettings, ALibraryLengthBlockIgnoresTheTimeSync) {
    std::mt19937_64 rng(6);
    random_block const a = make_random_block<zentra_span_settings>(rng);
    recorder r;
    serializer ser(&r.events);
    auto block = exact_copy(a.bytes, 628);
    value const tree =
        yaml("{time_sync: {master_enable: true}, flags: {enable_default_upload: true, "
             "enable_latency_test: x}}");
    // It is the text flag that fails this write. time_sync begins exactly at the end of the block,
    // so it neither raises an event nor touches a byte.
    EXPECT_FALSE(ser.set(tree, block.get(), 628));
    EXPECT_EQ(bytes_of(block, 628), bytes(a.bytes.begin(), a.bytes.begin() + 628));
    EXPECT_EQ(r.take(), (std::vector<std::string>{traced(
                            {"Writing flags", "Writing enable_latency_test"}, "Expected bool")}));
    // Without a bad value the same time_sync key is passed over and the write succeeds.
    EXPECT_TRUE(ser.set(yaml("{time_sync: {master_enable: true}, dwcan_8: {mode: Listen Only}}"),
                        block.get(), 628));
    bytes expected(a.bytes.begin(), a.bytes.begin() + 628);
    // mode is at the start of dwcan_8, so Listen Only, code 3, lands in byte 46.
    expected[46] = 3;
    EXPECT_EQ(bytes_of(block, 628), expected);
    EXPECT_EQ(r.take(), std::vector<std::string>{});
    r.expect_clean();
}

} // namespace
