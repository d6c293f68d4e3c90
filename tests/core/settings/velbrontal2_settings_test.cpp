/*
 * Checks the settings block that the velbrontal2 serializer reads into a value tree and writes
 * back from one. A table of expected offsets is compared with the keyed members and some of the
 * same numbers with the library's layout records, and the factory is asked for the serializer of
 * device type 5. Other tests cut the block at chosen lengths and send random blocks through a read
 * and a write. The last test checks values, error traces and the bytes left by full, refused and
 * cut-off writes. Members are written in offset order, so a refusal leaves the later ones as they
 * were.
 */
#include "core/settings/velbrontal2_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<velbrontal2_settings>;

// The whole vector is compared, so the order of the entries counts as well as the numbers. The
// distance to the next entry is the room a member has: kline_1 runs from 98 to 216, which is 118
// bytes, and lin_1 from 1456 to 1466, which is 10.
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"ecu_id", 0},
    {"enable_performance_blast_test", 4},
    {"flags", 6},
    {"enable_network_on_boot", 8},
    {"dwcan_1", 10},
    {"dwcan_2", 32},
    {"dwcan_3", 54},
    {"dwcan_4", 76},
    {"kline_1", 98},
    {"kline_2", 216},
    {"kline_3", 334},
    {"kline_4", 452},
    {"kline_5", 570},
    {"kline_6", 688},
    {"kline_7", 806},
    {"kline_8", 924},
    {"kline_9", 1042},
    {"kline_10", 1160},
    {"net_enables_1", 1278},
    {"net_enables_2", 1286},
    {"can_terminations_1", 1294},
    {"time_sync", 1302},
    {"reporting", 1306},
    {"iso15765_offset", 1322},
    {"pwr_man_timeout", 1324},
    {"pwr_man_enable", 1328},
    {"eth_gptp", 1330},
    {"text_api", 1366},
    {"disk", 1438},
    {"logger", 1452},
    {"lin_1", 1456},
    {"lin_2", 1466},
    {"lin_3", 1476},
    {"lin_4", 1486},
    {"lin_5", 1496},
    {"lin_6", 1506},
    {"lin_7", 1516},
    {"lin_8", 1526},
    {"lin_9", 1536},
    {"lin_10", 1546},
    {"ethernet_1", 1556},
    {"ethernet_2", 1572},
    {"ae_general", 1588},
    {"eth_t1_1", 1608},
    {"ae_1", 1624},
    {"eth_t1_2", 1640},
    {"ae_2", 1656},
    {"eth_t1s_1", 1672},
    {"t1s_1", 1688},
    {"t1s_ext_1", 1700},
    {"eth_t1s_2", 1716},
    {"t1s_2", 1732},
    {"t1s_ext_2", 1744},
    {"eth_t1s_3", 1760},
    {"t1s_3", 1776},
    {"t1s_ext_3", 1788},
    {"eth_t1s_4", 1804},
    {"t1s_4", 1820},
    {"t1s_ext_4", 1832},
    {"eth_t1s_5", 1848},
    {"t1s_5", 1864},
    {"t1s_ext_5", 1876},
    {"eth_t1s_6", 1892},
    {"t1s_6", 1908},
    {"t1s_ext_6", 1920},
    {"eth_t1s_7", 1936},
    {"t1s_7", 1952},
    {"t1s_ext_7", 1964},
    {"eth_t1s_8", 1980},
    {"t1s_8", 1996},
    {"t1s_ext_8", 2008},
    {"sfp_t1s_1", 2024},
    {"sfp_t1s_ext_1", 2036},
    {"sfp_t1s_2", 2052},
    {"sfp_t1s_ext_2", 2064},
    {"lin_11", 2080},
    {"lin_12", 2090},
    {"lin_13", 2100},
    {"lin_14", 2110},
    {"lin_15", 2120},
    {"lin_16", 2130},
    {"sfp_t1l_1", 2140},
    {"sfp_t1l_2", 2148},
    {"cmp_global", 2156},
    {"cmp_stream_data", 2160},
};

