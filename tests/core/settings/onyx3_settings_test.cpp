/*
 * Pins down the 1722-byte block of onyx3_settings: where its members lie, how chosen bytes read,
 * and what a write may change. Offsets from reflection are held against a literal table, then
 * helpers sweep lengths and round-trip random blocks. Reads start from a zero block with a few
 * bytes planted in it; writes start from a random block, so that a stray change is likely to show.
 * Members are written in declaration order and the first refusal ends the write, keeping what was
 * already stored. The last test covers trees whose shape is wrong, where set throws instead of
 * returning false.
 */
#include "core/settings/onyx3_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<onyx3_settings>;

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
    {"dwcan_16", 822},
    {"swcan_1", 844},
    {"swcan_2", 858},
    {"lsftcan_1", 872},
    {"lsftcan_2", 884},
    {"ethernet_1_3", 896},
    {"ethernet_2_3", 904},
    {"lin_3", 920},
    {"lin_4", 930},
    {"lin_5", 940},
    {"lin_6", 950},
    {"lin_7", 960},
    {"lin_8", 970},
    {"kline_3", 980},
    {"kline_4", 1098},
    {"kline_5", 1216},
    {"kline_6", 1334},
    {"selectable_network_1", 1452},
    {"selectable_network_2", 1454},
    {"net_enables_2", 1456},
    {"can_terminations_2", 1464},
    {"iso_tester_pullup_enable", 1472},
    {"cmp_global", 1474},
    {"cmp_stream_data", 1478},
    {"network_time_sync", 1718},
};

