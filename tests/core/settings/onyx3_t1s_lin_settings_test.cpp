/*
 * Checks the 1594-byte block of onyx3_t1s_lin_settings, in which eight T1S ports follow the
 * members shared with the other ONYX3 layouts. The offsets found by reflection are compared with a
 * literal table, and the factory must return this serializer for device type 22. After the length
 * sweep and the random round trips, planted bytes test reads at several depths. A final write is
 * refused halfway, to show which bytes change before the stop and that the trace frames are
 * unwound.
 */
#include "core/settings/onyx3_t1s_lin_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<onyx3_t1s_lin_settings>;

// The DW CAN channels run in numeric order here, so 58 is dwcan_2 and dwcan_8 comes last at 190. A
// T1S port repeats every 44 bytes from 668: 16 for eth_t1s, 12 for t1s and 16 for its ext.
// iso_tester_pullup_enable at 1336 comes before net_enables_2.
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
    {"dwcan_2", 58},
    {"dwcan_3", 80},
    {"dwcan_4", 102},
    {"dwcan_5", 124},
    {"dwcan_6", 146},
    {"dwcan_7", 168},
    {"dwcan_8", 190},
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
    {"eth_t1s_1", 668},
    {"t1s_1", 684},
    {"t1s_1_ext", 696},
    {"eth_t1s_2", 712},
    {"t1s_2", 728},
    {"t1s_2_ext", 740},
    {"eth_t1s_3", 756},
    {"t1s_3", 772},
    {"t1s_3_ext", 784},
    {"eth_t1s_4", 800},
    {"t1s_4", 816},
    {"t1s_4_ext", 828},
    {"eth_t1s_5", 844},
    {"t1s_5", 860},
    {"t1s_5_ext", 872},
    {"eth_t1s_6", 888},
    {"t1s_6", 904},
    {"t1s_6_ext", 916},
    {"eth_t1s_7", 932},
    {"t1s_7", 948},
    {"t1s_7_ext", 960},
    {"eth_t1s_8", 976},
    {"t1s_8", 992},
    {"t1s_8_ext", 1004},
    {"lin_3", 1020},
    {"lin_4", 1030},
    {"lin_5", 1040},
    {"lin_6", 1050},
    {"lin_7", 1060},
    {"lin_8", 1070},
    {"lin_9", 1080},
    {"lin_10", 1090},
    {"kline_3", 1100},
    {"kline_4", 1218},
    {"iso_tester_pullup_enable", 1336},
    {"net_enables_2", 1338},
    {"cmp_global", 1346},
    {"cmp_stream_data", 1350},
    {"network_time_sync", 1590},
};