TEST(Velbrontal2Settings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<velbrontal2_settings>(), layout);
    EXPECT_EQ(reserved_offsets<velbrontal2_settings>(), (std::vector<std::size_t>{5, 9}));
    // The library's class ends where cmp_global begins, at 2156 bytes: its
    // T1S records from 1688 and multi-ID records from 1700 in steps of 44,
    // PHY-enable words at 1278 and 1286, termination word at 1294.
    expect_library_records_on_members<velbrontal2_settings>("VELBrontal2Settings", 2156);
    auto const* lib = qorzen::SettingsLayout::Find("VELBrontal2Settings");
    ASSERT_NE(lib, nullptr);
    // The loop indexes eight ports, so a shorter list must end the test here, while a longer one
    // is accepted. The last pass, i = 7, expects 1996 and 2008, the offsets of t1s_8 and t1s_ext_8
    // in the table.
    ASSERT_GE(lib->t1sPorts.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(lib->t1sPorts[i].record, 1688 + 44 * i);
        EXPECT_EQ(lib->t1sPorts[i].multiId, 1700 + 44 * i);
    }
    ASSERT_EQ(lib->phyEnable.size(), 2u);
    EXPECT_EQ(lib->phyEnable[0].offset, 1278u);
    EXPECT_EQ(lib->phyEnable[1].offset, 1286u);
    EXPECT_EQ(lib->terminationWord, 1294u);

    // Declared before the serializer that receives its address, so it is destroyed after it.
    event_manager events;
    auto made = isettings_serializer::create(device_type{5}, &events);
    ASSERT_TRUE(made);
    // The ten streams start at 2160 and take 24 bytes each, which brings the block to 2400.
    EXPECT_EQ(made->get_size(), 2400u);
    isettings_serializer const& ser = *made;
    // typeid of a reference to a polymorphic class gives the dynamic type, so this pins down the
    // concrete class behind the interface.
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(Velbrontal2Settings, EveryLengthReadsTheMembersThatBeginInside) {
    // Each row pairs a block length with the number of keys read. A member counts once its first
    // byte is inside: 2156 ends just before cmp_global and gives 83, one byte more gives 84.
    // Length beyond the 2400 bytes adds no key.
    key_count const rows[] = {{0, 0},     {7, 3},     {2156, 83}, {2157, 84},
                              {2160, 84}, {2400, 85}, {2402, 85}};
    check_length_sweep<velbrontal2_settings>(rows);
}

TEST(Velbrontal2Settings, RandomBlocksWriteBackBitForBit) {
    // The library's length, and inside the flag word, a K-Line channel, the
    // logger word, a T1S port and the streams.
    check_random_round_trips<velbrontal2_settings>({2156, 7, 400, 1453, 1690, 2170});
}

