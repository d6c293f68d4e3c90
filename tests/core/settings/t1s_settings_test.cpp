/*
 * Checks how two 10BASE-T1S settings blocks, a port block of 12 bytes and an extension of 16, turn
 * into text trees and back. Each test lists its cases in tables and hands them to the templates
 * from layout_cases.h: reads first, then key counts per block length, then writes with the bytes
 * and messages they must leave. In the hex texts 00*5 stands for five zero bytes.
 */
#include "core/settings/t1s_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

constexpr char const* no_flags = "{enable_plca: false, enable_termination: false, "
                                 "show_beacons: false, show_special_symbols: false, "
                                 "enable_plca_col_det: false, enable_csma: false, "
                                 "disable_all_decoding: false}";

TEST(T1sSettings, PortReadsAndWritesBack) {
    // The first false begins at character 14, after the brace, enable_plca, the colon and the
    // blank (1 + 11 + 1 + 1). Text added in front of it would move the spot.
    std::string const plca_only = std::string(no_flags).replace(14, 5, "true");
    std::string const golden_tree = "{max_burst_count: 1, burst_timer: 128, max_num_nodes: 8, "
                                    "local_id: 3, to_timer: 32, flags: " +
                                    plca_only +
                                    ", local_id_alternate: 255, vlan_cos: {pcp_threshold: 5, "
                                    "high_priority_enable: true}}";
    // The length bounds the read, not the hex text: with 5 of the 8 bytes given, the keys after
    // to_timer are absent rather than zero. In the full block ED is 1110 1101, so its low three
    // bits give priority 5 and bit 3 gives true.
    read_case const reads[] = {
        // Bit 7 of the flags, bits 4 to 7 of the priority and bytes 8 to 11 are marked.
        {"golden port: flags 0x81, priority 0x0D", "01 80 08 03 20 81 FF ED 11 22 33 44", 12,
         golden_tree.c_str()},
        {"five bytes", "01 80 08 03 20 81 FF ED", 5,
         "{max_burst_count: 1, burst_timer: 128, max_num_nodes: 8, local_id: 3, to_timer: 32}"},
    };
    check_reads<ethernet10t1s_settings>(reads);
    key_count const rows[] = {{0, 0}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {12, 8}};
    check_length_sweep<ethernet10t1s_settings>(rows);

    std::string const all_off = std::string("{flags: ") + no_flags + "}";
    // A failed write is not rolled back: with local_id 300 the 2 for max_burst_count stays in byte
    // 0, while to_timer, which comes later, is not stored. A fraction loses its decimals (2.9
    // becomes 02) and true becomes 01. Flags left out of the tree keep their bits, so 81 plus
    // show_beacons in bit 2 gives 85.
    write_case const writes[] = {
        {"all flags off keep bit 7", "00*5 81 00*6", 12, all_off.c_str(), true, "00*5 80 00*6"},
        {"one flag changes its bit only", "00*5 81 00*6", 12, "{flags: {show_beacons: true}}", true,
         "00*5 85 00*6"},
        {"a priority of 9 does not fit three bits and fails the write",
         "00*7 F8 00*4",
         12,
         "{vlan_cos: {pcp_threshold: 9, high_priority_enable: true}}",
         false,
         "00*7 F8 00*4",
         {traced({"Writing vlan_cos", "Writing pcp_threshold"},
                 "Expected unsigned integer from 0 to 7, got 9")}},
        {"a node id of 300 is refused, not cut",
         "00*12",
         12,
         "{max_burst_count: 2, local_id: 300, to_timer: 1}",
         false,
         "02 00*11",
         {traced({"Writing local_id"}, "Expected unsigned integer from 0 to 255, got 300")}},
        {"numbers are stored whole", "00*12", 12, "{local_id: 2.9, to_timer: true}", true,
         "00 00 00 02 01 00*7"},
        {"a rejected flag fails the write before the later ones",
         "00*12",
         12,
         "{flags: {enable_plca: x, enable_termination: true}, local_id_alternate: 4}",
         false,
         "00*12",
         {traced({"Writing flags", "Writing enable_plca"}, "Expected bool")}},
    };
    check_writes<ethernet10t1s_settings>(writes);

    recorder r;
    EXPECT_EQ(settings_serializer<ethernet10t1s_settings>(&r.events).get_size(), 12u);
    // For a bit pack the size is the number of its fields, seven and two here, although each pack
    // takes up one byte of the port block.
    EXPECT_EQ(settings_serializer<bit_pack<ethernet10t1s_settings::bit_pack>>(&r.events).get_size(),
              7u);
    EXPECT_EQ(
        settings_serializer<bit_pack<ethernet10t1s_settings::vlan_cos_flags>>(&r.events).get_size(),
        2u);
}

TEST(T1sSettings, ExtensionReadsAndWrites) {
    // Unlike a missing key, a list that has begun keeps its full length: four bytes hold the
    // switch and three ids, and the other four ids read as false.
    read_case const reads[] = {
        {"golden extension, reserved bytes marked", "01 01 00 01 00 00 01 01 11*8", 16,
         "{enable_multi_id: true, multi_id: [true, false, true, false, false, true, true]}"},
        {"four bytes: later ids read false", "01 01 00 01 00 00 01 01", 4,
         "{enable_multi_id: true, multi_id: [true, false, true, false, false, false, false]}"},
    };
    check_reads<ethernet10t1s_settings_ext>(reads);
    key_count const rows[] = {{0, 0}, {1, 1}, {2, 2}, {16, 2}};
    check_length_sweep<ethernet10t1s_settings_ext>(rows);

    // The element count is checked before the first id is stored, so six ids leave bytes 1 to 7 at
    // zero. A bad element is found only on reaching it: true, 1 and 2.5 are already stored as 01
    // when 'x' stops the list.
    write_case const writes[] = {
        {"six ids are refused",
         "00*16",
         16,
         "{enable_multi_id: true, multi_id: [true, true, true, true, true, true]}",
         false,
         "01 00*15",
         {traced({"Writing multi_id"}, "Expected array of 7 elements")}},
        {"a number is no list",
         "00*16",
         16,
         "{multi_id: 3}",
         false,
         "00*16",
         {traced({"Writing multi_id"}, "Expected array of 7 elements")}},
        {"a text id stops the list",
         "00*16",
         16,
         "{multi_id: [true, 1, 2.5, 'x', true, true, true]}",
         false,
         "00 01 01 01 00*12",
         {traced({"Writing multi_id", "Writing array index 3"}, "Expected bool")}},
    };
    check_writes<ethernet10t1s_settings_ext>(writes);
    recorder r;
    EXPECT_EQ(settings_serializer<ethernet10t1s_settings_ext>(&r.events).get_size(), 16u);
}

} // namespace
