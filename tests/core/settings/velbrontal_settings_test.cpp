/*
 * Checks the 1026-byte settings block of the velbrontal serializer, which the factory builds for
 * device type 4. The offset table is matched against the keyed members and the library's records,
 * and then blocks of chosen lengths are read and written back. The later tests set bytes by hand
 * or start from a seeded random block, apply small trees and compare the resulting bytes and
 * traces. They rest on two rules: a member is handled if its first byte lies inside the block, and
 * members are written in offset order until one is refused.
 */
#include "core/settings/velbrontal_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<velbrontal_settings>;

// Offset order does not follow the numbers in the keys: dwcan_8 sits between dwcan_1 and dwcan_2,
// and the net_enables words are spread over the block. They also differ in size, net_enables_1
// having 2 bytes (138 to 140) and net_enables_5 having 8 (702 to 710).
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"ecu_id", 0},
    {"enable_performance_blast_test", 4},
    {"dwcan_1", 6},
    {"dwcan_8", 28},
    {"dwcan_2", 50},
    {"dwcan_3", 72},
    {"dwcan_4", 94},
    {"dwcan_5", 116},
    {"net_enables_1", 138},
    {"net_enables_2", 140},
    {"pwr_man_timeout", 142},
    {"pwr_man_enable", 146},
    {"enable_network_on_boot", 148},
    {"iso15765_offset", 150},
    {"iso9141_reserved_1", 152},
    {"kline_1", 154},
    {"idle_wakeup_net_enables_1", 272},
    {"idle_wakeup_net_enables_2", 274},
    {"net_enables_3", 276},
    {"idle_wakeup_net_enables_3", 278},
    {"text_api", 280},
    {"can_terminations_1", 352},
    {"disk", 360},
    {"time_sync", 374},
    {"flags", 378},
    {"ethernet_1", 380},
    {"ethernet_2", 396},
    {"lin_1", 412},
    {"ae_general", 422},
    {"ae_1", 442},
    {"ae_2", 458},
    {"serdes_cam_1", 474},
    {"serdes_poc", 506},
    {"logger", 516},
    {"serdes_cam_2", 520},
    {"serdes_cam_3", 552},
    {"serdes_cam_4", 584},
    {"reporting", 616},
    {"net_enables_4", 632},
    {"serdes_gen", 634},
    {"eth_gptp", 666},
    {"net_enables_5", 702},
    {"sfp_t1s_1", 710},
    {"sfp_t1s_ext_1", 722},
    {"sfp_t1s_2", 738},
    {"sfp_t1s_ext_2", 750},
    {"cmp_global", 766},
    {"cmp_stream_data", 770},
    {"sfp_t1l_1", 1010},
    {"sfp_t1l_2", 1018},
};

TEST(VelbrontalSettings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<velbrontal_settings>(), layout);
    // Bytes 5 and 149 follow one-byte switches and fill them up to an even offset.
    // iso9141_reserved_1 is not listed here, because it has a key in spite of its name.
    EXPECT_EQ(reserved_offsets<velbrontal_settings>(), (std::vector<std::size_t>{5, 149}));
    expect_library_records_on_members<velbrontal_settings>("VELBrontalSettings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{4}, &events);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_size(), 1026u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(VelbrontalSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // Length 5 takes in ecu_id and the switch at 4, so 2 keys; length 7 adds dwcan_1, of which
    // only the first byte is present. At 1010 the streams have just ended, and the T1L ports at
    // 1010 and 1018 bring the count from 48 to 50.
    key_count const rows[] = {{0, 0},     {5, 2},     {7, 3},    {1010, 48},
                              {1011, 49}, {1026, 50}, {1028, 50}};
    check_length_sweep<velbrontal_settings>(rows);
}

TEST(VelbrontalSettings, RandomBlocksWriteBackBitForBit) {
    // Inside the first CAN channel, the flag word, the logger word, a camera
    // and the first T1L port.
    check_random_round_trips<velbrontal_settings>({7, 379, 517, 530, 1011});
}

