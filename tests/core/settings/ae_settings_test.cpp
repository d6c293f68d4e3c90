/*
 * Pins the byte layout of two settings blocks by converting between hex dumps and YAML trees in
 * both directions. The tables give a block, a length and the tree or bytes expected, and the
 * helpers from `layout_cases.h` run them. The port block has 16 bytes, ending in a 16-bit flag
 * word; the general block has 20, ending in a 32-bit one. Bits and bytes without a name are set to
 * nonzero values in many rows, so that a write which disturbs them is noticed.
 */
#include "core/settings/ae_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

// The tree of an all-zero flag word, shared by the zero port and by the port whose mode has no
// name.
constexpr char const* zero_flags =
    "{mac_spoofing_enabled: false, spoofing_direction: Dest, link_speed: 10Mbps, "
    "phy_mode: IEEE, mac_sec_enabled: false, compliance_mode_enabled: false, "
    "cut_through: false, snf_tap: false, disable_tap: false, tx_receipts: false, "
    "port_dest: 0, tc10_fwd: false}";

TEST(AeSettings, PortReadsAndWritesBack) {
    std::string const zero = std::string("{mode: Auto, preemption_en: false, original_addr: "
                                         "'00:00:00:00:00:00', spoof_addr: '00:00:00:00:00:00', "
                                         "flags: ") +
                             zero_flags + "}";
    // The golden port without its flags, as expected when the length ends at byte 14.
    std::string const no_flags = "{mode: Slave, preemption_en: true, original_addr: "
                                 "'aa:bb:cc:dd:ee:ff', spoof_addr: '00:1a:2b:3c:4d:5e'}";
    // Bits 14 and 15 of the word are unused and marked.
    std::string const golden = "{mode: Slave, preemption_en: true, original_addr: "
                               "'aa:bb:cc:dd:ee:ff', spoof_addr: '00:1a:2b:3c:4d:5e', flags: "
                               "{mac_spoofing_enabled: true, spoofing_direction: Source, "
                               "link_speed: Auto Negotiate, phy_mode: Legacy, "
                               "mac_sec_enabled: false, compliance_mode_enabled: true, "
                               "cut_through: false, snf_tap: true, disable_tap: false, "
                               "tx_receipts: true, port_dest: 2, tc10_fwd: true}}";
    // Code 7 has no name: it reads as N/A and is reported, and the fields after it are still read.
    std::string const unnamed_mode = std::string("{mode: N/A, preemption_en: false, original_addr: "
                                                 "'00:00:00:00:00:00', spoof_addr: "
                                                 "'00:00:00:00:00:00', flags: ") +
                                     zero_flags + "}";
    read_case const reads[] = {
        {"zero port", "00*16", 16, zero.c_str()},
        {"golden port", "02 01 AA BB CC DD EE FF 00 1A 2B 3C 4D 5E 5F F5", 16, golden.c_str()},
        {"fourteen bytes stop before the flags", "02 01 AA BB CC DD EE FF 00 1A 2B 3C 4D 5E 5F F5",
         14, no_flags.c_str()},
        {"a mode without a name",
         "07 00*15",
         16,
         unnamed_mode.c_str(),
         {traced({"Reading mode"}, "Invalid option: 7")},
         false},
    };
    check_reads<ae_settings>(reads);
    // Pairs of a block length and the number of top-level keys expected. At 14 bytes there are the
    // mode, the preemption flag and both addresses; the flags appear from 15 on, with only half of
    // their word present.
    key_count const rows[] = {{0, 0}, {1, 1}, {14, 4}, {15, 5}, {16, 5}};
    check_length_sweep<ae_settings>(rows);

    recorder r;
    EXPECT_EQ(settings_serializer<ae_settings>(&r.events).get_size(), 16u);
    using flags_pack = bit_pack<ae_settings::bit_pack, 2>;
    // The pack reports 12 by itself, although it occupies just the two bytes 14 and 15 of the port
    // block.
    EXPECT_EQ(settings_serializer<flags_pack>(&r.events).get_size(), 12u);
}

TEST(AeSettings, PortWrites) {
    constexpr char const* marked = "00*14 00 C0"; // bits 14 and 15 set
    // Each row changes few fields and compares the whole block, so a neighbour that moved shows
    // up. Auto Negotiate is 3 at bit 2, hence 3 << 2 = 12. `port_dest` 3 and `tc10_fwd` set bits
    // 11 to 13, 0x38 in the high byte, which with the marked 0xC0 makes F8. A `port_dest` of 6
    // would become 2 if cut to two bits, so it must be refused. After the unnamed link speed, the
    // valid `phy_mode` behind it is not written either.
    write_case const writes[] = {
        {"auto negotiation is word 12", marked, 16, "{flags: {link_speed: Auto Negotiate}}", true,
         "00*14 0C C0"},
        {"Source lands on bit 1 without the flag before it", marked, 16,
         "{flags: {spoofing_direction: Source}}", true, "00*14 02 C0"},
        {"N/A keeps an unnamed mode", "07 00*15", 16, "{mode: N/A}", true, "07 00*15"},
        {"upper-case addresses", marked, 16, "{original_addr: 'AA:BB:CC:DD:EE:FF'}", true,
         "00 00 AA BB CC DD EE FF 00*6 00 C0"},
        {"a dashed address is refused",
         marked,
         16,
         "{original_addr: 'aa-bb-cc-dd-ee-ff'}",
         false,
         marked,
         {traced({"Writing original_addr"}, "Invalid MAC address: aa-bb-cc-dd-ee-ff")}},
        {"a short address is refused",
         marked,
         16,
         "{spoof_addr: 'aa:bb:cc:dd:ee'}",
         false,
         marked,
         {traced({"Writing spoof_addr"}, "Invalid MAC address: aa:bb:cc:dd:ee")}},
        {"a speed without a name fails the write",
         marked,
         16,
         "{flags: {link_speed: 5Gbps, phy_mode: Legacy}}",
         false,
         marked,
         {traced({"Writing flags", "Writing link_speed"}, "Invalid option: 5Gbps")}},
        {"a tap destination beyond two bits is refused, not cut",
         marked,
         16,
         "{flags: {port_dest: 6}}",
         false,
         marked,
         {traced({"Writing flags", "Writing port_dest"},
                 "Expected unsigned integer from 0 to 3, got 6")}},
        {"a tap destination in range", marked, 16, "{flags: {port_dest: 3, tc10_fwd: true}}", true,
         "00*14 00 F8"},
    };
    check_writes<ae_settings>(writes);
}

