/*
 * Fixes the byte layout of the CAN settings blocks: dual-wire with 22 bytes, fault-tolerant with
 * 12, single-wire with 14 and the 6-byte timing they contain. Tables pair hex dumps with YAML
 * trees, one set for reading and one for writing, and go through the shared helpers of
 * `layout_cases.h`. Short lengths, codes without a name and rejected values have rows of their
 * own. The last test covers the reported sizes and trees of the wrong shape, which throw instead
 * of returning false.
 */
#include "core/settings/can_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

// Bytes 0 to 3 are the mode, timing mode, rate code and transceiver; 4 to 9 hold the timing, whose
// last two bytes 02 01 are 0x0102 = 258. Byte 10 is `auto_baud` and 11 the flags. Then come the FD
// mode, the FD rate code, the FD timing in 14 to 19, `tdc` in 20 and a reserved byte. Flags 0x25
// are 5 in the low four bits plus bit 5, retransmission disabled.
constexpr char const* golden = "00 01 08 00 0F 04 02 01 02 01 00 25 04 0D 07 02 01 01 01 00 05 00";
// The rates carry `!str` because they are read as names, not numbers.
constexpr char const* golden_tree = R"(
mode: Normal
timing_mode: TQ Timing
baud_rate: !str 500000
transceiver_mode: 0
tq_timing: {segment_1: 15, segment_2: 4, prop: 2, sync: 1, brp_1: 258}
auto_baud: 0
flags: {inner_frame_delay25us: 5, disable_retransmission: true, can_clk: 0}
fd_mode: Enabled BRS and ISO
fd_baud_rate: !str 4000000
fd_tq_timing: {segment_1: 7, segment_2: 2, prop: 1, sync: 1, brp_1: 1}
tdc: 5
)";

TEST(CanSettings, DualWireBlocksReadAndWriteBack) {
    // Flags D0 set the reserved bit 4, which no key shows, and bits 6 and 7, which make `can_clk`
    // 3. A length that ends inside the timing still yields the whole group, with zeros for the
    // missing bytes. The two rates have separate code tables: 10 is unnamed for the FD rate but
    // means 1000000 for `baud_rate`, while 12 is 2000000 for FD and unnamed for the other.
    read_case const cases[] = {
        {"golden channel", golden, 22, golden_tree},
        {"reserved bits and byte keep their content",
         "00 01 08 00 0F 04 02 01 02 01 00 D0 04 0D 07 02 01 01 01 00 05 5A", 22, R"(
mode: Normal
timing_mode: TQ Timing
baud_rate: !str 500000
transceiver_mode: 0
tq_timing: {segment_1: 15, segment_2: 4, prop: 2, sync: 1, brp_1: 258}
auto_baud: 0
flags: {inner_frame_delay25us: 0, disable_retransmission: false, can_clk: 3}
fd_mode: Enabled BRS and ISO
fd_baud_rate: !str 4000000
fd_tq_timing: {segment_1: 7, segment_2: 2, prop: 1, sync: 1, brp_1: 1}
tdc: 5
)"},
        {"eleven bytes stop before the flags", golden, 11, R"(
mode: Normal
timing_mode: TQ Timing
baud_rate: !str 500000
transceiver_mode: 0
tq_timing: {segment_1: 15, segment_2: 4, prop: 2, sync: 1, brp_1: 258}
auto_baud: 0
)"},
        {"a timing cut short reads zeros", golden, 5, R"(
mode: Normal
timing_mode: TQ Timing
baud_rate: !str 500000
transceiver_mode: 0
tq_timing: {segment_1: 15, segment_2: 0, prop: 0, sync: 0, brp_1: 0}
)"},
        {"empty block", golden, 0, "{}"},
        {"unnamed codes",
         "01 02 0C 07 00 00 00 00 00 00 09 00 05 0A 00 00 00 00 00 00 00 00",
         22,
         R"(
mode: N/A
timing_mode: N/A
baud_rate: N/A
transceiver_mode: 7
tq_timing: {segment_1: 0, segment_2: 0, prop: 0, sync: 0, brp_1: 0}
auto_baud: 9
flags: {inner_frame_delay25us: 0, disable_retransmission: false, can_clk: 0}
fd_mode: N/A
fd_baud_rate: N/A
fd_tq_timing: {segment_1: 0, segment_2: 0, prop: 0, sync: 0, brp_1: 0}
tdc: 0
)",
         {traced({"Reading mode"}, "Invalid option: 1"),
          traced({"Reading timing_mode"}, "Invalid option: 2"),
          traced({"Reading baud_rate"}, "Invalid option: 12"),
          traced({"Reading fd_mode"}, "Invalid option: 5"),
          traced({"Reading fd_baud_rate"}, "Invalid option: 10")},
         false},
    };
    check_reads<dwcan_settings>(cases);
}

