/*
 * Checks how a 400-byte settings block turns into a tree of named values and back. The layout
 * table fixes where each key sits, and the tests then read blocks cut at various lengths,
 * round-trip random ones and compare exact bytes after a write. Reads turn unknown codes into N/A
 * and report them, while writes go through the members in layout order and stop at the first
 * refused value. The nested switch record is also tested alone, as its per-port arrays carry named
 * codes and their own error paths.
 */
#include "core/settings/velmarl_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<velmarl_settings>;

// The order is that of the block and also that in which a write proceeds. Offsets 1, 79 and 89 are
// missing because they are reserved bytes after one-byte members.
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"enable_performance_blast_test", 0},
    {"dwcan_1", 2},
    {"dwcan_2", 24},
    {"lin_1", 46},
    {"net_enables_1", 56},
    {"net_enables_2", 58},
    {"net_enables_3", 60},
    {"can_terminations_1", 62},
    {"misc_io_analog_enable", 70},
    {"pwr_man_timeout", 72},
    {"pwr_man_enable", 76},
    {"enable_network_on_boot", 78},
    {"iso15765_offset", 80},
    {"iso9141_reserved_1", 82},
    {"iso_tester_pullup_enable", 84},
    {"iso_parity", 86},
    {"iso_enable_tester_resistor", 88},
    {"kline_1", 90},
    {"ethernet", 204},
    {"text_api", 212},
    {"flags", 284},
    {"switch_settings", 288},
    {"ethernet2", 368},
    {"misc_io_on_report_events", 384},
    {"disk", 386},
};

TEST(VelmarlSettings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<velmarl_settings>(), layout);
    EXPECT_EQ(reserved_offsets<velmarl_settings>(), (std::vector<std::size_t>{1, 79, 89}));
    // The four arrays hold 18 one-byte entries each, so they start at multiples of 18 and end at
    // 72. Six address bytes and one enable follow, and reserved byte 79 brings the record to 80
    // bytes, the distance from switch_settings at 288 to ethernet2 at 368.
    EXPECT_EQ(keyed_offsets<velmarl_switch_settings>(),
              (std::vector<std::pair<std::string, std::size_t>>{{"phy_mode", 0},
                                                                {"phy_enable", 18},
                                                                {"phy_speed", 36},
                                                                {"legacy_mode", 54},
                                                                {"spoof_addr", 72},
                                                                {"spoof_enable", 78}}));
    EXPECT_EQ(reserved_offsets<velmarl_switch_settings>(), (std::vector<std::size_t>{79}));
    expect_library_records_on_members<velmarl_settings>("VELMarlSettings");

    // The VEL-Marl and the MarlXL share the one layout.
    for (std::uint32_t type : {23u, 24u}) {
        // Names the device number in a failure message, as both turns run the same checks.
        SCOPED_TRACE(type);
        event_manager events;
        auto made = isettings_serializer::create(device_type{type}, &events);
        // Must be fatal, because made is dereferenced on the next lines.
        ASSERT_TRUE(made);
        EXPECT_EQ(made->get_size(), 400u);
        isettings_serializer const& ser = *made;
        EXPECT_EQ(typeid(ser), typeid(serializer));
    }
    event_manager events;
    EXPECT_EQ(settings_serializer<velmarl_switch_settings>(&events).get_size(), 80u);
    using flags = bit_pack<usb_check_first_flags, 4>;
    // The pack is stored in four bytes, 284 to 287, but get_size gives 2, matching its two named
    // flags. It can't be used here as a byte count.
    EXPECT_EQ(settings_serializer<flags>(&events).get_size(), 2u);
}

TEST(VelmarlSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // Pairs of length and key count. At 80 the twelve members up to enable_network_on_boot are in;
    // one byte more brings in iso15765_offset, even though only half of it is there. Length 288
    // ends exactly before the switch settings.
    key_count const rows[] = {{0, 0}, {1, 1}, {80, 12}, {81, 13}, {288, 21}, {400, 25}, {402, 25}};
    check_length_sweep<velmarl_settings>(rows);
}