TEST(AeSettings, GeneralSettings) {
    constexpr char const* zero = "{mode: 0, t_flags: {tap_1: false, tap_2: false, tap_3: false, "
                                 "tap_4: false, tap_5: false, tap_6: false, tap_7: false, tap_8: "
                                 "false}, tap_pair_0: 0, tap_pair_1: 0, tap_pair_2: 0, tap_pair_3: "
                                 "0, tap_pair_4: 0, tap_pair_5: 0, flags: {enable_switch: false, "
                                 "enable_ptp: false, report_link_quality: false, "
                                 "enable_tx_receipts: false}}";
    // Reserved bytes 2 and 3 and the unused bits of the flag word are marked.
    constexpr char const* golden_block =
        "01 81 5A A5 01 00 02 00 03 00 04 00 05 00 06 01 0A 00 00 00";
    constexpr char const* golden = "{mode: 1, t_flags: {tap_1: true, tap_2: false, tap_3: false, "
                                   "tap_4: false, tap_5: false, tap_6: false, tap_7: false, "
                                   "tap_8: true}, tap_pair_0: 1, tap_pair_1: 2, tap_pair_2: 3, "
                                   "tap_pair_3: 4, tap_pair_4: 5, tap_pair_5: 262, flags: "
                                   "{enable_switch: false, enable_ptp: true, report_link_quality: "
                                   "false, enable_tx_receipts: true}}";
    // Equal to the zero tree: F0 FF FF FF leaves the four named low bits clear, and the set bits
    // above them must not appear.
    constexpr char const* unused_bits = "{mode: 0, t_flags: {tap_1: false, tap_2: false, tap_3: "
                                        "false, tap_4: false, tap_5: false, tap_6: false, tap_7: "
                                        "false, tap_8: false}, tap_pair_0: 0, tap_pair_1: 0, "
                                        "tap_pair_2: 0, tap_pair_3: 0, tap_pair_4: 0, tap_pair_5: "
                                        "0, flags: {enable_switch: false, enable_ptp: false, "
                                        "report_link_quality: false, enable_tx_receipts: false}}";
    // In the row of five bytes only the low half of `tap_pair_0` is present; it still reads as 1,
    // the missing byte counting as zero.
    read_case const reads[] = {
        {"zero block", "00*20", 20, zero},
        {"taps 0x81, flags 0A 00 00 00", golden_block, 20, golden},
        {"flags F0 FF FF FF name nothing", "00*16 F0 FF FF FF", 20, unused_bits},
        {"five bytes", golden_block, 5,
         "{mode: 1, t_flags: {tap_1: true, tap_2: false, tap_3: false, tap_4: false, tap_5: "
         "false, tap_6: false, tap_7: false, tap_8: true}, tap_pair_0: 1}"},
    };
    check_reads<ae_general_settings>(reads);
    // Bytes 2 and 3 add no key, so the count stays at 2 until `tap_pair_0` begins at byte 4. The
    // flag word begins at byte 16 and counts as soon as 17 bytes are there.
    key_count const rows[] = {{0, 0}, {1, 1}, {2, 2}, {4, 2}, {5, 3}, {17, 9}, {20, 9}};
    check_length_sweep<ae_general_settings>(rows);

    // A mode of 300 would be 44 if cut to a byte; it is refused and the `tap_pair_0` after it is
    // not written. A failed write is not rolled back: in the last row `enable_switch` has already
    // turned F0 into F1 when `enable_ptp` is rejected, and `report_link_quality` is not reached.
    write_case const writes[] = {
        {"tap 2 without tap 1", "01 01 5A A5 00*12 F0 FF FF FF", 20, "{t_flags: {tap_2: true}}",
         true, "01 03 5A A5 00*12 F0 FF FF FF"},
        {"a mode out of range is refused, not cut",
         "00*20",
         20,
         "{mode: 300, tap_pair_0: 1}",
         false,
         "00*20",
         {traced({"Writing mode"}, "Expected unsigned integer from 0 to 255, got 300")}},
        {"a text flag fails the write",
         "00*16 F0 FF FF FF",
         20,
         "{flags: {enable_switch: true, enable_ptp: x, report_link_quality: true}}",
         false,
         "00*16 F1 FF FF FF",
         {traced({"Writing flags", "Writing enable_ptp"}, "Expected bool")}},
    };
    check_writes<ae_general_settings>(writes);
    recorder r;
    EXPECT_EQ(settings_serializer<ae_general_settings>(&r.events).get_size(), 20u);
}

} // namespace
