/*
 * Compares one device's settings record with written-down facts about its memory. The table of
 * keys and byte offsets is matched against the offsets derived from the record type, and shared
 * helpers then read blocks of many lengths and write random blocks back. The last test applies
 * small YAML changes and compares the return value, the events and the bytes. Its serializer
 * reports to a recorder, and its writes change the caller's block in place.
 */
#include "core/settings/veltessel2_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<veltessel2_settings>;

// Byte offsets from the start of the block, in rising order. The test compares whole vectors, so a
// renamed key, a moved member and a changed order each fail. Order follows memory and not the
// numbers in the names: dwcan_8 at 28 stands between dwcan_1 at 6 and dwcan_2 at 50.
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"ecu_id", 0},
    {"enable_performance_blast_test", 4},
    {"dwcan_1", 6},
    {"dwcan_8", 28},
    {"dwcan_2", 50},
    {"dwcan_3", 72},
    {"dwcan_4", 94},
    {"dwcan_5", 116},
    {"dwcan_6", 138},
    {"dwcan_7", 160},
    {"net_enables_1", 182},
    {"net_enables_2", 184},
    {"pwr_man_timeout", 186},
    {"pwr_man_enable", 190},
    {"enable_network_on_boot", 192},
    {"iso15765_offset", 194},
    {"iso9141_reserved_1", 196},
    {"kline_1", 198},
    {"idle_wakeup_net_enables_1", 316},
    {"idle_wakeup_net_enables_2", 318},
    {"net_enables_3", 320},
    {"idle_wakeup_net_enables_3", 322},
    {"text_api", 324},
    {"can_terminations_1", 396},
    {"time_sync", 404},
    {"flags", 408},
    {"lin_1", 410},
    {"ae_general", 420},
    {"ae_1", 440},
    {"ae_2", 456},
    {"ae_3", 472},
    {"ae_4", 488},
    {"ae_5", 504},
    {"ae_6", 520},
    {"ae_7", 536},
    {"ae_8", 552},
    {"ae_9", 568},
    {"ae_10", 584},
    {"ae_11", 600},
    {"ae_12", 616},
    {"ae_13", 632},
    {"ae_14", 648},
    {"ae_15", 664},
    {"ae_16", 680},
    {"ethernet_10g_3", 696},
    {"ethernet_10g_1", 720},
    {"ethernet_10g_2", 744},
    {"net_enables_4", 768},
    {"reporting", 770},
    {"eth_gptp", 786},
    {"net_enables_5", 822},
    {"lin_2", 830},
    {"iso9141_reserved_2", 840},
    {"kline_2", 842},
    {"cmp_global", 960},
    {"cmp_stream_data", 964},
    {"frame_packer_stream_settings_10g_1", 1204},
};

TEST(Veltessel2Settings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<veltessel2_settings>(), layout);
    // Reserved bytes have no key and so are missing from the table. Each of the two follows a
    // one-byte switch, at 4 and at 192, and brings the next member to an even offset.
    EXPECT_EQ(reserved_offsets<veltessel2_settings>(), (std::vector<std::size_t>{5, 193}));
    // The library's class ends where cmp_global begins, at 960 bytes; its
    // PHY-enable words lie at 182, 184, 320, 768 and 822.
    expect_library_records_on_members<veltessel2_settings>("VELTessel2Settings", 960);

    event_manager events;
    auto made = isettings_serializer::create(device_type{13}, &events);
    ASSERT_TRUE(made);
    // The last member begins at 1204 and takes the remaining 6 bytes.
    EXPECT_EQ(made->get_size(), 1210u);
    // typeid gives the dynamic type through a reference to the polymorphic base; applied to the
    // pointer it would name just the pointer's type.
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(Veltessel2Settings, EveryLengthReadsTheMembersThatBeginInside) {
    // Each pair is a block length and the number of keys read from it. A member counts once its
    // first byte is inside: 1204 bytes stop right before the last one and give 56 keys, 1205 bytes
    // give 57. A block longer than the record adds none.
    key_count const rows[] = {{0, 0},     {5, 2},     {408, 25},  {960, 54},
                              {1204, 56}, {1205, 57}, {1210, 57}, {1212, 57}};
    check_length_sweep<veltessel2_settings>(rows);
}

TEST(Veltessel2Settings, RandomBlocksWriteBackBitForBit) {
    // The library's length, and inside the flag word, a 10G port and the
    // frame-packer stream.
    check_random_round_trips<veltessel2_settings>({960, 409, 700, 1205});
}

TEST(Veltessel2Settings, ReadsAndWrites) {
    std::mt19937_64 rng(2);
    random_block const a = make_random_block<veltessel2_settings>(rng);
    recorder r;
    serializer ser(&r.events);
    // A row holds a name, the YAML, the expected result, the bytes that change and the event. Cut
    // to 16 bits, 70000 would be stored as 4464, so the row demands a refusal. In the second row
    // the valid lin_1 after the bad flag must stay unwritten too.
    change_case const rows[] = {
        {"the signed offset refuses 70000, not cut",
         "{iso15765_offset: 70000}",
         false,
         {},
         traced({"Writing iso15765_offset"},
                "Expected signed integer from -32768 to 32767, got 70000")},
        {"a text frame-packer flag fails the write",
         "{flags: {frame_packer_enabled: x, frame_packer_stream_enabled: true}, lin_1: {spbrg: 1}}",
         false,
         {},
         traced({"Writing flags", "Writing frame_packer_enabled"}, "Expected bool")},
        {"a 10G flag's path names the port",
         "{ethernet_10g_1: {flags: {macsec_enabled: x}}}",
         false,
         {},
         traced({"Writing ethernet_10g_1", "Writing flags", "Writing macsec_enabled"},
                "Expected bool")},
        {"nine streams are refused",
         "{cmp_stream_data: [{}, {}, {}, {}, {}, {}, {}, {}, {}]}",
         false,
         {},
         traced({"Writing cmp_stream_data"}, "Expected array of 10 elements")},
    };
    check_changes<veltessel2_settings>(a.bytes, rows);
    r.expect_clean();

    // Bits 3 to 15 of the flag word survive a write of every flag.
    bytes block(1210, 0);
    // The flag word is at 408, low byte first. 0xF8 sets bits 3 to 7 and leaves the three named
    // flags clear.
    block[408] = 0xF8;
    block[409] = 0xFF;
    EXPECT_TRUE(ser.set(yaml("{flags: {enable_latency_test: true, frame_packer_enabled: true, "
                             "frame_packer_stream_enabled: false}}"),
                        block.data(), 1210));
    // The two flags given as true set the two lowest bits: 0xF8 + 0x03 = 0xFB.
    EXPECT_EQ(block[408], 0xFB);
    EXPECT_EQ(block[409], 0xFF);

    // A block of the library's length holds nothing from cmp_global on.
    auto short_block = exact_copy(a.bytes, 960);
    EXPECT_TRUE(
        ser.set(yaml("{cmp_global: {cmp_enabled: true}, frame_packer_stream_settings_10g_1: "
                     "{stream_dest_mac: '01:02:03:04:05:06'}, ecu_id: 7}"),
                short_block.get(), 960));
    // Members that begin at 960 or later are passed over without failing the write, so ecu_id is
    // the one change: 7 as four bytes, low byte first.
    bytes expected(a.bytes.begin(), a.bytes.begin() + 960);
    expected[0] = 7;
    expected[1] = expected[2] = expected[3] = 0;
    EXPECT_EQ(bytes_of(short_block, 960), expected);
}

} // namespace
