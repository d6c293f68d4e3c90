/*
 * Tests a 170-byte settings block as a tree of named values, first its offsets and key counts,
 * then round trips and single writes. A member is read as soon as its first byte lies inside the
 * given length, with absent upper bytes taken as zero. Writes run in layout order, so a refused
 * value leaves the earlier members changed and the later ones as they were.
 */
#include "core/settings/velpell2_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<velpell2_settings>;

// The first three enable words take two bytes each, while net_enables_4 takes the last eight, 162
// to 169. A value that fits the last one may be refused by the others.
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"enable_performance_blast_test", 0},
    {"ae_general", 2},
    {"ae_1", 22},
    {"net_enables_1", 38},
    {"net_enables_2", 40},
    {"enable_network_on_boot", 42},
    {"net_enables_3", 44},
    {"text_api", 46},
    {"pc_com_mode", 118},
    {"time_sync", 120},
    {"latency_test", 124},
    {"eth_gptp", 126},
    {"net_enables_4", 162},
};

TEST(Velpell2Settings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<velpell2_settings>(), layout);
    EXPECT_EQ(reserved_offsets<velpell2_settings>(), (std::vector<std::size_t>{1, 43}));
    expect_library_records_on_members<velpell2_settings>("VELPell2Settings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{9}, &events);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_size(), 170u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(Velpell2Settings, EveryLengthReadsTheMembersThatBeginInside) {
    // At 38 only the three members before net_enables_1 are in; length 39 adds it with half its
    // bytes. Length 172 gives no more keys than 170.
    key_count const rows[] = {{0, 0}, {1, 1}, {38, 3}, {39, 4}, {119, 9}, {170, 13}, {172, 13}};
    check_length_sweep<velpell2_settings>(rows);
}

TEST(Velpell2Settings, RandomBlocksWriteBackBitForBit) {
    // Inside a port's flag word, the first enable word, pc_com_mode and the
    // gPTP settings.
    check_random_round_trips<velpell2_settings>({37, 39, 119, 130});
}

TEST(Velpell2Settings, ReadsAndWrites) {
    recorder r;
    serializer ser(&r.events);
    bytes block(170, 0);
    // Little-endian: 02 01 reads as 2 + 256 = 258. At 119 bytes the 01 is cut off and the same
    // member reads as 2.
    block[118] = 0x02; // pc_com_mode and latency_test are plain numbers
    block[119] = 0x01;
    block[124] = 0xFF;
    block[125] = 0xFF;
    value const tree = ser.get(block.data(), 170);
    EXPECT_EQ(tree.get("pc_com_mode"), value(258ul));
    EXPECT_EQ(tree.get("latency_test"), value(65535ul));
    EXPECT_EQ(r.take(), std::vector<std::string>{});
    // 119 bytes: pc_com_mode's upper byte reads as zero.
    auto cut = exact_copy(block, 119);
    EXPECT_EQ(ser.get(cut.get(), 119).get("pc_com_mode"), value(2ul));

    std::mt19937_64 rng(3);
    random_block const a = make_random_block<velpell2_settings>(rng);
    // Each pair in a row is an offset and the bytes expected there after the write, so 1000 shows
    // as E8 03 at 124. In the second row net_enables_3 and time_sync lie before latency_test and
    // stay written, while net_enables_4 lies after it and is not reached. The refused port mode
    // changes nothing, hence its empty list.
    change_case const rows[] = {
        {"numbers",
         "{pc_com_mode: 7, latency_test: 1000, net_enables_4: 18446744073709551615}",
         true,
         {{118, "07 00"}, {124, "E8 03"}, {162, "FF*8"}},
         ""},
        {"a negative latency test stops after time_sync",
         "{net_enables_3: 1, time_sync: {master_enable: true}, latency_test: -1, net_enables_4: "
         "1}",
         false,
         {{44, "01 00"}, {120, "01"}},
         traced({"Writing latency_test"}, "Expected unsigned integer from 0 to 65535, got -1")},
        {"a port's path",
         "{ae_1: {mode: Boss}}",
         false,
         {},
         traced({"Writing ae_1", "Writing mode"}, "Invalid option: Boss")},
    };
    check_changes<velpell2_settings>(a.bytes, rows);
}

} // namespace
