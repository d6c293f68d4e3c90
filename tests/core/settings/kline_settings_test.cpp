/*
 * Covers the K-line settings in two sizes: the 114-byte condensed block, and the 118-byte full one
 * that adds parity and a tester resistor switch. Both share one golden hex text and one expected
 * init table, and the full test appends four bytes to the former. Reads are compared as YAML trees
 * at several lengths and written back, and writes are compared byte for byte. The init table is
 * the odd member: it is read whole even if the block ends in its first byte, and a write must
 * supply all 16 steps.
 */
#include "core/settings/kline_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

// Three steps in use; padding byte 105 and reserved byte 113 hold markers.
constexpr char const* golden = "A0 28 00 00 33 00 01 00 "
                               "19 00 01 00 00 00 19 00 00 00 01 00 C8 00 01 00 01 00 00*78 "
                               "03 5A 14 00 37 00 05 00 01 A5";
// A step is three 16-bit words, time_ms, k and l, so the first one, 19 00 01 00 00 00, reads as
// 25, 1, 0. The table has 16 steps: three in use, the anchored zero step and twelve aliases of it.
constexpr char const* golden_table =
    "[{time_ms: 25, k: 1, l: 0}, {time_ms: 25, k: 0, l: 1}, {time_ms: 200, k: 1, l: 1}, "
    "&z {time_ms: 0, k: 0, l: 0}, *z, *z, *z, *z, *z, *z, *z, *z, *z, *z, *z, *z]";

// members must not be empty, or the text would begin with a comma. init_table goes last here
// although it sits at offset 8, before init_step_count at 104, so the text does not follow the
// order of the block.
std::string with_table(std::string const& members, std::string const& table) {
    return "{" + members + ", init_table: " + table + "}";
}

TEST(KlineSettings, BlocksReadAndWriteBack) {
    std::string zeros = "[&z {time_ms: 0, k: 0, l: 0}";
    for (int i = 0; i < 15; ++i)
        zeros += ", *z";
    zeros += "]";
    // Byte 8 is the ninth byte and holds 19 hex, the low half of the first time_ms. The high half
    // lies past the end and counts as zero, which gives 25, and the other steps read as zeros.
    std::string const first_step = "[{time_ms: 25, k: 0, l: 0}, &z {time_ms: 0, k: 0, l: 0}, *z, "
                                   "*z, *z, *z, *z, *z, *z, *z, *z, *z, *z, *z, *z, *z]";
    // The rate is read as a name, so the tag keeps YAML from making 10400 a number.
    std::string const head = "baud_rate: !str 10400, spbrg: 51, brgh: 1";
    std::string const tail = "init_step_count: 3, rx_message_spacing: 20, tx_message_spacing: 55, "
                             "tx_byte_spacing: 5";
    std::string const full =
        with_table(head + ", " + tail + ", enable_checksum: true", golden_table);
    std::string const no_checksum = with_table(head + ", " + tail, golden_table);
    std::string const nine = with_table(head, first_step);
    // Rate code 0 has no name, so it reads as N/A and raises an event. The plain numbers next to
    // it are simply 0.
    std::string const zero_tree =
        with_table("baud_rate: N/A, spbrg: 0, brgh: 0, init_step_count: 0, rx_message_spacing: 0, "
                   "tx_message_spacing: 0, tx_byte_spacing: 0, enable_checksum: false",
                   zeros);

    // 113 and 114 bytes give the same tree because byte 113 is reserved. At 112 the checksum
    // switch, which begins at offset 112, drops out. The zero block can't restore inverted bits,
    // since N/A leaves the rate as it finds it.
    read_case const cases[] = {
        {"golden channel", golden, 114, full.c_str()},
        {"checksum switch is the last key", golden, 113, full.c_str()},
        {"112 bytes stop before the checksum switch", golden, 112, no_checksum.c_str()},
        {"nine bytes read the whole table", golden, 9, nine.c_str()},
        {"six bytes stop before brgh", golden, 6, "{baud_rate: !str 10400, spbrg: 51}"},
        {"empty block", golden, 0, "{}"},
        {"zero block",
         "00*114",
         114,
         zero_tree.c_str(),
         {traced({"Reading baud_rate"}, "Invalid option: 0")},
         false},
    };
    check_reads<iso9141_kwp_settings_condensed>(cases);

    read_case const step[] = {
        {"one step", "E8 03 01 00 FF FF", 6, "{time_ms: 1000, k: 1, l: 65535}"}};
    check_reads<iso9141_kwp_step>(step);
}

