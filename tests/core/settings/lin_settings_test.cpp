/*
 * Pins how a LIN block of ten bytes turns into a tree and back. Each table row gives hex bytes, a
 * length and a tree, with the events expected when a value is refused, and goes to check_reads or
 * check_writes for lin_settings. The golden block serves both directions. Its pack byte exercises
 * bit masking, and lengths below ten exercise blocks that end early.
 */
#include "core/settings/lin_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

// Numbers are little-endian: 00 4B 00 00 is 0x4B00 = 19200, and 33 00 is 51. Byte 7 is the pack,
// with bit_delay in bits 0 to 3, rsvd in bits 4 to 6 and verbose_error_check in bit 7, so 0x83
// gives 3, 0 and 1.
constexpr char const* golden = "00 4B 00 00 33 00 01 83 00 02";
constexpr char const* golden_tree = R"(
baud_rate: !str 19200
spbrg: 51
brgh: 1
master_slave_interval_settings: {bit_delay: 3, rsvd: 0, verbose_error_check: 1}
disable_master_resistor: false
mode: Normal
)";

TEST(LinSettings, BlocksReadAndWriteBack) {
    // The number after the bytes is the length a read may use. A number cut by it is completed
    // with zeros: B1 28 at length 2 gives 0x28B1 = 10417, and the FF FF behind it must not count.
    // Members that start at or past the length get no key.
    read_case const cases[] = {
        {"golden channel", golden, 10, golden_tree},
        {"middle bits of the pack", "80 25 00 00 00 01 00 70 01 03", 10, R"(
baud_rate: !str 9600
spbrg: 256
brgh: 0
master_slave_interval_settings: {bit_delay: 0, rsvd: 7, verbose_error_check: 0}
disable_master_resistor: true
mode: Fast
)"},
        {"seven bytes stop before the pack", golden, 7,
         "{baud_rate: !str 19200, spbrg: 51, brgh: 1}"},
        {"rate from two bytes and two zeros", "B1 28 FF FF", 2, "{baud_rate: !str 10417}"},
        {"empty block", golden, 0, "{}"},
        {"unnamed codes",
         "00 00 00 00 00 00 00 00 00 04",
         10,
         R"(
baud_rate: N/A
spbrg: 0
brgh: 0
master_slave_interval_settings: {bit_delay: 0, rsvd: 0, verbose_error_check: 0}
disable_master_resistor: false
mode: N/A
)",
         {traced({"Reading baud_rate"}, "Invalid option: 0"),
          traced({"Reading mode"}, "Invalid option: 4")},
         false},
    };
    check_reads<lin_settings>(cases);
}

TEST(LinSettings, Writes) {
    constexpr char const* zero = "00*10";
    // Members are written in block order and the first refused one ends the walk, with earlier
    // writes kept: spbrg 513 lands as 01 02, then the resistor switch fails and mode: Slow is
    // never reported. In the pack, rsvd 5 turns 0x83 into 0xD3, so the bits of its neighbours
    // survive.
    write_case const cases[] = {
        {"one pack field changes only its bits", golden, 10,
         "{master_slave_interval_settings: {rsvd: 5}}", true, "00 4B 00 00 33 00 01 D3 00 02"},
        {"rate as a number, four bytes", "00 00 00 00 FF*6", 10, "{baud_rate: 10417}", true,
         "B1 28 00 00 FF*6"},
        {"rate as a text", zero, 10, "{baud_rate: !str 9600}", true, "80 25 00*8"},
        // A code without a name comes back from a file as its number.
        {"rate without a name, as its number", zero, 10, "{baud_rate: 12000}", true, "E0 2E 00*8"},
        {"a text that is no name",
         zero,
         10,
         "{baud_rate: !str 12000}",
         false,
         zero,
         {traced({"Writing baud_rate"}, "Invalid option: 12000")}},
        {"N/A keeps an unnamed rate", zero, 10, "{baud_rate: N/A}", true, zero},
        {"mode by name", zero, 10, "{mode: Fast}", true, "00*9 03"},
        {"names match exactly",
         zero,
         10,
         "{mode: fast}",
         false,
         zero,
         {traced({"Writing mode"}, "Invalid option: fast")}},
        {"bit delay wider than four bits",
         golden,
         10,
         "{master_slave_interval_settings: {bit_delay: 17}}",
         false,
         golden,
         {traced({"Writing master_slave_interval_settings", "Writing bit_delay"},
                 "Expected unsigned integer from 0 to 15, got 17")}},
        {"one-bit number",
         golden,
         10,
         "{master_slave_interval_settings: {verbose_error_check: 2}}",
         false,
         golden,
         {traced({"Writing master_slave_interval_settings", "Writing verbose_error_check"},
                 "Expected unsigned integer from 0 to 1, got 2")}},
        {"resistor switch wants a bool",
         zero,
         10,
         "{spbrg: 513, disable_master_resistor: !str yes, mode: Slow}",
         false,
         "00 00 00 00 01 02 00*4",
         {traced({"Writing disable_master_resistor"}, "Expected bool")}},
        {"nothing from the length on", zero, 7, golden_tree, true, "00 4B 00 00 33 00 01 00*3"},
    };
    check_writes<lin_settings>(cases);

    recorder r;
    EXPECT_EQ(settings_serializer<lin_settings>(&r.events).get_size(), 10u);
    // The pack fills only byte 7 of the block yet answers 3, so its get_size is not a byte count.
    EXPECT_EQ(settings_serializer<bit_pack<lin_settings::bit_delay>>(&r.events).get_size(), 3u);
}

} // namespace
