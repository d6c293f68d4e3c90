/*
 * Covers the 416-byte vela2b_settings block and the 20-byte a2b_settings block nested in it. The
 * first test fixes offsets, sizes and the serializer made for device type 3; the others read
 * blocks cut at chosen lengths, send random blocks through a round trip and write small trees over
 * marked bytes. The lengths and hex patterns are worked out from the offsets in the first test, so
 * a moved member means changing them too.
 */
#include "core/settings/vela2b_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<vela2b_settings>;

TEST(Vela2bSettings, MembersSitWhereTheDeviceKeepsThem) {
    // The flags are a two-byte word here (2 to 4), and monitor and node take 20 bytes each, the
    // size of a2b_settings. The stream array fills the rest: 416 - 344 = 72 bytes, or three
    // streams of 24.
    EXPECT_EQ(keyed_offsets<vela2b_settings>(), (std::vector<std::pair<std::string, std::size_t>>{
                                                    {"enable_performance_blast_test", 0},
                                                    {"flags", 2},
                                                    {"enable_network_on_boot", 4},
                                                    {"dwcan_1", 6},
                                                    {"dwcan_2", 28},
                                                    {"lin_1", 50},
                                                    {"kline_1", 60},
                                                    {"net_enables_1", 178},
                                                    {"can_terminations", 186},
                                                    {"time_sync", 194},
                                                    {"reporting", 198},
                                                    {"disk", 214},
                                                    {"logger", 228},
                                                    {"iso15765_offset", 232},
                                                    {"monitor", 234},
                                                    {"node", 254},
                                                    {"pwr_man_timeout", 274},
                                                    {"pwr_man_enable", 278},
                                                    {"ethernet", 280},
                                                    {"eth_gptp", 296},
                                                    {"net_enables_2", 332},
                                                    {"cmp_global", 340},
                                                    {"cmp_stream_data", 344}}));
    EXPECT_EQ(reserved_offsets<vela2b_settings>(), (std::vector<std::size_t>{1, 5}));
    // These offsets count from the start of the nested block. Inside the full block the node adds
    // 254, which puts its flags at 258.
    EXPECT_EQ(keyed_offsets<a2b_settings>(),
              (std::vector<std::pair<std::string, std::size_t>>{{"tdm", 0},
                                                                {"upstream_channel_offset", 1},
                                                                {"downstream_channel_offset", 2},
                                                                {"node_type", 3},
                                                                {"flags", 4}}));
    expect_library_records_on_members<vela2b_settings>("VELA2BSettings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{3}, &events);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_size(), 416u);
    // Binding a reference to the base lets typeid report the type of the object made rather than
    // that of the pointer.
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
    EXPECT_EQ(settings_serializer<a2b_settings>(&events).get_size(), 20u);
}

TEST(Vela2bSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // The pairs 2 and 3, and 344 and 345, lie on both sides of a member's first byte: one more
    // byte brings in the flags, and then the stream array as the 23rd key. Length 418 goes past
    // the struct and adds nothing.
    key_count const rows[] = {{0, 0}, {2, 1}, {3, 2}, {344, 22}, {345, 23}, {416, 23}, {418, 23}};
    check_length_sweep<vela2b_settings>(rows);
}

// Length 259 leaves one byte of the node's flags (254 + 4 = 258), and 345 leaves the first byte of
// the stream array. Length 400 is eight bytes into the third stream, which begins at 344 + 48 =
// 392.
TEST(Vela2bSettings, RandomBlocksWriteBackBitForBit) {
    // Inside the flag word, the logger word, the node's flags and the last stream.
    check_random_round_trips<vela2b_settings>({3, 230, 259, 345, 400});
}

TEST(Vela2bSettings, Writes) {
    // An offset of 200 is stored as C8 without being limited, and N/A leaves node_type at its old
    // 00. A list of two streams is refused before its first element is stored, so a caller who
    // wants to change one stream has to pass empty mappings for the others. With two of those the
    // first 48 bytes stay as they are, and the 9 lands at 344 + 48 + 1 = 393.
    write_case const cases[] = {
        {"latency test first in the 16-bit word", "A5 A5 FC FF A5*412", 416,
         "{flags: {enable_latency_test: true, disable_usb_check_on_boot: false}}", true,
         "A5 A5 FD FF A5*412"},
        {"a text flag fails the write",
         "A5*416",
         416,
         "{flags: {enable_latency_test: x}, enable_network_on_boot: true}",
         false,
         "A5*416",
         {traced({"Writing flags", "Writing enable_latency_test"}, "Expected bool")}},
        {"the node's A2B settings; offsets are not clamped", "A5*254 00*20 A5*142", 416,
         "{node: {tdm: TDM12, upstream_channel_offset: 200, node_type: N/A, flags: "
         "{channel_size: 16-bit}}}",
         true, "A5*254 03 C8 00 00 01 00*15 A5*142"},
        {"two streams for three",
         "A5*416",
         416,
         "{cmp_stream_data: [{stream_id: 1}, {stream_id: 2}]}",
         false,
         "A5*416",
         {traced({"Writing cmp_stream_data"}, "Expected array of 3 elements")}},
        {"the third stream is the last member", "A5*416", 416,
         "{cmp_stream_data: [{}, {}, {stream_id: 9}]}", true, "A5*393 09 A5*22"},
    };
    check_writes<vela2b_settings>(cases);
}

} // namespace