TEST(VelmarlSettings, RandomBlocksWriteBackBitForBit) {
    // Inside the K-line settings, the flag word, the switch arrays and the disk.
    check_random_round_trips<velmarl_settings>({100, 286, 330, 395});
}

TEST(VelmarlSettings, SwitchEntriesReadAsTheirNames) {
    // Zero is a named code in each of the coded arrays: Auto for the mode, 100Mbps for the speed
    // and IEEE for the legacy mode. A cleared record therefore reads without any message.
    std::string const zero =
        "{phy_mode: [Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto, "
        "Auto, Auto, Auto, Auto, Auto, Auto], phy_enable: [false, false, false, false, false, "
        "false, false, false, false, false, false, false, false, false, false, false, false, "
        "false], phy_speed: [100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, "
        "100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, "
        "100Mbps, 100Mbps], legacy_mode: [IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, "
        "IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE], spoof_addr: "
        "'00:00:00:00:00:00', spoof_enable: false}";
    // Port 17 of the MarlXL's second switch, beside the VEL-Marl's eight.
    std::string const named =
        "{phy_mode: [Master, Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto, "
        "Auto, Auto, Auto, Auto, Auto, Slave], phy_enable: [true, false, false, false, false, "
        "false, false, false, false, false, false, false, false, false, false, false, false, "
        "true], phy_speed: [1000Mbps, 10000Mbps, Auto, 100Mbps, N/A, 100Mbps, 100Mbps, "
        "100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, 100Mbps, "
        "100Mbps, Auto], legacy_mode: [Legacy, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, "
        "IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, IEEE, Legacy], spoof_addr: "
        "'02:1a:2b:3c:4d:5e', spoof_enable: true}";
    // The speed bytes of the second case are 01 02 03 00 04, twelve zeros and 03, which read as
    // 1000Mbps, 10000Mbps, Auto, 100Mbps, N/A, twelve times 100Mbps and Auto. The unnamed 4 costs
    // only its own entry; the rest of the array and the members after it are still read.
    read_case const cases[] = {
        {"all zero", "00*80", 80, zero.c_str()},
        {"named codes, an unnamed speed at entry 4, byte 79 kept",
         "01 00*16 02  01 00*16 01  01 02 03 00 04 00*12 03  01 00*16 01 "
         "02 1A 2B 3C 4D 5E 01 C3",
         80,
         named.c_str(),
         {traced({"Reading phy_speed", "Reading array index 4"}, "Invalid option: 4")},
         false},
    };
    check_reads<velmarl_switch_settings>(cases);
}

TEST(VelmarlSettings, ReadsTheDeviceOrderAndWholeCodes) {
    recorder r;
    serializer ser(&r.events);
    // A random block fills the bytes not set below. It reports nothing by itself, so the list of
    // messages holds just the two codes planted here.
    std::mt19937_64 rng(5);
    bytes block = make_random_block<velmarl_settings>(rng).bytes;
    block[76] = 3; // no power-management code
    block[77] = 0;
    block[80] = 0xFF; // iso15765_offset -1
    block[81] = 0xFF;
    block[86] = 0; // parity 0x0100, not 0
    block[87] = 1;
    // In this block bit 0 is disable_usb_check_on_boot and bit 1 is enable_latency_test, the
    // reverse of the Lark blocks. The value 02 therefore sets the latency test alone, and the FF
    // in the next byte covers unnamed bits, which don't show in the tree.
    block[284] = 0x02;
    block[285] = 0xFF;
    value const tree = ser.get(block.data(), 400);
    EXPECT_EQ(tree.get("pwr_man_enable"), value("N/A"));
    EXPECT_EQ(tree.get("iso15765_offset"), value(-1l));
    EXPECT_EQ(tree.get("iso_parity"), value("N/A"));
    EXPECT_EQ(tree.get("flags"),
              yaml("{disable_usb_check_on_boot: false, enable_latency_test: true}"));
    EXPECT_EQ(r.take(),
              (std::vector<std::string>{traced({"Reading pwr_man_enable"}, "Invalid option: 3"),
                                        traced({"Reading iso_parity"}, "Invalid option: 256")}));
    // The write starts from the same bytes because N/A means leave the code alone: the 3 and the
    // 256 can only survive if they are already in the buffer. The unnamed flag bits and reserved
    // bytes are kept in the same way.
    bytes again = block;
    EXPECT_TRUE(ser.set(tree, again.data(), 400));
    EXPECT_EQ(again, block);
    r.expect_clean();
}

