/*
 * Checks the layouts of four small settings blocks: serdes camera, power over coax, pattern
 * generator and 10BASE-T1L. Read cases give bytes and the tree they must produce; write cases
 * apply a tree to a marked block and compare the bytes left. The markers sit in bytes and bits
 * that no member names, so a write that strays outside its member shows up. Members are written in
 * layout order, and the first bad value ends the write with one event that names the path to it.
 */
#include "core/settings/serdes_settings.h"
#include "core/settings/t1l_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace qor::core;
using namespace qor::testing;

// The flags object is printed in full even when no bit is set, so trees read from a block with
// zero flags share this text.
constexpr char const* no_flags =
    "{enabled: false, rtsp_stream_enabled: false, auto_detect_resolution: false, tx_port_1: "
    "false, tx_port_2: false}";

TEST(SerdesSettings, CameraReadsAndWritesBack) {
    std::string const zero = std::string("{flags: ") + no_flags +
                             ", mode: Tap/Repeater, bit_pos: 0, video_format: 0, width: 0, "
                             "height: 0, frame_skip: 0}";
    // Bit 3 and bits 6 to 31 are set but named by no field.
    std::string const golden =
        "{flags: {enabled: true, rtsp_stream_enabled: false, auto_detect_resolution: true, "
        "tx_port_1: false, tx_port_2: true}, mode: Splitter, bit_pos: 12, video_format: 30, "
        "width: 1920, height: 1080, frame_skip: 2}";
    // Mode codes map to names: 0 is Tap/Repeater, 1 is Splitter and 2 is Custom.
    std::string const five = std::string("{flags: ") + no_flags + ", mode: Custom}";
    // Code 3 has no name, so the mode reads as N/A and raises an event, while the members after it
    // are still read.
    std::string const unnamed = std::string("{flags: ") + no_flags +
                                ", mode: N/A, bit_pos: 0, video_format: 0, width: 0, height: 0, "
                                "frame_skip: 0}";
    // ED is 1110 1101: bits 0, 2 and 5 give enabled, auto_detect_resolution and tx_port_2, and the
    // set bits 3, 6 and 7 must not appear in the tree. 80 07 is 0780, or 1920, and 38 04 is 0438,
    // or 1080.
    read_case const reads[] = {
        {"zero port", "00*32", 32, zero.c_str()},
        {"a port", "ED FF FF FF 01 AA 0C 1E 80 07 38 04 02 55*19", 32, golden.c_str()},
        {"five bytes: flags and mode", "00 00 00 00 02", 5, five.c_str()},
        {"a mode without a name is kept",
         "00 00 00 00 03 00*27",
         32,
         unnamed.c_str(),
         {traced({"Reading mode"}, "Invalid option: 3")},
         false},
    };
    check_reads<serdes_camera_settings>(reads);
    // Byte 5 belongs to no member, so the third key, bit_pos, first appears at 7 bytes. The
    // seventh, frame_skip, is byte 12, and longer blocks add no key.
    key_count const rows[] = {{0, 0}, {1, 1}, {5, 2}, {7, 3}, {13, 7}, {32, 7}};
    check_length_sweep<serdes_camera_settings>(rows);
    check_random_round_trips<serdes_camera_settings>({9, 11});

    recorder r;
    EXPECT_EQ(settings_serializer<serdes_camera_settings>(&r.events).get_size(), 32u);
    using flags_pack = bit_pack<serdes_camera_settings::bit_pack, 4>;
    // One more than the five names in the tree: the flags span bits 0 to 5, with the unnamed bit 3
    // among them.
    EXPECT_EQ(settings_serializer<flags_pack>(&r.events).get_size(), 6u);
}

TEST(SerdesSettings, CameraWrites) {
    // Bit 3, bits 6 to 31, byte 5 and bytes 13 to 31 marked.
    constexpr char const* marked = "C8 FF FF FF 00 AA 00 00 00 00 00 00 00 55*19";
    std::string const all_false = std::string("{flags: ") + no_flags + "}";
    // Flags are merged bit by bit. CA with bits 0, 2 and 4 set becomes DF, and bit 1 stays because
    // its key is absent. FF with the five named flags cleared becomes C8, which is exactly bits 3,
    // 6 and 7. Width 1280 is 0500, stored as 00 05. Mode names must match in case, and a number is
    // not taken as a code.
    write_case const writes[] = {
        {"a mode by name", marked, 32, "{mode: Splitter}", true,
         "C8 FF FF FF 01 AA 00 00 00 00 00 00 00 55*19"},
        {"flags without rtsp_stream_enabled keep bit 1, the others land on theirs",
         "CA FF FF FF 00 AA 00*7 55*19", 32,
         "{flags: {enabled: true, auto_detect_resolution: true, tx_port_1: true, tx_port_2: "
         "false}}",
         true, "DF FF FF FF 00 AA 00*7 55*19"},
        {"every field false leaves the unnamed bits", "FF FF FF FF 00 AA 00*7 55*19", 32,
         all_false.c_str(), true, "C8 FF FF FF 00 AA 00*7 55*19"},
        {"no keys writes nothing", marked, 32, "{}", true, marked},
        {"frame members", marked, 32,
         "{bit_pos: 1, video_format: 2, width: 1280, height: 720, frame_skip: 3}", true,
         "C8 FF FF FF 00 AA 01 02 00 05 D0 02 03 55*19"},
        {"a lower-case mode fails before the later members",
         marked,
         32,
         "{mode: splitter, bit_pos: 9}",
         false,
         marked,
         {traced({"Writing mode"}, "Invalid option: splitter")}},
        {"a code is no name",
         marked,
         32,
         "{mode: 1}",
         false,
         marked,
         {traced({"Writing mode"}, "Invalid option: 1")}},
        {"a text port flag fails the write",
         marked,
         32,
         "{flags: {tx_port_1: !str on, tx_port_2: true}, mode: Custom}",
         false,
         marked,
         {traced({"Writing flags", "Writing tx_port_1"}, "Expected bool")}},
        {"a width beyond 16 bits is refused, not cut",
         marked,
         32,
         "{width: 70000}",
         false,
         marked,
         {traced({"Writing width"}, "Expected unsigned integer from 0 to 65535, got 70000")}},
    };
    check_writes<serdes_camera_settings>(writes);
}

