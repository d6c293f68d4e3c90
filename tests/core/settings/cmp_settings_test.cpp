/*
 * Checks how a four-byte global record and a 24-byte stream record turn into a tree of named
 * values and back. A case gives the block as hex text, where FF*8 repeats a byte eight times, the
 * number of bytes handed over and the tree as text; a write case adds the expected result, the
 * bytes afterwards and the errors traced. In a write the first refused member ends the walk: what
 * was stored before it stays, and what follows it is left alone.
 */
#include "core/settings/cmp_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

TEST(CmpSettings, GlobalRecord) {
    // device_id lies in bytes 2 and 3, low byte first, so 34 12 reads as 0x1234, which is 4660.
    // With three bytes the missing high byte counts as zero and 0x34 gives 52. With one byte the
    // later members get no key at all.
    read_case const reads[] = {
        {"golden record", "01 7F 34 12", 4, "{cmp_enabled: true, spare: 127, device_id: 4660}"},
        {"three bytes: the device id's low byte", "01 7F 34 12", 3,
         "{cmp_enabled: true, spare: 127, device_id: 52}"},
        {"one byte", "00 7F 34 12", 1, "{cmp_enabled: false}"},
    };
    check_reads<cmp_global_data>(reads);

    // A key left out of the tree leaves its byte alone, so cmp_enabled stays 00 in the first case.
    // In the second the refused switch comes first, so spare is not stored although 9 would fit.
    write_case const writes[] = {
        {"spare is a key like the others", "00 00 00 00", 4, "{spare: 9, device_id: 65535}", true,
         "00 09 FF FF"},
        {"a bad switch stops the record",
         "00 00 00 00",
         4,
         "{cmp_enabled: x, spare: 9}",
         false,
         "00 00 00 00",
         {traced({"Writing cmp_enabled"}, "Expected bool")}},
    };
    check_writes<cmp_global_data>(writes);
    recorder r;
    EXPECT_EQ(settings_serializer<cmp_global_data>(&r.events).get_size(), 4u);
}

// Stream record: flags 0x0B with a marked high nibble, stream 7, a MAC, two
// enable words.
constexpr char const* golden = "AB 07 00 1A 2B 3C 4D 5E FF*8 01 00 00 00 00 00 00 80";

TEST(CmpSettings, StreamRecordReadsAndWritesBack) {
    // Bit 0 is bstream_enabled, bits 1 and 2 are eth_module and bit 3 is bcontrol_enabled. AB ends
    // in 1011, which gives true, 1 and true; F4 ends in 0100, which gives false, 2 and false. The
    // high nibble appears under no key.
    read_case const cases[] = {
        {"golden stream", golden, 24,
         "{flags: {bstream_enabled: true, eth_module: 1, bcontrol_enabled: true}, stream_id: 7, "
         "dest_addr: '00:1a:2b:3c:4d:5e', net_enables_1: 18446744073709551615, "
         "net_enables_2: 9223372036854775809}"},
        {"an address cut short reads zeros", golden, 5,
         "{flags: {bstream_enabled: true, eth_module: 1, bcontrol_enabled: true}, stream_id: 7, "
         "dest_addr: '00:1a:2b:00:00:00'}"},
        {"the flags alone", "F4 00*23", 1,
         "{flags: {bstream_enabled: false, eth_module: 2, bcontrol_enabled: false}}"},
    };
    check_reads<cmp_network_data>(cases);

    // Each row pairs a length with the keys it yields. Members start at bytes 0, 1, 2, 8 and 16,
    // and one appears as soon as its first byte is there, so 9 bytes give four keys and 17 give
    // all five.
    key_count const rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {9, 4}, {17, 5}, {24, 5}};
    check_length_sweep<cmp_network_data>(rows);
    recorder r;
    EXPECT_EQ(settings_serializer<cmp_network_data>(&r.events).get_size(), 24u);
    // For a bit pack get_size counts the named fields, not bytes: three here, all within one byte.
    EXPECT_EQ(settings_serializer<bit_pack<cmp_network_data::bit_pack>>(&r.events).get_size(), 3u);
}

TEST(CmpSettings, StreamRecordWrites) {
    constexpr char const* zero = "00*24";
    // The address starts at byte 2, behind the flags and the stream number.
    constexpr char const* mac = "00 00 00 1A 2B 3C 4D 5E 00*16";
    // A refused write is not rolled back. In the third case bstream_enabled has already turned F1
    // into F0 when eth_module 6 fails, and stream_id stays 0. The last case guards a rounding
    // trap: the largest 64-bit integer becomes 2^64 when converted to double, so a plain "not
    // above the maximum" test in doubles would let 2^64 through.
    write_case const cases[] = {
        {"flags keep the high nibble", "F1 00*23", 24,
         "{flags: {bstream_enabled: false, eth_module: 2, bcontrol_enabled: false}}", true,
         "F4 00*23"},
        {"a missing flag keeps its bit, the others land on theirs", "01 00*23", 24,
         "{flags: {eth_module: 3, bcontrol_enabled: true}}", true, "0F 00*23"},
        {"an output interface beyond two bits is refused",
         "F1 00*23",
         24,
         "{flags: {bstream_enabled: false, eth_module: 6}, stream_id: 3}",
         false,
         "F0 00*23",
         {traced({"Writing flags", "Writing eth_module"},
                 "Expected unsigned integer from 0 to 3, got 6")}},
        {"upper and mixed case addresses", zero, 24, "{dest_addr: '00:1A:2b:3C:4d:5E'}", true, mac},
        {"dashes are no address",
         mac,
         24,
         "{dest_addr: '00-1a-2b-3c-4d-5e', net_enables_1: 1}",
         false,
         mac,
         {traced({"Writing dest_addr"}, "Invalid MAC address: 00-1a-2b-3c-4d-5e")}},
        {"sixteen characters are no address",
         mac,
         24,
         "{dest_addr: '00:1a:2b:3c:4d:5'}",
         false,
         mac,
         {traced({"Writing dest_addr"}, "Invalid MAC address: 00:1a:2b:3c:4d:5")}},
        {"eighteen characters are no address",
         mac,
         24,
         "{dest_addr: '00:1a:2b:3c:4d:5e:'}",
         false,
         mac,
         {traced({"Writing dest_addr"}, "Invalid MAC address: 00:1a:2b:3c:4d:5e:")}},
        {"a number is no address",
         mac,
         24,
         "{dest_addr: 5}",
         false,
         mac,
         {traced({"Writing dest_addr"}, "Invalid MAC address: 5")}},
        {"a list is no text",
         mac,
         24,
         "{dest_addr: [0]}",
         false,
         mac,
         {traced({"Writing dest_addr"}, "Expected string")}},
        {"enable words: all ones, a negative refused",
         zero,
         24,
         "{net_enables_1: 18446744073709551615, net_enables_2: -1}",
         false,
         "00*8 FF*8 00*8",
         {traced({"Writing net_enables_2"},
                 "Expected unsigned integer from 0 to 18446744073709551615, got -1")}},
        {"2^64 as a double is refused, not cast",
         zero,
         24,
         "{net_enables_1: 18446744073709551616.0}",
         false,
         zero,
         {traced({"Writing net_enables_1"},
                 "Expected unsigned integer from 0 to 18446744073709551615, got "
                 "18446744073709551616.000000")}},
    };
    check_writes<cmp_network_data>(cases);
}

} // namespace