TEST(CanSettings, FaultTolerantSingleWireAndTimingBlocks) {
    // This block has the layout of the first twelve dual-wire bytes, so the golden channel cut at
    // 12 serves as its input.
    read_case const lsft[] = {
        {"first twelve bytes of a dual-wire channel", golden, 12, R"(
mode: Normal
timing_mode: TQ Timing
baud_rate: !str 500000
transceiver_mode: 0
tq_timing: {segment_1: 15, segment_2: 4, prop: 2, sync: 1, brp_1: 258}
auto_baud: 0
flags: {inner_frame_delay25us: 5, disable_retransmission: true, can_clk: 0}
)"},
        {"flags with the reserved bit set", "03 00 0A 01 01 02 03 04 00 01 02 D0", 12, R"(
mode: Listen Only
timing_mode: Baud Rate
baud_rate: !str 1000000
transceiver_mode: 1
tq_timing: {segment_1: 1, segment_2: 2, prop: 3, sync: 4, brp_1: 256}
auto_baud: 2
flags: {inner_frame_delay25us: 0, disable_retransmission: false, can_clk: 3}
)"},
    };
    check_reads<lsftcan_settings>(lsft);

    // `auto_switch` takes bytes 10 and 11, low byte first, which moves `auto_baud` to byte 12. The
    // code 04 01 is therefore 0x0104 = 260; reading only the low byte would report 4. The
    // transceiver has names here, where the dual-wire block shows a plain number.
    read_case const sw[] = {
        {"single-wire channel", "00 00 0B 03 0F 04 02 01 02 01 03 00 01 77", 14, R"(
mode: Normal
timing_mode: Baud Rate
baud_rate: !str 666667
transceiver_mode: High Voltage
tq_timing: {segment_1: 15, segment_2: 4, prop: 2, sync: 1, brp_1: 258}
auto_switch: Disabled Resistor Enabled
auto_baud: 1
)"},
        {"two-byte auto switch code",
         "00 00 00 05 00 00 00 00 00 00 04 01 00 00",
         14,
         R"(
mode: Normal
timing_mode: Baud Rate
baud_rate: !str 20000
transceiver_mode: N/A
tq_timing: {segment_1: 0, segment_2: 0, prop: 0, sync: 0, brp_1: 0}
auto_switch: N/A
auto_baud: 0
)",
         {traced({"Reading transceiver_mode"}, "Invalid option: 5"),
          traced({"Reading auto_switch"}, "Invalid option: 260")},
         false},
    };
    check_reads<swcan_settings>(sw);

    // The bytes 34 12 are 0x1234 = 4660, which would come out as 13330 with the order reversed.
    read_case const tq[] = {
        {"timing", "0F 04 02 01 34 12", 6,
         "{segment_1: 15, segment_2: 4, prop: 2, sync: 1, brp_1: 4660}"},
    };
    check_reads<can_tq_timing>(tq);
}

