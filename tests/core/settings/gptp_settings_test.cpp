/*
 * Checks how the 36-byte gPTP settings block turns into a tree and back, and what a write does
 * with values that don't fit. Small helpers build the expected YAML, so the read cases differ only
 * in their port flags where the rest of the tree is the same. The read cases also write their
 * trees back, while the write cases start from a block with markers in its reserved and unused
 * bits, so that a stray store shows up. A refused value ends the write, but members already stored
 * keep their new values.
 */
#include "core/settings/gptp_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace qor::core;
using namespace qor::testing;

// The 19 port flags in bit order, those named true.
std::string ports(std::vector<std::string> const& set) {
    // The order is the bit order and must stay so: the Ethernet flags take bits 12 to 14, between
    // ae_12 and ae_13, which puts ae_13 to ae_16 at bits 15 to 18.
    static char const* const names[] = {
        "ae_1",  "ae_2",  "ae_3",  "ae_4",  "ae_5",  "ae_6",  "ae_7",  "ae_8",  "ae_9", "ae_10",
        "ae_11", "ae_12", "eth_1", "eth_2", "eth_3", "ae_13", "ae_14", "ae_15", "ae_16"};
    std::string out = "{";
    for (char const* name : names) {
        // A name in set that isn't in the table is silently ignored, so a misspelt one leaves its
        // flag false in the expected tree.
        bool const on = std::find(set.begin(), set.end(), name) != set.end();
        // While out holds only the opening brace its size is 1, so the first flag gets no comma
        // before it.
        out += std::string(out.size() > 1 ? ", " : "") + name + (on ? ": true" : ": false");
    }
    return out + "}";
}

// Signed members read as signed integers, so a zero one is written -0 here.
// Byte 21 and bytes 28 to 35 are reserved; bits 19 to 31 of the port word
// (high bits of byte 26, byte 27) are unused. All hold markers.
constexpr char const* golden = "E8 03 00 00 7D 00 00 00 00 FD 80 01 F6 F8 FE F7 00 40 02 0E "
                               "01 A5 03 21 01 40 FA C3 11*8";

// Spells out the tree of the golden block except for the port flags, which change with the block
// length. Byte 23 is 21 hex: the low four bits give major 1, the high four minor 2.
std::string golden_tree(std::string const& port_flags) {
    return "{neighbor_prop_delay: 1000, phy_sync_interval_ms: 125, delay_request_interval: -0, "
           "sync_interval: -3, announce_interval: -128, profile: Automotive, priority_1: 246, "
           "clock_class: 248, clock_accuracy: 254, priority_2: 247, "
           "offset_scaled_log_variance: 16384, role: Master, port: Ethernet 02, "
           "enable_clock_syntonization: true, qor_gptp_drv_ver_header: 3, "
           "qor_gptp_drv_ver_version: {major: 1, minor: 2}, master_multi_ports_enables: " +
           port_flags + "}";
}

TEST(GptpSettings, BlocksReadAndWriteBack) {
    // Bytes 24 to 27 are 01 40 FA C3. Bit 0 is ae_1, bit 6 of byte 25 is bit 14, eth_3, and bit 1
    // of byte 26 is bit 17, ae_15. The other bits set in bytes 26 and 27 are unused and must not
    // show up.
    std::string const full = golden_tree(ports({"ae_1", "eth_3", "ae_15"}));
    // A 25-byte block ends after byte 24, so bits 14 and 17 lie outside it and read as false,
    // though all 19 flags still appear.
    std::string const first_port_byte = golden_tree(ports({"ae_1"}));
    std::string const zero =
        "{neighbor_prop_delay: 0, phy_sync_interval_ms: 0, "
        "delay_request_interval: -0, sync_interval: -0, announce_interval: -0, "
        "profile: Standard, priority_1: 0, clock_class: 0, "
        "clock_accuracy: 0, priority_2: 0, offset_scaled_log_variance: 0, "
        "role: Disabled, port: Disabled, enable_clock_syntonization: false, "
        "qor_gptp_drv_ver_header: 0, qor_gptp_drv_ver_version: {major: 0, "
        "minor: 0}, master_multi_ports_enables: " +
        ports({}) + "}";
    // In the two-byte case E8 03 already makes 1000, the bytes past the end counting as zero. The
    // unnamed port is code 20 (14 hex) at byte 19. It reads as N/A with an event, and because
    // writing N/A leaves the code alone, names_every_code is false and the inverted-block check is
    // skipped.
    read_case const cases[] = {
        {"golden settings: version 0x21, ports at bits 0, 14 and 17", golden, 36, full.c_str()},
        {"25 bytes take the ports from byte 24 alone", golden, 25, first_port_byte.c_str()},
        {"two bytes of the first word", golden, 2, "{neighbor_prop_delay: 1000}"},
        {"zero block", "00*36", 36, zero.c_str()},
        {"an unnamed port",
         "00*19 14 00*16",
         20,
         "{neighbor_prop_delay: 0, phy_sync_interval_ms: 0, delay_request_interval: -0, "
         "sync_interval: -0, announce_interval: -0, profile: Standard, priority_1: 0, "
         "clock_class: 0, clock_accuracy: 0, priority_2: 0, offset_scaled_log_variance: 0, "
         "role: Disabled, port: N/A}",
         {traced({"Reading port"}, "Invalid option: 20")},
         false},
    };
    check_reads<vel_gptp_settings>(cases);

    // A length equal to a member's offset doesn't include it: 4 gives one key, since
    // phy_sync_interval_ms begins at 4. From 24 to 25 the port flags come in as the seventeenth
    // key.
    key_count const rows[] = {{0, 0}, {4, 1}, {8, 2}, {24, 16}, {25, 17}, {36, 17}, {38, 17}};
    check_length_sweep<vel_gptp_settings>(rows);

    recorder r;
    // Byte 20 holds 2 rather than 1, so this shows that the switch reads true for a nonzero value
    // other than 1.
    bytes block = hex("00*20 02 00*15");
    EXPECT_EQ(settings_serializer<vel_gptp_settings>(&r.events)
                  .get(block.data(), 36)
                  .get("enable_clock_syntonization"),
              value(true));
    EXPECT_EQ(settings_serializer<vel_gptp_settings>(&r.events).get_size(), 36u);
    // For these packs get_size gives the number of fields, not of bytes: major and minor make 2 in
    // the single byte 23, and the port flags make 19 in a four-byte word.
    EXPECT_EQ(settings_serializer<bit_pack<vel_gptp_settings::bit_pack>>(&r.events).get_size(), 2u);
    using ports_pack = bit_pack<vel_gptp_settings::multi_ports_enables, 4>;
    EXPECT_EQ(settings_serializer<ports_pack>(&r.events).get_size(), 19u);
}