TEST(VelbrontalSettings, ReadsAndWrites) {
    recorder r;
    serializer ser(&r.events);
    bytes block(1026, 0);
    block[146] = 0x00; // pwr_man_enable 256: the whole word is the code
    block[147] = 0x01;
    block[150] = 0xFF;
    block[151] = 0xFF;
    // Eight FF bytes read as the largest unsigned 64-bit number, so this word must not pass
    // through a signed type, where it would turn into -1.
    std::fill(block.begin() + 352, block.begin() + 360, 0xFF);
    block[378] = 0xFF;
    block[379] = 0xFF;
    value const tree = ser.get(block.data(), 1026);
    EXPECT_EQ(tree.get("pwr_man_enable"), value("N/A"));
    EXPECT_EQ(tree.get("iso15765_offset"), value(-1l));
    EXPECT_EQ(tree.get("can_terminations_1"), value(18446744073709551615ul));
    // All 16 bits are set, yet only the two named flags appear in the tree; the other bits have no
    // key.
    EXPECT_EQ(tree.get("flags"),
              yaml("{enable_latency_test: true, disable_usb_check_on_boot: true}"));
    auto const texts = r.take();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        traced({"Reading pwr_man_enable"}, "Invalid option: 256")),
              texts.end());
    // N/A keeps the unnamed code; both flags false leave bits 2 to 15.
    EXPECT_TRUE(ser.set(yaml("{pwr_man_enable: N/A, flags: {enable_latency_test: false, "
                             "disable_usb_check_on_boot: false}}"),
                        block.data(), 1026));
    EXPECT_EQ(block[146], 0x00);
    EXPECT_EQ(block[147], 0x01);
    EXPECT_EQ(block[378], 0xFC);
    EXPECT_EQ(block[379], 0xFF);
    // A flag missing from the tree keeps its bit: enable_latency_test stays 0 from the write
    // before, and only bit 1 is set, so FC becomes FE.
    EXPECT_TRUE(ser.set(yaml("{flags: {disable_usb_check_on_boot: true}}"), block.data(), 1026));
    EXPECT_EQ(block[378], 0xFE);

    std::mt19937_64 rng(4);
    random_block const a = make_random_block<velbrontal_settings>(rng);
    // A refused row lists no changed bytes, so members after the failing one must stay as they
    // were: lin_1 after flags, serdes_cam_3 after serdes_cam_2, the T1L ports after the streams.
    // 65535 would fit in two bytes but is refused for the signed offset, since FF FF reads back as
    // -1. The double 2.7 loses its fraction and is stored as 02 00.
    change_case const rows[] = {
        {"-1 stores FF FF", "{iso15765_offset: -1}", true, {{150, "FF FF"}}, ""},
        {"a double is cut toward zero", "{iso15765_offset: 2.7}", true, {{150, "02 00"}}, ""},
        {"the signed offset refuses 65535, not cut",
         "{iso15765_offset: 65535}",
         false,
         {},
         traced({"Writing iso15765_offset"},
                "Expected signed integer from -32768 to 32767, got 65535")},
        {"and 70000",
         "{iso15765_offset: 70000}",
         false,
         {},
         traced({"Writing iso15765_offset"},
                "Expected signed integer from -32768 to 32767, got 70000")},
        {"a power mode by name", "{pwr_man_enable: Instant Wakeup}", true, {{146, "02 00"}}, ""},
        {"a power mode without a name",
         "{pwr_man_enable: Sleep}",
         false,
         {},
         traced({"Writing pwr_man_enable"}, "Invalid option: Sleep")},
        {"a text flag fails the write",
         "{flags: {enable_latency_test: x, disable_usb_check_on_boot: true}, lin_1: {spbrg: 1}}",
         false,
         {},
         traced({"Writing flags", "Writing enable_latency_test"}, "Expected bool")},
        {"a camera flag's path names the camera",
         "{serdes_cam_2: {flags: {tx_port_1: !str on}}, serdes_cam_3: {bit_pos: 1}}",
         false,
         {},
         traced({"Writing serdes_cam_2", "Writing flags", "Writing tx_port_1"}, "Expected bool")},
        {"nine streams are refused before the T1L ports",
         "{cmp_stream_data: [{}, {}, {}, {}, {}, {}, {}, {}, {}], sfp_t1l_1: {tx_mode: 1}}",
         false,
         {},
         traced({"Writing cmp_stream_data"}, "Expected array of 10 elements")},
        {"and eleven",
         "{cmp_stream_data: [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]}",
         false,
         {},
         traced({"Writing cmp_stream_data"}, "Expected array of 10 elements")},
        {"a text ECU id changes nothing",
         "{ecu_id: x, enable_performance_blast_test: true}",
         false,
         {},
         traced({"Writing ecu_id"}, "Expected unsigned integer")},
        {"a T1L mode beyond a byte stops the write",
         "{sfp_t1l_1: {tx_mode: 300}, sfp_t1l_2: {tx_mode: 1}}",
         false,
         {},
         traced({"Writing sfp_t1l_1", "Writing tx_mode"},
                "Expected unsigned integer from 0 to 255, got 300")},
        {"the T1L ports", "{sfp_t1l_1: {tx_mode: 7}, sfp_t1l_2: {}}", true, {{1010, "07"}}, ""},
    };
    check_changes<velbrontal_settings>(a.bytes, rows);
}

TEST(VelbrontalSettings, AWriteStopsAtTheBlocksEnd) {
    // At 378 nothing from flags on is written; at 379 flags is, in its first
    // byte, and nothing after it.
    std::mt19937_64 rng(5);
    random_block const a = make_random_block<velbrontal_settings>(rng);
    event_manager quiet;
    serializer ser(&quiet);
    // The tree asks for the opposite of the bit already stored, so the write shows whatever the
    // random block holds there.
    bool const latency = (a.bytes[378] & 1) != 0;
    // 16909060 is 0x01020304, whose bytes are all different, so the expected 04 03 02 01 also
    // proves the little-endian order. ethernet_1 at 380 and sfp_t1l_2 at 1018 lie beyond both
    // lengths.
    value const tree = yaml(std::string("{ecu_id: 16909060, flags: {enable_latency_test: ") +
                            (latency ? "false" : "true") +
                            "}, ethernet_1: {ip: 1.2.3.4}, sfp_t1l_2: {tx_mode: 9}}");
    for (unsigned const len : {378u, 379u}) {
        SCOPED_TRACE(len);
        auto block = exact_copy(a.bytes, len);
        // Running out of block is not an error: the write returns true although most of the tree
        // finds no room.
        EXPECT_TRUE(ser.set(tree, block.get(), len));
        bytes expected(a.bytes.begin(), a.bytes.begin() + len);
        expected[0] = 4;
        expected[1] = 3;
        expected[2] = 2;
        expected[3] = 1;
        // Length 379 holds just the low byte of the two-byte flag word. That is enough for bit 0,
        // which is flipped, while its other seven bits keep their random values.
        if (len == 379)
            expected[378] ^= 1;
        EXPECT_EQ(bytes_of(block, len), expected);
    }
}

} // namespace