TEST(CanSettings, WritesKeepEveryFieldInItsPlace) {
    constexpr char const* zero = "00*22";
    // Only the flag byte is set, so a field written in the wrong place changes either this FF or
    // one of the zeros around it.
    constexpr char const* flags_ff = "00*11 FF 00*10";
    // Writing 2 to bits 6 and 7 of FF leaves BF, and clearing bit 5 leaves DF. A rate may be given
    // as a number or as text, but 500000.0 becomes the text 500000.000000, which matches no name.
    // A rejected member keeps what was written before it: the bytes up to flags 25 stay, and
    // nothing from `fd_mode` on is stored. A short length is no error; the write succeeds and
    // stops there, even inside the timing, where length 6 stores just 0F 04.
    write_case const cases[] = {
        {"one flag field changes only its bits", flags_ff, 22, "{flags: {can_clk: 2}}", true,
         "00*11 BF 00*10"},
        {"retransmission bit", flags_ff, 22, "{flags: {disable_retransmission: false}}", true,
         "00*11 DF 00*10"},
        {"rate given as its number", zero, 22, "{baud_rate: 500000}", true, "00 00 08 00*19"},
        {"rate given as its text", zero, 22, "{baud_rate: !str 666667}", true, "00 00 0B 00*19"},
        {"FD rate", zero, 22, "{fd_baud_rate: 2000000}", true, "00*13 0C 00*8"},
        {"a double is no rate name",
         zero,
         22,
         "{baud_rate: 500000.0}",
         false,
         zero,
         {traced({"Writing baud_rate"}, "Invalid option: 500000.000000")}},
        {"N/A keeps an unnamed code", "01 00*21", 22, "{mode: N/A}", true, "01 00*21"},
        {"flag too wide for its four bits",
         flags_ff,
         22,
         "{flags: {inner_frame_delay25us: 20}}",
         false,
         flags_ff,
         {traced({"Writing flags", "Writing inner_frame_delay25us"},
                 "Expected unsigned integer from 0 to 15, got 20")}},
        {"transceiver number",
         zero,
         22,
         "{transceiver_mode: 256}",
         false,
         zero,
         {traced({"Writing transceiver_mode"},
                 "Expected unsigned integer from 0 to 255, got 256")}},
        {"a rejected member ends the walk",
         zero,
         22,
         R"({mode: Normal, timing_mode: TQ Timing, baud_rate: 500000, transceiver_mode: 0,
             tq_timing: {segment_1: 15, segment_2: 4, prop: 2, sync: 1, brp_1: 258},
             auto_baud: 0, flags: {inner_frame_delay25us: 5, disable_retransmission: true, can_clk: 0},
             fd_mode: Turbo, fd_baud_rate: 4000000, tdc: 5})",
         false,
         "00 01 08 00 0F 04 02 01 02 01 00 25 00*10",
         {traced({"Writing fd_mode"}, "Invalid option: Turbo")}},
        {"nothing from the length on", zero, 11, golden_tree, true,
         "00 01 08 00 0F 04 02 01 02 01 00 00*11"},
        {"timing cut by the length", zero, 6, golden_tree, true, "00 01 08 00 0F 04 00*16"},
        {"nothing at length zero", zero, 0, golden_tree, true, zero},
    };
    check_writes<dwcan_settings>(cases);

    // The old code 03 01 must become 02 00: both bytes are replaced, not just the low one.
    write_case const sw[] = {
        {"two-byte auto switch", "00*10 03 01 00 00", 14, "{auto_switch: With Resistor}", true,
         "00*10 02 00 00 00"},
        {"transceiver by name", "00*14", 14, "{transceiver_mode: High Speed}", true,
         "00 00 00 04 00*10"},
    };
    check_writes<swcan_settings>(sw);
}

TEST(CanSettings, ShapesOfTheTree) {
    recorder r;
    settings_serializer<dwcan_settings> ser(&r.events);
    EXPECT_EQ(ser.get_size(), 22u);
    EXPECT_EQ(settings_serializer<lsftcan_settings>(&r.events).get_size(), 12u);
    EXPECT_EQ(settings_serializer<swcan_settings>(&r.events).get_size(), 14u);
    EXPECT_EQ(settings_serializer<can_tq_timing>(&r.events).get_size(), 6u);
    // The flag packs report 4 by themselves, although they fill a single byte of the channel
    // block.
    EXPECT_EQ(settings_serializer<bit_pack<dwcan_settings::bit_pack>>(&r.events).get_size(), 4u);
    EXPECT_EQ(settings_serializer<bit_pack<lsftcan_settings::bit_pack>>(&r.events).get_size(), 4u);

    bytes block = hex(golden);
    // A number where a group belongs, and a list in place of the whole tree, are errors of shape
    // and so throw.
    EXPECT_THROW(ser.set(yaml("{tq_timing: 3}"), block.data(), 22), std::runtime_error);
    EXPECT_THROW(ser.set(yaml("[1, 2]"), block.data(), 22), std::runtime_error);
    // Neither throw may leave a partly written block behind.
    EXPECT_EQ(block, hex(golden));
    r.expect_clean();
}

} // namespace
