/*
 * Checks how the reporting settings and the logger bit pack turn bytes into a tree and a tree back
 * into bytes. The cases pair block bytes in hex and a length with a YAML tree, and shared check
 * functions run them. Write cases add the expected result, the bytes left behind and, for
 * failures, the events raised. Numbers of two bytes are stored low byte first, and "00*10" stands
 * for ten 00 bytes.
 */
#include "core/settings/reporting_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

// The arguments set bits 0 and 11, the first and last of the twelve flags, so a shift in bit order
// shows at either end.
std::string report_flags(bool temp, bool orientation) {
    return std::string("{temp_enable: ") + (temp ? "true" : "false") +
           ", orb2_gps_enable: false, int_gps_enable: false, orb2_gps_enable_2: false, "
           "misc1_din: false, misc2_din: false, misc1_pwmin: false, misc2_pwmin: false, ain1: "
           "false, serdes_enable: false, fan_speed_enable: false, report_orientation_enable: " +
           (orientation ? "true" : "false") + "}";
}

TEST(ReportingSettings, ReadsAndWritesBack) {
    // Bytes 14 and 15 and bits 12 to 31 of the flags belong to no member.
    constexpr char const* golden = "01 08 00 00 E8 03 F4 01 00 00 64 00 10 27 FF FF";
    std::string const tree = "{flags: " + report_flags(true, true) +
                             ", temperature_interval_ms: 1000, gps_interval_ms: 500, "
                             "serdes_interval_ms: 0, io_interval_ms: 100, "
                             "fan_speed_interval_ms: 10000}";
    std::string const unused = "{flags: " + report_flags(false, false) + "}";
    // The fifth byte is E8, the low half of 1000 (03E8). A period cut off by the end of the block
    // is still read, with its high byte taken as zero: 232.
    std::string const five =
        "{flags: " + report_flags(true, true) + ", temperature_interval_ms: 232}";
    read_case const reads[] = {
        {"golden block", golden, 16, tree.c_str()},
        {"unused flag bits name nothing", "00 F0 FF FF", 4, unused.c_str()},
        {"five bytes", golden, 5, five.c_str()},
    };
    check_reads<vel_reporting_settings>(reads);
    // Block length, then expected key count. A member appears once its first byte is inside the
    // block, so 5 bytes give the flags and the first period.
    key_count const rows[] = {{0, 0}, {1, 1}, {5, 2}, {7, 3}, {13, 6}, {16, 6}};
    check_length_sweep<vel_reporting_settings>(rows);

    constexpr char const* marked = "00 F0 FF FF 00*10 FF FF";
    // A failed write is not rolled back: the -5 case leaves 07 in byte 4. Cut to 16 bits, 70000
    // would have been stored as 4464.
    write_case const writes[] = {
        {"one flag without the one before it", marked, 16, "{flags: {orb2_gps_enable: true}}", true,
         "02 F0 FF FF 00*10 FF FF"},
        {"an empty flags object changes nothing", marked, 16, "{flags: {}}", true, marked},
        {"a text flag fails the write",
         marked,
         16,
         "{flags: {temp_enable: x, ain1: true}, temperature_interval_ms: 5}",
         false,
         marked,
         {traced({"Writing flags", "Writing temp_enable"}, "Expected bool")}},
        {"a negative period stops the later ones",
         marked,
         16,
         "{temperature_interval_ms: 7, gps_interval_ms: -5, serdes_interval_ms: 9}",
         false,
         "00 F0 FF FF 07 00 00*8 FF FF",
         {traced({"Writing gps_interval_ms"},
                 "Expected unsigned integer from 0 to 65535, got -5")}},
        {"a period out of range is refused, not cut",
         marked,
         16,
         "{io_interval_ms: 70000}",
         false,
         marked,
         {traced({"Writing io_interval_ms"},
                 "Expected unsigned integer from 0 to 65535, got 70000")}},
        {"a bool period", marked, 16, "{io_interval_ms: true}", true,
         "00 F0 FF FF 00*6 01 00 00 00 FF FF"},
    };
    check_writes<vel_reporting_settings>(writes);
    recorder r;
    EXPECT_EQ(settings_serializer<vel_reporting_settings>(&r.events).get_size(), 16u);
    using flags_pack = bit_pack<vel_reporting_settings::bit_pack, 4>;
    // For a bit pack the size is its number of entries, not the four bytes it occupies.
    EXPECT_EQ(settings_serializer<flags_pack>(&r.events).get_size(), 12u);
}

// The logger word as a layout holds it: the pack in a four-byte member.
struct logger_word {
    bit_pack<logger_settings, 4> logger;
};

TEST(ReportingSettings, LoggerWord) {
    // The timeout fills bits 0 to 6 and the switch is bit 7, so 80 means timeout 0 with the switch
    // on.
    read_case const reads[] = {
        {"all bits of the first byte", "FF 11 22 33", 4,
         "{logger: {extraction_timeout: 127, disable_extraction_timeout: true}}"},
        {"only the switch", "80 00 00 00", 4,
         "{logger: {extraction_timeout: 0, disable_extraction_timeout: true}}"},
    };
    check_reads<logger_word>(reads);
    // Setting bit 7 turns 05 into 85. Cut to seven bits, 200 would pass as 72; its refusal also
    // keeps the later switch from being set.
    write_case const writes[] = {
        {"the switch alone keeps the timeout", "05 11 22 33", 4,
         "{logger: {disable_extraction_timeout: true}}", true, "85 11 22 33"},
        {"a timeout beyond seven bits is refused, not cut",
         "05 11 22 33",
         4,
         "{logger: {extraction_timeout: 200, disable_extraction_timeout: true}}",
         false,
         "05 11 22 33",
         {traced({"Writing logger", "Writing extraction_timeout"},
                 "Expected unsigned integer from 0 to 127, got 200")}},
    };
    check_writes<logger_word>(writes);
    recorder r;
    using logger_pack = bit_pack<logger_settings, 4>;
    EXPECT_EQ(settings_serializer<logger_pack>(&r.events).get_size(), 2u);
}

} // namespace