TEST(SerdesSettings, PowerOverCoaxAndPatternGenerator) {
    // Mode is byte 0, voltage byte 7 and check_sum bytes 8 and 9, so 34 12 reads as 1234 hex, or
    // 4660. The names here differ from the camera's: code 1 is Supply, not Splitter.
    read_case const poc_reads[] = {
        {"a setting", "02 11 22 33 44 55 66 0C 34 12", 10,
         "{mode: Serializer, voltage: 12, check_sum: 4660}"},
        {"eight bytes: no check_sum", "01 00*5 00 05 34 12", 8, "{mode: Supply, voltage: 5}"},
    };
    check_reads<serdes_poc_settings>(poc_reads);
    constexpr char const* poc = "00 11 22 33 44 55 66 00 34 12";
    // A new voltage leaves 34 12 as it was, so a caller who needs another check sum must supply
    // it. A key whose member lies past the given length is skipped and the write still succeeds.
    write_case const poc_writes[] = {
        {"the check sum is carried, never computed", poc, 10, "{mode: Supply, voltage: 9}", true,
         "01 11 22 33 44 55 66 09 34 12"},
        {"the check sum as written", poc, 10, "{check_sum: 65535}", true,
         "00 11 22 33 44 55 66 00 FF FF"},
        {"eight bytes: check_sum neither read nor written", poc, 8, "{voltage: 1, check_sum: 7}",
         true, "00 11 22 33 44 55 66 01 34 12"},
        {"an unnamed mode",
         poc,
         10,
         "{mode: Battery}",
         false,
         poc,
         {traced({"Writing mode"}, "Invalid option: Battery")}},
    };
    check_writes<serdes_poc_settings>(poc_writes);

    // mod_id is byte 3 and the two speeds follow, low byte first: E8 03 is 1000 and D0 07 is 2000.
    // Bytes 1, 2 and 8 to 31 stay out of the tree.
    read_case const gen_reads[] = {
        {"a generator", "01 AA BB 07 E8 03 D0 07 CC*24", 32,
         "{enable_pattern_generator: true, mod_id: 7, tx_speed_mbps: 1000, rx_speed_mbps: "
         "2000}"},
    };
    check_reads<serdes_gen_settings>(gen_reads);
    constexpr char const* gen = "00 AA BB 00 00 00 00 00 CC*24";
    // The number 1 is accepted for a bool, but text is not, and the mod_id after it stays
    // unwritten. 6000 is 1770 hex, stored as 70 17.
    write_case const gen_writes[] = {
        {"speeds", gen, 32, "{enable_pattern_generator: 1, tx_speed_mbps: 6000}", true,
         "01 AA BB 00 70 17 00 00 CC*24"},
        {"a text enable",
         gen,
         32,
         "{enable_pattern_generator: !str yes, mod_id: 3}",
         false,
         gen,
         {traced({"Writing enable_pattern_generator"}, "Expected bool")}},
    };
    check_writes<serdes_gen_settings>(gen_writes);

    recorder r;
    EXPECT_EQ(settings_serializer<serdes_poc_settings>(&r.events).get_size(), 10u);
    EXPECT_EQ(settings_serializer<serdes_gen_settings>(&r.events).get_size(), 32u);
}

TEST(SerdesSettings, TenBaseT1L) {
    // tx_mode is byte 0, where 2C is 44. The other seven bytes have no key, so a one-byte block
    // gives a tree of the same shape.
    read_case const reads[] = {
        {"a port", "2C 11 22 33 44 55 66 77", 8, "{tx_mode: 44}"},
        {"one byte", "03", 1, "{tx_mode: 3}"},
    };
    check_reads<ethernet10t1l_settings>(reads);
    constexpr char const* marked = "00 11 22 33 44 55 66 77";
    // Cut to one byte, 300 would be stored as 44, a value that reads back without complaint. The
    // message names the range for a number outside it, but not for text.
    write_case const writes[] = {
        {"no tx_mode writes nothing and succeeds", marked, 8, "{}", true, marked},
        {"a mode", marked, 8, "{tx_mode: 2}", true, "02 11 22 33 44 55 66 77"},
        {"300 is refused, not cut",
         marked,
         8,
         "{tx_mode: 300}",
         false,
         marked,
         {traced({"Writing tx_mode"}, "Expected unsigned integer from 0 to 255, got 300")}},
        {"a text mode",
         marked,
         8,
         "{tx_mode: fast}",
         false,
         marked,
         {traced({"Writing tx_mode"}, "Expected unsigned integer")}},
    };
    check_writes<ethernet10t1l_settings>(writes);
    recorder r;
    EXPECT_EQ(settings_serializer<ethernet10t1l_settings>(&r.events).get_size(), 8u);
}

} // namespace
