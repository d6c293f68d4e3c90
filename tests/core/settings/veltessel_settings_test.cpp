/*
 * Checks a settings record of 776 bytes from four sides: where its members lie, how many keys a
 * shorter or longer block yields, whether random blocks survive a read and a write, and how single
 * values are read and changed. The last test first pokes chosen bytes into a zeroed block to see
 * how odd values read. It then runs a table of YAML changes over a random block, comparing the
 * result, the changed bytes and the event.
 */
#include "core/settings/veltessel_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<veltessel_settings>;

// Offsets are in bytes. The enable words are spread among the channels instead of lying together,
// so a member added or resized in between shifts every later offset here, and the byte numbers
// that the tests below poke and expect.
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"enable_performance_blast_test", 0},
    {"ae_general", 2},
    {"ae_1", 22},
    {"ae_2", 38},
    {"ae_3", 54},
    {"ae_4", 70},
    {"ae_5", 86},
    {"ae_6", 102},
    {"ae_7", 118},
    {"ae_8", 134},
    {"ae_9", 150},
    {"ae_10", 166},
    {"ae_11", 182},
    {"ae_12", 198},
    {"dwcan_1", 214},
    {"dwcan_8", 236},
    {"dwcan_2", 258},
    {"dwcan_3", 280},
    {"dwcan_4", 302},
    {"dwcan_5", 324},
    {"dwcan_6", 346},
    {"dwcan_7", 368},
    {"swcan_1", 390},
    {"net_enables_1", 404},
    {"swcan_2", 406},
    {"net_enables_2", 420},
    {"lin_1", 422},
    {"misc_io_initial_ddr", 432},
    {"misc_io_initial_latch", 434},
    {"misc_io_report_period", 436},
    {"misc_io_on_report_events", 438},
    {"misc_io_analog_enable", 440},
    {"ain_sample_period", 442},
    {"ain_threshold", 444},
    {"pwr_man_timeout", 446},
    {"pwr_man_enable", 450},
    {"enable_network_on_boot", 452},
    {"iso15765_offset", 454},
    {"iso_9141_reserved_1", 456},
    {"kline_1", 458},
    {"idle_wakeup_net_enables_1", 576},
    {"idle_wakeup_net_enables_2", 578},
    {"net_enables_3", 580},
    {"idle_wakeup_net_enables_3", 582},
    {"can_switch_mode", 584},
    {"text_api", 586},
    {"time_sync", 658},
    {"enable_latency_test", 662},
    {"reporting", 664},
    {"disk", 680},
    {"logger", 694},
    {"ethernet_1", 698},
    {"ethernet_2", 714},
    {"net_enables_4", 730},
    {"eth_gptp", 732},
    {"net_enables_5", 768},
};

TEST(VeltesselSettings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<veltessel_settings>(), layout);
    // The reserved bytes follow the one-byte switches at 0, 452 and 662, so the next members begin
    // at even offsets.
    EXPECT_EQ(reserved_offsets<veltessel_settings>(), (std::vector<std::size_t>{1, 453, 663}));
    expect_library_records_on_members<veltessel_settings>("VELTesselSettings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{12}, &events);
    ASSERT_TRUE(made);
    // The last member, net_enables_5, begins at 768 and takes 8 bytes.
    EXPECT_EQ(made->get_size(), 776u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(VeltesselSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // Block length and number of keys. At 769 bytes just one of the eight bytes of net_enables_5
    // is there, yet its key is already read, so the count goes from 55 to 56.
    key_count const rows[] = {{0, 0}, {2, 1}, {3, 2}, {768, 55}, {769, 56}, {776, 56}, {778, 56}};
    check_length_sweep<veltessel_settings>(rows);
}

TEST(VeltesselSettings, RandomBlocksWriteBackBitForBit) {
    // Inside the general AE settings, a port's flag word, the logger word
    // and the last enable word.
    check_random_round_trips<veltessel_settings>({3, 37, 695, 769});
}

TEST(VeltesselSettings, ReadsAndWrites) {
    recorder r;
    serializer ser(&r.events);
    bytes block(776, 0);
    // Both bytes of the offset are set, which tells the signs apart: this record must read 65535,
    // where a signed field would give -1.
    block[454] = 0xFF;
    block[455] = 0xFF;
    // Code 1 of can_switch_mode has no name, so it should read as N/A and raise an event.
    block[584] = 1;
    // A switch byte other than 0 and 1 still reads as true.
    block[662] = 2;
    value const tree = ser.get(block.data(), 776);
    EXPECT_EQ(tree.get("iso15765_offset"), value(65535ul));
    EXPECT_EQ(tree.get("can_switch_mode"), value("N/A"));
    EXPECT_EQ(tree.get("enable_latency_test"), value(true));
    auto const texts = r.take();
    // The zeroed block may raise other events as well, so the test looks for this one text and
    // does not compare the whole list.
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        traced({"Reading can_switch_mode"}, "Invalid option: 1")),
              texts.end());
    // N/A is accepted on a write and means that the stored code stays, here the nameless 1.
    EXPECT_TRUE(ser.set(yaml("{can_switch_mode: N/A}"), block.data(), 776));
    EXPECT_EQ(block[584], 1);

    std::mt19937_64 rng(8);
    random_block const a = make_random_block<veltessel_settings>(rng);
    // A failed write is not rolled back: with net_enables_2 as text, the 5 already stored at 404
    // stays and lin_1 behind it is not reached. The switch mode takes names and no numbers: SW CAN
    // stores code 2 as 02 00, while the number 2 is refused. Cut to 16 bits, 65536 would become 0
    // and -1 would become 65535, so both must be refused with their own value in the event.
    change_case const rows[] = {
        {"selectable pair by name", "{can_switch_mode: SW CAN}", true, {{584, "02 00"}}, ""},
        {"a number is no selectable pair",
         "{can_switch_mode: 2}",
         false,
         {},
         traced({"Writing can_switch_mode"}, "Invalid option: 2")},
        {"the unsigned offset refuses 65536, not cut",
         "{iso15765_offset: 65536}",
         false,
         {},
         traced({"Writing iso15765_offset"},
                "Expected unsigned integer from 0 to 65535, got 65536")},
        {"a negative offset",
         "{iso15765_offset: -1}",
         false,
         {},
         traced({"Writing iso15765_offset"}, "Expected unsigned integer from 0 to 65535, got -1")},
        {"a text enable word stops before the LIN channel",
         "{net_enables_1: 5, net_enables_2: x, lin_1: {spbrg: 1}}",
         false,
         {{404, "05 00"}},
         traced({"Writing net_enables_2"}, "Expected unsigned integer")},
        {"a text logger timeout fails the write",
         "{logger: {extraction_timeout: x, disable_extraction_timeout: true}, net_enables_5: 1}",
         false,
         {},
         traced({"Writing logger", "Writing extraction_timeout"}, "Expected unsigned integer")},
        {"a text reporting flag fails the write",
         "{reporting: {flags: {temp_enable: x}}, net_enables_5: 1}",
         false,
         {},
         traced({"Writing reporting", "Writing flags", "Writing temp_enable"}, "Expected bool")},
        {"a tap flag's path names the general settings",
         "{ae_general: {t_flags: {tap_3: x}}}",
         false,
         {},
         traced({"Writing ae_general", "Writing t_flags", "Writing tap_3"}, "Expected bool")},
    };
    check_changes<veltessel_settings>(a.bytes, rows);
    r.expect_clean();
}

} // namespace