TEST(Onyx3Settings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<onyx3_settings>(), layout);
    // Reserved members produce no key, so their offsets are checked apart from the table; bytes 1
    // and 3 pad the one-byte switches at 0 and 2.
    EXPECT_EQ(reserved_offsets<onyx3_settings>(), (std::vector<std::size_t>{1, 3, 12}));
    expect_library_records_on_members<onyx3_settings>("ZentraONYX3Settings");

    event_manager events;
    // The factory is handed the address of events, which is declared first and therefore destroyed
    // after the serializer.
    auto made = isettings_serializer::create(device_type{1}, &events);
    ASSERT_TRUE(made);
    // network_time_sync begins at 1718 and takes four bytes: 1718 + 4 = 1722.
    EXPECT_EQ(made->get_size(), 1722u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(Onyx3Settings, EveryLengthReadsTheMembersThatBeginInside) {
    // Lengths 1 and 2 both give one key because byte 1 is reserved. Length 17 gives seven, the
    // last being can_terminations_1, of which only the byte at 16 is present. The count stops at
    // 70 once network_time_sync has begun, even for a length above 1722.
    key_count const rows[] = {{0, 0},     {1, 1},     {2, 1},     {3, 2},     {4, 2},    {17, 7},
                              {1718, 69}, {1719, 70}, {1720, 70}, {1722, 70}, {1724, 70}};
    check_length_sweep<onyx3_settings>(rows);
}

TEST(Onyx3Settings, RandomBlocksWriteBackBitForBit) {
    // Inside can_terminations_1, the first CAN channel, the Linux settings,
    // a K-Line's table, the stream array and the time sync code.
    check_random_round_trips<onyx3_settings>({17, 40, 625, 1000, 1500, 1720});
}

TEST(Onyx3Settings, BytesAtTheirOffsets) {
    // One planted byte pattern: where it goes, the keys that lead to the value, the value expected
    // there, and the events the read must raise. With no events given, the read must raise none
    // apart from the zero codes filtered out below.
    struct probe {
        std::size_t offset;
        char const* bytes;
        std::vector<std::string> path;
        char const* value; // YAML
        std::vector<std::string> events{};
    };
    // Sums show the nesting: 350 + 114 is the parity byte 114 into kline_2, and 1478 + 4 * 24 + 2
    // is dest_addr, two bytes into stream 4. FF*8 stands for eight FF bytes. The port byte 14 is
    // hexadecimal, so the event names 20. FF FF reads as -1 in the signed iso15765_offset but as
    // code 65535 in selectable_network_2.
    std::vector<probe> const probes = {
        {6, "02 00", {"pwr_man_enable"}, "Instant Wakeup"},
        {8, "FF FF", {"iso15765_offset"}, "-1"},
        {16, "FF*8", {"can_terminations_1"}, "18446744073709551615"},
        {58, "03", {"dwcan_8", "mode"}, "Listen Only"},
        {350 + 114, "02 00", {"kline_2", "parity"}, "Odd"},
        {552, "10", {"flags", "enable_default_logger"}, "true"},
        {624 + 1, "01", {"linux_settings", "use_external_wifi_antenna"}, "External"},
        {632 + 19,
         "14",
         {"eth_gptp", "port"},
         "N/A",
         {traced({"Reading eth_gptp", "Reading port"}, "Invalid option: 20")}},
        {822, "03", {"dwcan_16", "mode"}, "Listen Only"},
        {1452, "03 00", {"selectable_network_1"}, "LIN"},
        {1454,
         "FF FF",
         {"selectable_network_2"},
         "N/A",
         {traced({"Reading selectable_network_2"}, "Invalid option: 65535")}},
        {1478 + 4 * 24 + 2, "00 1A 2B 3C 4D 5E", {"cmp_stream_data"}, ""},
        {1718,
         "FF FF FF FF",
         {"network_time_sync"},
         "N/A",
         {traced({"Reading network_time_sync"}, "Invalid option: 4294967295")}},
        {1718, "03 00 00 00", {"network_time_sync"}, "GPS Only"},
    };
    for (auto const& p : probes) {
        SCOPED_TRACE(p.offset);
        // A fresh recorder, serializer and zero block per probe keep one probe's bytes and events
        // out of the next.
        recorder r;
        serializer ser(&r.events);
        bytes block(1722, 0);
        bytes const b = hex(p.bytes);
        std::copy(b.begin(), b.end(), block.begin() + static_cast<long>(p.offset));
        value const tree = ser.get(block.data(), 1722);
        // Points into tree and moves down one key at a time, so tree must stay alive and unchanged
        // until the comparisons are done.
        value const* at = &tree;
        for (auto const& key : p.path)
            at = &at->get(key);
        // The path ends at the whole array, so only the address in element 4 is compared and the
        // probe's empty value is not used. The address comes back in lower case with colons.
        if (p.path.back() == "cmp_stream_data")
            EXPECT_EQ(at->get_array()[4].get("dest_addr"), value("00:1a:2b:3c:4d:5e"));
        else
            EXPECT_EQ(*at, yaml(p.value));
        auto texts = r.take();
        // The suffix includes the space before the digit, so an expected event such as "Invalid
        // option: 20" survives the filter.
        std::erase_if(texts, [](std::string const& t) {
            return t.ends_with("Invalid option: 0"); // zero codes of the rest of the block
        });
        EXPECT_EQ(texts, p.events);
    }
}

// Writes into a random block: what each tree may change and the event that
// stops a write, with the full paths of nested members.
TEST(Onyx3Settings, WritesStopAtTheFirstRefusedMember) {
    std::mt19937_64 rng(5);
    random_block const a = make_random_block<onyx3_settings>(rng);
    // Step 3 lies at 350 + 8 + 3 * 6 = 376, and its time_ms of 100 is stored there as 64 00 before
    // k is refused. The empty maps fill the table up to 16 steps without changing them. kline_3
    // comes later and must keep its bytes.
    std::string const step_5_k = "{kline_2: {init_table: [{}, {}, {}, {time_ms: 100, k: -1}, {}, "
                                 "{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]}, kline_3: "
                                 "{spbrg: 1}}";
    // stream_id is the second byte of a stream, so the ids land at 1479, 1503, 1527, 1551 and
    // 1575. Element 4 stores its id before its address is refused; element 5 and network_time_sync
    // are not reached.
    std::string const element_4 =
        "{cmp_stream_data: [{stream_id: 1}, {stream_id: 2}, {stream_id: 3}, {stream_id: 4}, "
        "{stream_id: 5, dest_addr: {}}, {stream_id: 6}, {}, {}, {}, {}], network_time_sync: Auto}";
    // The bool gives the expected result of the write, and the list after it the bytes that may
    // differ from the random block. Earlier members stay written: with an offset of 70000, byte 0
    // is already 01, while pwr_man_timeout at 32 is not touched. Enable words convert 2.9 to 2 and
    // true to 1, each filling eight bytes, but a negative number is refused. A refused flag
    // changes nothing, not even the other flag in the same tree.
    change_case const rows[] = {
        {"selectable network by name", "{selectable_network_1: LIN}", true, {{1452, "03 00"}}, ""},
        {"a number is no selectable network",
         "{selectable_network_1: 3}",
         false,
         {},
         traced({"Writing selectable_network_1"}, "Invalid option: 3")},
        {"an offset out of range is refused, not cut",
         "{enable_performance_blast_test: true, iso15765_offset: 70000, pwr_man_timeout: 1}",
         false,
         {{0, "01"}},
         traced({"Writing iso15765_offset"},
                "Expected signed integer from -32768 to 32767, got 70000")},
        {"an offset beyond the 64-bit range is refused",
         "{iso15765_offset: 1.0e19}",
         false,
         {},
         traced({"Writing iso15765_offset"}, "Expected signed integer from -32768 to 32767, got "
                                             "10000000000000000000.000000")},
        {"enable words take doubles truncated and bools",
         "{net_enables_1: 2.9, net_enables_2: true}",
         true,
         {{24, "02 00*7"}, {1456, "01 00*7"}},
         ""},
        {"a negative enable word",
         "{net_enables_1: -1}",
         false,
         {},
         traced({"Writing net_enables_1"},
                "Expected unsigned integer from 0 to 18446744073709551615, got -1")},
        {"a text report-events word stops the walk",
         "{enable_performance_blast_test: true, misc_io_on_report_events: x, pwr_man_timeout: 5}",
         false,
         {{0, "01"}},
         traced({"Writing misc_io_on_report_events"}, "Expected unsigned integer")},
        {"a step key's path names the K-Line, the table, the step and the key",
         step_5_k.c_str(),
         false,
         {{350 + 8 + 3 * 6, "64 00"}},
         traced({"Writing kline_2", "Writing init_table", "Writing array index 3", "Writing k"},
                "Expected unsigned integer from 0 to 65535, got -1")},
        {"a stream address that is no text stops the array at element 4",
         element_4.c_str(),
         false,
         {{1479, "01"}, {1503, "02"}, {1527, "03"}, {1551, "04"}, {1575, "05"}},
         traced({"Writing cmp_stream_data", "Writing array index 4", "Writing dest_addr"},
                "Expected string")},
        {"nine streams are refused",
         "{cmp_stream_data: [{}, {}, {}, {}, {}, {}, {}, {}, {}], network_time_sync: Auto}",
         false,
         {},
         traced({"Writing cmp_stream_data"}, "Expected array of 10 elements")},
        {"a refused flag fails the write",
         "{flags: {enable_latency_test: x, enable_default_logger: true}, disk: {disk_layout: 1}}",
         false,
         {},
         traced({"Writing flags", "Writing enable_latency_test"}, "Expected bool")},
    };
    check_changes<onyx3_settings>(a.bytes, rows);
}

TEST(Onyx3Settings, ATreeOfTheWrongShapeThrowsWithTheEventManagerClean) {
    recorder r;
    serializer ser(&r.events);
    bytes block(1722, 0);
    // A list in place of the top-level map, and a number in place of a nested one, both throw. The
    // second throws below the top level, so trace frames must be popped while the exception
    // unwinds; expect_clean would show a frame left behind.
    EXPECT_THROW(ser.set(yaml("[1, 2]"), block.data(), 1722), std::runtime_error);
    EXPECT_THROW(ser.set(yaml("{eth_gptp: 3}"), block.data(), 1722), std::runtime_error);
    r.expect_clean();
    // With length 0 no member begins inside the block, so the same list that threw above is
    // accepted and nothing is written.
    EXPECT_TRUE(ser.set(yaml("[1, 2]"), block.data(), 0));
    // Covers all three calls: the two that threw must not have changed a byte either.
    EXPECT_EQ(block, bytes(1722, 0));
}

} // namespace