// Each case gives the block before, its length, the YAML to write, whether the write succeeds, the
// block after and, on failure, the message.
TEST(VelmarlSettings, Writes) {
    // Offsets follow from the fill counts. In the CAN case, 2 + 20 puts tdc at byte 22, inside
    // dwcan_1, and that 07 stays although dwcan_2 is refused; lin_1 and disk come later and are
    // not reached. In the speed case, phy_speed starts at 288 + 36 = 324 and five entries become
    // 03 before entry 5 fails, so a partly written array is left behind and spoof_enable is
    // untouched.
    write_case const cases[] = {
        {"only enable_latency_test: bit 1, bit 0 and bits 2 to 31 kept",
         "A5*284 01 F0 FF FF A5*112", 400, "{flags: {enable_latency_test: true}}", true,
         "A5*284 03 F0 FF FF A5*112"},
        {"both flags off keep the other 30 bits", "A5*284 FF FF FF FF A5*112", 400,
         "{flags: {disable_usb_check_on_boot: false, enable_latency_test: false}}", true,
         "A5*284 FC FF FF FF A5*112"},
        {"a text flag fails the write before the switch settings",
         "A5*284 00 00 00 00 A5*112",
         400,
         "{flags: {disable_usb_check_on_boot: x, enable_latency_test: true}, "
         "switch_settings: {spoof_enable: true}}",
         false,
         "A5*284 00 00 00 00 A5*112",
         {traced({"Writing flags", "Writing disable_usb_check_on_boot"}, "Expected bool")}},
        {"parity and power management as 16-bit codes", "A5*400", 400,
         "{pwr_man_enable: Instant Wakeup, iso_parity: Odd}", true,
         "A5*76 02 00 A5*8 02 00 A5*312"},
        {"N/A leaves a code as it is", "A5*400", 400, "{pwr_man_enable: N/A, iso_parity: N/A}",
         true, "A5*400"},
        {"the signed offset refuses 40000, not cut",
         "A5*400",
         400,
         "{iso15765_offset: 40000, iso9141_reserved_1: 1}",
         false,
         "A5*400",
         {traced({"Writing iso15765_offset"},
                 "Expected signed integer from -32768 to 32767, got 40000")}},
        {"-1 and the key with reserved in its name", "A5*400", 400,
         "{iso15765_offset: -1, iso9141_reserved_1: 4660}", true, "A5*80 FF FF 34 12 A5*316"},
        {"a refused CAN channel leaves the rest of the block",
         "00*400",
         400,
         "{enable_performance_blast_test: true, dwcan_1: {tdc: 7}, dwcan_2: {mode: Fast}, "
         "lin_1: {spbrg: 1}, disk: {disk_enables: 1}}",
         false,
         "01 00 00*20 07 00*377",
         {traced({"Writing dwcan_2", "Writing mode"}, "Invalid option: Fast")}},
        {"a speed given as a number is its text, which names no speed",
         "A5*288 00*80 A5*32",
         400,
         "{switch_settings: {phy_speed: [Auto, Auto, Auto, Auto, Auto, 1, Auto, Auto, Auto, Auto, "
         "Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto], spoof_enable: true}}",
         false,
         "A5*288 00*36 03 03 03 03 03 00*39 A5*32",
         {traced({"Writing switch_settings", "Writing phy_speed", "Writing array index 5"},
                 "Invalid option: 1")}},
        {"a spoofed source address", "A5*400", 400,
         "{switch_settings: {spoof_addr: '02:00:00:00:00:2a', spoof_enable: false}}", true,
         "A5*360 02 00 00 00 00 2A 00 A5*33"},
    };
    // The spoofed address lands at 288 + 72 = 360 and its enable at 366. Byte 367 is reserved and
    // keeps its A5, which is why 33 fill bytes follow instead of 32.
    check_writes<velmarl_settings>(cases);
}

} // namespace