TEST(KlineSettings, Writes) {
    constexpr char const* marked = "00*105 5A 00*7 A5";
    // Sixteen steps of which only the first names a key: an empty step passes the length check and
    // leaves its bytes alone.
    std::string sixteen = "[{k: 7}";
    for (int i = 0; i < 15; ++i)
        sixteen += ", {}";
    sixteen += "]";
    std::string fifteen = "[{}";
    for (int i = 0; i < 14; ++i)
        fifteen += ", {}";
    fifteen += "]";
    // The fourth step holds the bad value and twelve empty ones bring the table to 16, so the
    // write gets past the length check and fails at index 3.
    std::string bad_step = "[{time_ms: 1, k: 2, l: 3}, {time_ms: 1, k: 2, l: 3}, "
                           "{time_ms: 1, k: 2, l: 3}, {time_ms: -1, k: 2}";
    for (int i = 0; i < 12; ++i)
        bad_step += ", {}";
    bad_step += "]";
    std::string const only_k = "{init_table: " + sixteen + ", enable_checksum: true}";
    std::string const short_table = "{init_table: " + fifteen + ", init_step_count: 2}";
    std::string const stopped = "{init_table: " + bad_step + ", init_step_count: 4}";

    // k of step 0 lands at 8 + 2 = 10. The table of fifteen is refused before a step is stored,
    // but the bad step comes after three good ones, which stay in bytes 8 to 25, while
    // init_step_count keeps its 0. A plain 10400 is accepted like the text, and 9601 matches no
    // rate. brgh 258 is 0102 hex, stored as 02 01.
    write_case const cases[] = {
        {"one key of one step, padding and reserved kept", marked, 114, only_k.c_str(), true,
         "00*10 07 00*94 5A 00*6 01 A5"},
        {"a table of fifteen is refused",
         marked,
         114,
         short_table.c_str(),
         false,
         marked,
         {traced({"Writing init_table"}, "Expected array of 16 elements")}},
        {"a rejected step key ends the walk",
         marked,
         114,
         stopped.c_str(),
         false,
         "00*8 01 00 02 00 03 00 01 00 02 00 03 00 01 00 02 00 03 00 00*78 00 5A 00*7 A5",
         {traced({"Writing init_table", "Writing array index 3", "Writing time_ms"},
                 "Expected unsigned integer from 0 to 65535, got -1")}},
        {"N/A keeps the rate", "11 22 00 00 00*110", 114, "{baud_rate: N/A, spbrg: 9}", true,
         "11 22 00 00 09 00*109"},
        {"rate without a name",
         marked,
         114,
         "{baud_rate: !str 9601}",
         false,
         marked,
         {traced({"Writing baud_rate"}, "Invalid option: 9601")}},
        {"rate as a number", marked, 114, "{baud_rate: 10400, brgh: 258}", true,
         "A0 28 00 00 00 00 02 01 00*97 5A 00*7 A5"},
    };
    check_writes<iso9141_kwp_settings_condensed>(cases);

    recorder r;
    EXPECT_EQ(settings_serializer<iso9141_kwp_settings_condensed>(&r.events).get_size(), 114u);
    EXPECT_EQ(settings_serializer<iso9141_kwp_step>(&r.events).get_size(), 6u);
}