TEST(Onyx3T1sLinSettings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<onyx3_t1s_lin_settings>(), layout);
    EXPECT_EQ(reserved_offsets<onyx3_t1s_lin_settings>(), (std::vector<std::size_t>{1, 3, 12}));
    // The library lists its DW CAN 08 record at 58 (where dwcan_2 is), but
    // every record it reaches still begins a member of its size.
    expect_library_records_on_members<onyx3_t1s_lin_settings>("ZentraONYX3T1SLINSettings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{22}, &events);
    ASSERT_TRUE(made);
    // The four-byte network_time_sync at 1590 ends the block: 1590 + 4 = 1594.
    EXPECT_EQ(made->get_size(), 1594u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(Onyx3T1sLinSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // dwcan_1 begins at 36, so length 36 still gives nine keys and length 37 gives ten, although
    // only one byte of the channel is there. The count reaches 77 at length 1591 and stays there.
    key_count const rows[] = {{0, 0},     {1, 1},     {36, 9},    {37, 10},
                              {1590, 76}, {1591, 77}, {1594, 77}, {1596, 77}};
    check_length_sweep<onyx3_t1s_lin_settings>(rows);
}

TEST(Onyx3T1sLinSettings, RandomBlocksWriteBackBitForBit) {
    // Inside the first CAN channel, a T1S port, an extension's id list, the
    // stream array and the time sync code.
    check_random_round_trips<onyx3_t1s_lin_settings>({37, 690, 1000, 1400, 1591});
}

TEST(Onyx3T1sLinSettings, ReadsAndWrites) {
    struct probe {
        std::size_t offset;
        char const* bytes;
        std::vector<std::string> path;
        char const* value; // YAML
    };
    // Offsets use the 44-byte port step: 684 + 3 * 44 = 816 is t1s_4, and 696 + 7 * 44 = 1004 is
    // t1s_8_ext. Numbers are little-endian, so 34 12 is 0x1234 = 4660 and 00 4B is 0x4B00 = 19200.
    // The !str tag matters: the baud rate is a text, not a number. In multi_id the lowest bit is
    // the first of seven entries.
    std::vector<probe> const probes = {
        {58, "03", {"dwcan_2", "mode"}, "Listen Only"},
        {190, "03", {"dwcan_8", "mode"}, "Listen Only"},
        {684 + 3 * 44 + 5, "81", {"t1s_4", "flags", "enable_plca"}, "true"},
        {696 + 7 * 44 + 1,
         "01",
         {"t1s_8_ext", "multi_id"},
         "[true, false, false, false, false, false, false]"},
        {1090, "00 4B", {"lin_10", "baud_rate"}, "!str 19200"},
        {1336, "34 12", {"iso_tester_pullup_enable"}, "4660"},
        {1590, "01 00 00 00", {"network_time_sync"}, "Auto"},
    };
    for (auto const& p : probes) {
        SCOPED_TRACE(p.offset);
        // No callback is attached, so events raised by the zero codes around the planted bytes are
        // not collected; only values are compared here.
        event_manager quiet;
        serializer ser(&quiet);
        bytes block(1594, 0);
        bytes const b = hex(p.bytes);
        std::copy(b.begin(), b.end(), block.begin() + static_cast<long>(p.offset));
        value const tree = ser.get(block.data(), 1594);
        // Walks down inside tree, which therefore has to outlive the pointer.
        value const* at = &tree;
        for (auto const& key : p.path)
            at = &at->get(key);
        EXPECT_EQ(*at, yaml(p.value));
    }

    // A refused T1S port stops the write: t1s_4_ext and everything after it
    // keep their bytes.
    std::mt19937_64 rng(9);
    random_block const a = make_random_block<onyx3_t1s_lin_settings>(rng);
    recorder r;
    serializer ser(&r.events);
    auto block = exact_copy(a.bytes, 1594);
    // local_id takes one byte, so 7 fits and 300 does not. t1s_4 also holds a valid
    // max_burst_count that precedes local_id, which shows that a refusal inside a port keeps what
    // the port has already stored.
    value const tree = yaml("{t1s_3: {local_id: 7}, t1s_4: {max_burst_count: 9, local_id: 300}, "
                            "t1s_4_ext: {enable_multi_id: true}, lin_3: {spbrg: 1}, "
                            "network_time_sync: GPS Only}");
    EXPECT_FALSE(ser.set(tree, block.get(), 1594));
    // Built from the random block, so comparing all 1594 bytes also proves that t1s_4_ext, lin_3
    // and network_time_sync kept theirs.
    bytes expected = a.bytes;
    // local_id is the fourth byte of a port: 772 + 3 = 775 in t1s_3. max_burst_count is the first,
    // at 816 in t1s_4.
    expected[772 + 3] = 7;
    expected[816] = 9;
    EXPECT_EQ(bytes_of(block, 1594), expected);
    // The whole list is compared: one refusal gives one event, and the walk raises no more after
    // it.
    EXPECT_EQ(r.take(), (std::vector<std::string>{
                            traced({"Writing t1s_4", "Writing local_id"},
                                   "Expected unsigned integer from 0 to 255, got 300")}));
    r.expect_clean();
}

} // namespace
