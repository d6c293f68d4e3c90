/*
 * Checks the 422-byte settings block of the velkite2 serializer, which the factory builds for
 * device type 14. The offsets are compared with a table and with the library's records, then
 * cut-off lengths and random round trips are tried. The last test reads and writes chosen members,
 * above all the flag word and iso15765_offset, which is unsigned here.
 */
#include "core/settings/velkite2_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<velkite2_settings>;

std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"enable_performance_blast_test", 0},
    {"ae_general", 2},
    {"ae_1", 22},
    {"ae_2", 38},
    {"dwcan_1", 54},
    {"dwcan_2", 76},
    {"net_enables_1", 98},
    {"net_enables_2", 100},
    {"lin_1", 102},
    {"misc_io_initial_ddr", 112},
    {"misc_io_initial_latch", 114},
    {"misc_io_report_period", 116},
    {"misc_io_on_report_events", 118},
    {"misc_io_analog_enable", 120},
    {"ain_sample_period", 122},
    {"ain_threshold", 124},
    {"pwr_man_timeout", 126},
    {"pwr_man_enable", 130},
    {"enable_network_on_boot", 132},
    {"iso15765_offset", 134},
    {"iso9141_reserved_1", 136},
    {"kline_1", 138},
    {"idle_wakeup_net_enables_1", 256},
    {"idle_wakeup_net_enables_2", 258},
    {"net_enables_3", 260},
    {"idle_wakeup_net_enables_3", 262},
    {"text_api", 266},
    {"pc_com_mode", 338},
    {"time_sync", 340},
    {"flags", 344},
    {"reporting", 346},
    {"eth", 362},
    {"eth_gptp", 378},
    {"net_enables_4", 414},
};

TEST(Velkite2Settings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<velkite2_settings>(), layout);
    // Byte 264 begins a two-byte gap: idle_wakeup_net_enables_3 ends there and text_api starts at
    // 266.
    EXPECT_EQ(reserved_offsets<velkite2_settings>(), (std::vector<std::size_t>{1, 133, 264}));
    // Its DW CAN 08 channel is the key dwcan_2.
    expect_library_records_on_members<velkite2_settings>("VELKite2Settings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{14}, &events);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_size(), 422u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(Velkite2Settings, EveryLengthReadsTheMembersThatBeginInside) {
    // Byte 133 is reserved, so 133 and 134 both give 19 keys, and the first byte of
    // iso15765_offset at 134 brings the twentieth.
    key_count const rows[] = {{0, 0},    {3, 2},    {133, 19}, {134, 19},
                              {135, 20}, {415, 34}, {422, 34}, {424, 34}};
    check_length_sweep<velkite2_settings>(rows);
}

TEST(Velkite2Settings, RandomBlocksWriteBackBitForBit) {
    // Each length ends one byte into a member: ae_general at 2, iso15765_offset at 134, flags at
    // 344 and net_enables_4 at 414.
    check_random_round_trips<velkite2_settings>({3, 135, 345, 415});
}

TEST(Velkite2Settings, ReadsAndWrites) {
    std::mt19937_64 rng(3);
    bytes block = make_random_block<velkite2_settings>(rng).bytes;
    block[134] = 0xFF;
    block[135] = 0xFF;
    recorder r;
    value const tree = serializer(&r.events).get(block.data(), 422);
    // FF FF is 65535 here, where the velbrontal and velholm blocks read the same bytes as -1.
    EXPECT_EQ(tree.get("iso15765_offset"), value(65535ul));
    EXPECT_EQ(r.take(), std::vector<std::string>{});

    // In the flag word bit 0 is enable_latency_test and bit 1 is disable_usb_check_on_boot, so FC
    // becomes FE. The text flag is the first one written, so its failure leaves the whole block as
    // it was, reporting included. The offset takes 65535 but refuses -1, the reverse of the signed
    // models. pc_com_mode is stored as a plain number, 3 giving 03 00 at 338.
    write_case const cases[] = {
        {"latency test first in the 16-bit word", "A5*344 FC FF A5*76", 422,
         "{flags: {enable_latency_test: false, disable_usb_check_on_boot: true}}", true,
         "A5*344 FE FF A5*76"},
        {"a text flag fails the write",
         "A5*422",
         422,
         "{flags: {enable_latency_test: x}, reporting: {temperature_interval_ms: 1}}",
         false,
         "A5*422",
         {traced({"Writing flags", "Writing enable_latency_test"}, "Expected bool")}},
        {"the unsigned offset and the keyed reserved word", "A5*422", 422,
         "{iso15765_offset: 65535, iso9141_reserved_1: 2}", true, "A5*134 FF FF 02 00 A5*284"},
        {"the unsigned offset refuses -1",
         "A5*422",
         422,
         "{iso15765_offset: -1}",
         false,
         "A5*422",
         {traced({"Writing iso15765_offset"},
                 "Expected unsigned integer from 0 to 65535, got -1")}},
        {"a plain number for the PC mode", "A5*422", 422, "{pc_com_mode: 3}", true,
         "A5*338 03 00 A5*82"},
    };
    check_writes<velkite2_settings>(cases);
}

} // namespace