// The full structure: the condensed golden bytes, then parity, the tester
// resistor and a reserved byte holding a marker.
TEST(KlineSettings, FullStructureAddsParityAndTesterResistor) {
    // The four added bytes are parity 2 (Odd) in bytes 114 and 115, the resistor switch in 116 and
    // the marker in 117.
    std::string const block = std::string(golden) + " 02 00 01 7E";
    std::string const members = "baud_rate: !str 10400, spbrg: 51, brgh: 1, init_step_count: 3, "
                                "rx_message_spacing: 20, tx_message_spacing: 55, "
                                "tx_byte_spacing: 5, enable_checksum: true";
    std::string const full =
        with_table(members + ", parity: Odd, enable_tester_resistor: true", golden_table);
    std::string const no_resistor = with_table(members + ", parity: Odd", golden_table);
    // Parity code 3 has no name, so the expected tree has N/A there, and the resistor switch after
    // it is still read.
    std::string const bad_parity = std::string(golden) + " 03 00 00 7E";
    std::string const unnamed =
        with_table(members + ", parity: N/A, enable_tester_resistor: false", golden_table);
    read_case const reads[] = {
        {"golden channel", block.c_str(), 118, full.c_str()},
        {"116 bytes stop before the tester resistor", block.c_str(), 116, no_resistor.c_str()},
        {"a parity without a name",
         bad_parity.c_str(),
         118,
         unnamed.c_str(),
         {traced({"Reading parity"}, "Invalid option: 3")},
         false},
    };
    check_reads<iso9141_kwp_settings>(reads);

    // The rows come in pairs around the offsets: 104 bytes give 4 keys and 105 give 5, as
    // init_step_count begins at 104. Padding byte 105 and reserved bytes 113 and 117 add none, so
    // 106, 114 and 118 repeat the count before them.
    key_count const rows[] = {{0, 0},    {1, 1},    {4, 1},   {5, 2},   {6, 2},    {7, 3},
                              {8, 3},    {9, 4},    {104, 4}, {105, 5}, {106, 5},  {107, 6},
                              {109, 7},  {111, 8},  {113, 9}, {114, 9}, {115, 10}, {116, 10},
                              {117, 11}, {118, 11}, {120, 11}};
    check_length_sweep<iso9141_kwp_settings>(rows);

    // Padding byte 105 and reserved bytes 113 and 117 hold markers.
    constexpr char const* marked = "00*105 5A 00*7 A5 00 00 00 7E";
    // The resistor switch takes the number 5 and stores 1, yet the text true is refused by
    // enable_checksum. Parity given as the number 1 is refused even though Even is stored as 1:
    // the name is needed. 12.7 loses its fraction and becomes 0C at offset 110, while 70000 is
    // refused because it exceeds 16 bits.
    write_case const writes[] = {
        {"parity by name, resistor by number", marked, 118,
         "{parity: Even, enable_tester_resistor: 5}", true, "00*105 5A 00*7 A5 01 00 01 7E"},
        {"N/A keeps the parity", "00*114 02 00 00 00", 118, "{parity: N/A}", true,
         "00*114 02 00 00 00"},
        {"parity names are matched exactly",
         marked,
         118,
         "{parity: even, enable_tester_resistor: true}",
         false,
         marked,
         {traced({"Writing parity"}, "Invalid option: even")}},
        {"a number is no parity",
         marked,
         118,
         "{parity: 1}",
         false,
         marked,
         {traced({"Writing parity"}, "Invalid option: 1")}},
        {"a text is no switch",
         marked,
         118,
         "{enable_checksum: !str true}",
         false,
         marked,
         {traced({"Writing enable_checksum"}, "Expected bool")}},
        {"a spacing out of range is refused, not cut",
         marked,
         118,
         "{tx_byte_spacing: 70000}",
         false,
         marked,
         {traced({"Writing tx_byte_spacing"},
                 "Expected unsigned integer from 0 to 65535, got 70000")}},
        {"a double spacing is truncated", marked, 118, "{tx_byte_spacing: 12.7}", true,
         "00*105 5A 00 00 00 00 0C 00 00 A5 00 00 00 7E"},
    };
    check_writes<iso9141_kwp_settings>(writes);

    recorder r;
    settings_serializer<iso9141_kwp_settings> ser(&r.events);
    EXPECT_EQ(ser.get_size(), 118u);
    // With length 0 no member begins inside the block, so even a value that is not an object is
    // accepted. The temporary vector from hex lives until the call has returned.
    EXPECT_TRUE(ser.set(value("not an object"), hex(marked).data(), 0));
}

} // namespace