TEST(Velbrontal2Settings, ReadsAndWrites) {
    recorder r;
    serializer ser(&r.events);
    bytes block(2400, 0);
    block[6] = 0xFE;
    block[7] = 0xFF;
    block[1328] = 0x00; // pwr_man_enable 256: the whole word is the code
    block[1329] = 0x01;
    value const tree = ser.get(block.data(), 2400);
    EXPECT_EQ(tree.get("pwr_man_enable"), value("N/A"));
    EXPECT_EQ(tree.get_object().size(), 85u);
    auto const texts = r.take();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        traced({"Reading pwr_man_enable"}, "Invalid option: 256")),
              texts.end());
    // N/A leaves the stored code alone, which is how a code without a name survives a read and a
    // write. The flag is bit 0 of the word, so FE becomes FF and the other bits stay.
    EXPECT_TRUE(ser.set(yaml("{flags: {enable_latency_test: true}, pwr_man_enable: N/A}"),
                        block.data(), 2400));
    EXPECT_EQ(block[6], 0xFF);
    EXPECT_EQ(block[7], 0xFF);
    EXPECT_EQ(block[1328], 0x00);
    EXPECT_EQ(block[1329], 0x01);

    std::mt19937_64 rng(6);
    random_block const a = make_random_block<velbrontal2_settings>(rng);
    // kline_1's tree written into kline_2 to kline_4, then net_enables_1;
    // the same with a text in kline_3.
    value const kline = ser.get(bytes(a.bytes).data(), 2400).get("kline_1");
    value good = yaml("{ecu_id: 5, net_enables_1: 5}");
    for (char const* key : {"kline_2", "kline_3", "kline_4"})
        good.get_object().emplace(key, kline);
    // A separate copy: the text put into its kline_3 must not reach good, which still has to be
    // written in full.
    value bad = good;
    bad.get("kline_3").get("spbrg") = value("x");
    auto written = exact_copy(a.bytes, 2400);
    EXPECT_TRUE(ser.set(good, written.get(), 2400));
    // Empty for the N/A write, the read of the random block and this write together, as nothing
    // was taken in between.
    EXPECT_EQ(r.take(), std::vector<std::string>{});
    auto stopped = exact_copy(a.bytes, 2400);
    EXPECT_FALSE(ser.set(bad, stopped.get(), 2400));
    EXPECT_EQ(r.take(), std::vector<std::string>{traced({"Writing kline_3", "Writing spbrg"},
                                                        "Expected unsigned integer")});
    {
        SCOPED_TRACE("a failing kline_3 leaves kline_4 onwards untouched");
        bytes const all = bytes_of(written, 2400);
        bytes const part = bytes_of(stopped, 2400);
        auto range = [](bytes const& b, std::size_t from, std::size_t to) {
            return bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
        };
        // Bytes 334 to 451, kline_3 itself, are left out of the comparison because fields ahead of
        // spbrg may already have been written.
        EXPECT_EQ(range(part, 0, 334), range(all, 0, 334));
        EXPECT_EQ(range(part, 452, 2400), range(a.bytes, 452, 2400));
        // Without this difference the check above would prove nothing, since a written kline_4
        // would look like an untouched one.
        EXPECT_NE(range(all, 452, 570), range(a.bytes, 452, 570));
        EXPECT_EQ(range(all, 1278, 1286), hex("05 00*7"));
    }

    // A row holds its name, the tree, the expected result, the bytes that change and the expected
    // trace. Refused rows list no changed bytes: the stream count is checked before any element is
    // stored, and enable_network_on_boot at 8 comes after the failing flags at 6.
    change_case const rows[] = {
        {"-1 stores FF FF", "{iso15765_offset: -1}", true, {{1322, "FF FF"}}, ""},
        {"an unsigned 40000 is refused, not cut",
         "{iso15765_offset: 40000}",
         false,
         {},
         traced({"Writing iso15765_offset"},
                "Expected signed integer from -32768 to 32767, got 40000")},
        {"a text flag fails the write",
         "{flags: {disable_usb_check_on_boot: x}, enable_network_on_boot: true}",
         false,
         {},
         traced({"Writing flags", "Writing disable_usb_check_on_boot"}, "Expected bool")},
        {"nine streams are refused",
         "{cmp_stream_data: [{}, {}, {}, {}, {}, {}, {}, {}, {}]}",
         false,
         {},
         traced({"Writing cmp_stream_data"}, "Expected array of 10 elements")},
        {"and eleven",
         "{cmp_stream_data: [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]}",
         false,
         {},
         traced({"Writing cmp_stream_data"}, "Expected array of 10 elements")},
        {"a text ECU id changes nothing, flags included",
         "{ecu_id: x, flags: {enable_latency_test: true}}",
         false,
         {},
         traced({"Writing ecu_id"}, "Expected unsigned integer")},
    };
    check_changes<velbrontal2_settings>(a.bytes, rows);

    // A block of the library's length holds nothing from cmp_global on.
    auto short_block = exact_copy(a.bytes, 2156);
    // Keys whose members begin at or past the end are skipped and the write still succeeds. Only
    // the ECU id changes, 7 being stored as 07 00 00 00.
    EXPECT_TRUE(ser.set(yaml("{cmp_global: {cmp_enabled: true}, cmp_stream_data: [{}, {}, {}, "
                             "{}, {}, {}, {}, {}, {}, {}], ecu_id: 7}"),
                        short_block.get(), 2156));
    bytes expected(a.bytes.begin(), a.bytes.begin() + 2156);
    expected[0] = 7;
    expected[1] = expected[2] = expected[3] = 0;
    EXPECT_EQ(bytes_of(short_block, 2156), expected);
    r.expect_clean();
}

} // namespace