TEST(GptpSettings, Writes) {
    // Byte 21 is reserved. F8 at byte 26 sets just the unused bits 19 to 23 and leaves port bits
    // 16 to 18 clear, so a write that replaces the whole port word would be noticed.
    constexpr char const* marked = "00*21 A5 00 00 00 00 F8 C3 11*8";
    // Refusal is not rolled back. With sync_interval 200, delay_request_interval has already put
    // 01 in byte 8 and keeps it, while announce_interval is never reached. The Racing case
    // likewise keeps 07 in byte 0 and 01 in byte 9. Packed fields merge into the byte: major 9
    // turns F0 into F9, and 17 is refused since four bits would cut it to 1. The same holds inside
    // a pack, where a bad ae_1 keeps ae_2 from being written.
    write_case const cases[] = {
        {"ports by name", marked, 36, "{port: Ethernet 02}", true,
         "00*19 0E 00 A5 00 00 00 00 F8 C3 11*8"},
        {"the port after the Ethernet ports", marked, 36, "{port: AE 13}", true,
         "00*19 10 00 A5 00 00 00 00 F8 C3 11*8"},
        {"N/A keeps the port", "00*19 14 00 A5 00*14", 36, "{port: N/A}", true,
         "00*19 14 00 A5 00*14"},
        {"a number is no port name",
         marked,
         36,
         "{port: 14}",
         false,
         marked,
         {traced({"Writing port"}, "Invalid option: 14")}},
        {"names are matched exactly",
         marked,
         36,
         "{port: ae 13}",
         false,
         marked,
         {traced({"Writing port"}, "Invalid option: ae 13")}},
        {"a list is no name",
         marked,
         36,
         "{port: [1]}",
         false,
         marked,
         {traced({"Writing port"}, "Expected string")}},
        {"intervals are signed bytes", marked, 36,
         "{delay_request_interval: -3, sync_interval: 2.9, announce_interval: 127}", true,
         "00*8 FD 02 7F 00*10 A5 00 00 00 00 F8 C3 11*8"},
        {"an interval out of range is refused, not cut",
         marked,
         36,
         "{delay_request_interval: 1, sync_interval: 200, announce_interval: 1}",
         false,
         "00*8 01 00*12 A5 00 00 00 00 F8 C3 11*8",
         {traced({"Writing sync_interval"}, "Expected signed integer from -128 to 127, got 200")}},
        {"a double beyond the 64-bit range is refused",
         marked,
         36,
         "{sync_interval: -1.0e20}",
         false,
         marked,
         {traced({"Writing sync_interval"},
                 "Expected signed integer from -128 to 127, got -100000000000000000000.000000")}},
        {"a bool is no interval",
         marked,
         36,
         "{sync_interval: true}",
         false,
         marked,
         {traced({"Writing sync_interval"}, "Expected signed integer")}},
        {"a profile without a name stops before priority_1",
         marked,
         36,
         "{neighbor_prop_delay: 7, sync_interval: 1, profile: Racing, priority_1: 9, port: AE 01}",
         false,
         "07 00*8 01 00*11 A5 00 00 00 00 F8 C3 11*8",
         {traced({"Writing profile"}, "Invalid option: Racing")}},
        {"version fields keep their own bits", "00*23 F0 00*12", 36,
         "{qor_gptp_drv_ver_version: {major: 9}}", true, "00*23 F9 00*12"},
        {"a version of 17 does not fit four bits and fails the write",
         "00*23 F3 00*12",
         36,
         "{qor_gptp_drv_ver_version: {major: 17, minor: 1}, master_multi_ports_enables: {ae_1: "
         "true}}",
         false,
         "00*23 F3 00*12",
         {traced({"Writing qor_gptp_drv_ver_version", "Writing major"},
                 "Expected unsigned integer from 0 to 15, got 17")}},
        {"one port flag keeps the other 31 bits", marked, 36,
         "{master_multi_ports_enables: {ae_2: true}}", true, "00*21 A5 00 00 02 00 F8 C3 11*8"},
        {"a rejected port flag fails the write",
         marked,
         36,
         "{master_multi_ports_enables: {ae_1: x, ae_2: true}}",
         false,
         marked,
         {traced({"Writing master_multi_ports_enables", "Writing ae_1"}, "Expected bool")}},
    };
    check_writes<vel_gptp_settings>(cases);
}

} // namespace
