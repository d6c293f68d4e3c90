/*
 * Checks that onyx3_flexray_settings matches a 1372-byte device block and that its serializer
 * turns such a block into a tree and back. Reflection supplies names and offsets, which are
 * compared with a literal table; shared helpers then sweep block lengths and round-trip random
 * blocks. The FlexRay terminations get read and write tables of their own before mode,
 * terminations and pull-ups are exercised inside a full block. Writes follow declaration order, so
 * a refused value leaves the members after it untouched.
 */
#include "core/settings/onyx3_flexray_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<onyx3_flexray_settings>;

// The vectors are compared whole, so order counts as well as position. dwcan_8 sits at 58, between
// dwcan_1 and dwcan_2, not after dwcan_7. Reserved gaps have no entry: slave_vnet_a at 10 is
// followed by can_terminations_1 at 16 because a reserved member begins at 12.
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
    {"dwcan_9", 668},
    {"dwcan_10", 690},
    {"dwcan_11", 712},
    {"dwcan_12", 734},
    {"dwcan_13", 756},
    {"dwcan_14", 778},
    {"dwcan_15", 800},
    {"ethernet_1_3", 822},
    {"ethernet_2_3", 830},
    {"lin_3", 846},
    {"lin_4", 856},
    {"kline_3", 866},
    {"kline_4", 984},
    {"net_enables_2", 1102},
    {"can_terminations_2", 1110},
    {"flex_mode", 1118},
    {"flex_termination", 1120},
    {"iso_tester_pullup_enable", 1122},
    {"cmp_global", 1124},
    {"cmp_stream_data", 1128},
    {"network_time_sync", 1368},
};

TEST(Onyx3FlexraySettings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<onyx3_flexray_settings>(), layout);
    EXPECT_EQ(reserved_offsets<onyx3_flexray_settings>(), (std::vector<std::size_t>{1, 3, 12}));
    expect_library_records_on_members<onyx3_flexray_settings>("ZentraONYX3FlexRaySettings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{21}, &events);
    ASSERT_TRUE(made);
    // The last member begins at 1368 and takes four bytes, hence 1372.
    EXPECT_EQ(made->get_size(), 1372u);
    isettings_serializer const& ser = *made;
    // typeid of a reference gives the dynamic type, so this shows which serializer the factory
    // picked for device type 21.
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(Onyx3FlexraySettings, EveryLengthReadsTheMembersThatBeginInside) {
    // Pairs a block length with the number of keys expected. One byte of a member is enough for it
    // to count: flex_mode begins at 1118, so length 1118 gives 53 keys and 1119 gives 54. Beyond
    // 1372 bytes the count stays at 59.
    key_count const rows[] = {{0, 0},     {1118, 53}, {1119, 54}, {1121, 55},
                              {1368, 58}, {1372, 59}, {1374, 59}};
    check_length_sweep<onyx3_flexray_settings>(rows);
}

TEST(Onyx3FlexraySettings, RandomBlocksWriteBackBitForBit) {
    // Inside the FlexRay mode, the terminations and the time sync code.
    check_random_round_trips<onyx3_flexray_settings>({1119, 1121, 1370});
}

TEST(Onyx3FlexraySettings, TerminationChannels) {
    // A channel takes one nibble, the low one first: in 21 F0 the 1 is channel_1a, the 2 is
    // channel_1b and the 0 is channel_2a. The F belongs to no channel and raises no event. The
    // number after the bytes is the length handed over.
    read_case const reads[] = {
        {"100 Ohm, 2.6 kOhm, disabled; the unused nibble marked", "21 F0", 2,
         "{channels: {channel_1a: 100 Ohm, channel_1b: 2.6 kOhm, channel_2a: Disabled}}"},
        {"codes without a name",
         "3F 00",
         2,
         "{channels: {channel_1a: N/A, channel_1b: N/A, channel_2a: Disabled}}",
         {traced({"Reading channels", "Reading channel_1a"}, "Invalid option: 15"),
          traced({"Reading channels", "Reading channel_1b"}, "Invalid option: 3")},
         false},
        {"one byte", "12 F0", 1,
         "{channels: {channel_1a: 2.6 kOhm, channel_1b: 100 Ohm, channel_2a: Disabled}}"},
    };
    check_reads<flexray_terminations>(reads);

    // The final byte text is the block expected afterwards. From FF FF, channel_1a becomes 0 and
    // channel_2a becomes 2, while the absent channel_1b and the unused nibble keep their F, giving
    // F0 F2. A refusal undoes nothing: 01 00 still holds the 100 Ohm written to channel_1a.
    write_case const writes[] = {
        {"channel 2A keeps the unused nibble", "21 F0", 2,
         "{channels: {channel_1a: 100 Ohm, channel_1b: 2.6 kOhm, channel_2a: 100 Ohm}}", true,
         "21 F1"},
        {"a missing channel keeps its bits", "FF FF", 2,
         "{channels: {channel_1a: Disabled, channel_2a: 2.6 kOhm}}", true, "F0 F2"},
        {"N/A keeps the channel", "3F 00", 2, "{channels: {channel_1a: N/A}}", true, "3F 00"},
        {"a channel without a name fails the write",
         "00 00",
         2,
         "{channels: {channel_1a: 100 Ohm, channel_2a: 10 Ohm}}",
         false,
         "01 00",
         {traced({"Writing channels", "Writing channel_2a"}, "Invalid option: 10 Ohm")}},
    };
    check_writes<flexray_terminations>(writes);

    recorder r;
    // The terminations must report two bytes although the bare bit pack reports four:
    // iso_tester_pullup_enable starts at 1122, only two bytes after flex_termination.
    EXPECT_EQ(settings_serializer<flexray_terminations>(&r.events).get_size(), 2u);
    EXPECT_EQ(settings_serializer<bit_pack<flexray_terminations::bit_pack>>(&r.events).get_size(),
              4u);
}

TEST(Onyx3FlexraySettings, ReadsAndWrites) {
    recorder r;
    serializer ser(&r.events);
    bytes zero(1372, 0);
    value const tree = ser.get(zero.data(), 1372);
    EXPECT_EQ(tree.get("flex_mode"), value("Disabled"));
    EXPECT_EQ(tree.get("flex_termination"),
              yaml("{channels: {channel_1a: Disabled, channel_1b: Disabled, channel_2a: "
                   "Disabled}}"));
    EXPECT_EQ(tree.get("pwr_man_enable"), value("Disabled"));
    EXPECT_EQ(tree.get("network_time_sync"), value("Disabled"));
    // Drops the events of the zero-block read, so the next take holds only those of the read that
    // follows.
    r.take();

    bytes block(1372, 0);
    block[1118] = 5;
    EXPECT_EQ(ser.get(block.data(), 1372).get("flex_mode"), value("N/A"));
    auto texts = r.take();
    // Searches the list instead of comparing it whole, since zero codes elsewhere in the block can
    // raise events too.
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), traced({"Reading flex_mode"}, "Invalid option: 5")),
        texts.end());
    // An unknown code reads as N/A, so writing N/A must succeed and leave the 5 in place;
    // otherwise reading and writing back would lose the code.
    EXPECT_TRUE(ser.set(yaml("{flex_mode: N/A}"), block.data(), 1372));
    EXPECT_EQ(block[1118], 5);

    // A number is no mode: the write stops before the terminations.
    std::mt19937_64 rng(4);
    random_block const a = make_random_block<onyx3_flexray_settings>(rng);
    // Modes are accepted by name only: Cold Start is stored as 04 00, yet the number 4 is refused.
    // An empty change list means that the block must stay as it was, which also covers the valid
    // members placed after the refused one.
    change_case const rows[] = {
        {"a mode by name", "{flex_mode: Cold Start}", true, {{1118, "04 00"}}, ""},
        {"a number is no mode",
         "{flex_mode: 4, flex_termination: {channels: {channel_1a: Disabled}}, "
         "iso_tester_pullup_enable: 1}",
         false,
         {},
         traced({"Writing flex_mode"}, "Invalid option: 4")},
        {"a refused channel fails the write before the pull-ups",
         "{flex_termination: {channels: {channel_2a: 10 Ohm}}, iso_tester_pullup_enable: 1}",
         false,
         {},
         traced({"Writing flex_termination", "Writing channels", "Writing channel_2a"},
                "Invalid option: 10 Ohm")},
    };
    check_changes<onyx3_flexray_settings>(a.bytes, rows);
    r.expect_clean();
}

} // namespace
