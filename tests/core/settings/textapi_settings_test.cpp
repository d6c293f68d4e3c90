/*
 * Tests the 72-byte text API block: four channels of 12 bytes, with a 4-byte enables word between
 * the second and the third, and 20 reserved bytes at the end. One sample block and its tree serve
 * both directions, first cut to several lengths for reading and then written over zeroed or marked
 * blocks. The cases pin down little-endian identifiers, the stop at the first rejected value and
 * the reserved bytes that stay untouched.
 */
#include "core/settings/textapi_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

// Numbers have their low byte first, so E0 07 00 00 is 0x7E0, or 2016. The bytes 11 22 33 and the
// closing 5A run are reserved and have no counterpart in the tree.
constexpr char const* block72 = "E0 07 00 00 E8 07 00 00 01 11 22 33 "
                                "01 00 00 00 02 00 00 00 00 00 00 00 "
                                "05 00 00 00 "
                                "FF FF FF 1F 00 00 00 80 01 00 00 00 "
                                "00*12 5A*20";
// The rx_id 2147483648 has just its top bit set and would come out negative if it were read as
// signed.
constexpr char const* tree72 = R"(
can_1: {tx_id: 2016, rx_id: 2024, use_extended_arbid: true}
can_2: {tx_id: 1, rx_id: 2, use_extended_arbid: false}
net_enables: 5
can_3: {tx_id: 536870911, rx_id: 2147483648, use_extended_arbid: true}
can_4: {tx_id: 0, rx_id: 0, use_extended_arbid: false}
)";

TEST(TextApiSettings, BlocksReadAndWriteBack) {
    read_case const channel[] = {
        {"channel, reserved bytes kept", "E0 07 00 00 E8 07 00 00 01 AA BB CC", 12,
         "{tx_id: 2016, rx_id: 2024, use_extended_arbid: true}"},
    };
    check_reads<text_api_can_options>(channel);

    // The third channel starts at 12 + 12 + 4 = 28, so a length of 30 leaves two bytes of its
    // tx_id. FF FF then reads as 65535 and the missing bytes count as zero. At length 24 the
    // enables word has not begun, and its key is absent.
    read_case const cases[] = {
        {"four channels and the enables", block72, 72, tree72},
        {"third channel cut short", block72, 30, R"(
can_1: {tx_id: 2016, rx_id: 2024, use_extended_arbid: true}
can_2: {tx_id: 1, rx_id: 2, use_extended_arbid: false}
net_enables: 5
can_3: {tx_id: 65535, rx_id: 0, use_extended_arbid: false}
)"},
        {"two channels", block72, 24, R"(
can_1: {tx_id: 2016, rx_id: 2024, use_extended_arbid: true}
can_2: {tx_id: 1, rx_id: 2, use_extended_arbid: false}
)"},
        {"empty block", block72, 0, "{}"},
    };
    check_reads<text_api_settings>(cases);
}

TEST(TextApiSettings, Writes) {
    constexpr char const* zero = "00*72";
    // The value 4294969312 is 2^32 + 2016, so cutting it to 32 bits would store a believable 2016;
    // it must be refused instead. The switch of can_3 is byte 28 + 8 = 36, and the number 2 is
    // stored there as 01. Keys past the given length are skipped without failing the write, as the
    // 24-byte case shows.
    write_case const cases[] = {
        {"a rejected identifier ends the walk",
         zero,
         72,
         R"({can_1: {tx_id: 2016, rx_id: 2024, use_extended_arbid: true},
             can_2: {tx_id: 1, rx_id: abc, use_extended_arbid: true},
             net_enables: 5, can_3: {tx_id: 3}})",
         false,
         "E0 07 00 00 E8 07 00 00 01 00 00 00 01 00*59",
         {traced({"Writing can_2", "Writing rx_id"}, "Expected unsigned integer")}},
        {"identifier wider than 32 bits",
         zero,
         72,
         "{can_1: {tx_id: 4294969312}}",
         false,
         zero,
         {traced({"Writing can_1", "Writing tx_id"},
                 "Expected unsigned integer from 0 to 4294967295, got 4294969312")}},
        {"negative identifier",
         zero,
         72,
         "{can_4: {rx_id: -1}}",
         false,
         zero,
         {traced({"Writing can_4", "Writing rx_id"},
                 "Expected unsigned integer from 0 to 4294967295, got -1")}},
        {"extended switch from a number", zero, 72, "{can_3: {use_extended_arbid: 2}}", true,
         "00*36 01 00*35"},
        {"extended switch from a text",
         zero,
         72,
         "{can_3: {use_extended_arbid: !str true}}",
         false,
         zero,
         {traced({"Writing can_3", "Writing use_extended_arbid"}, "Expected bool")}},
        {"nothing from the length on", zero, 24, tree72, true,
         "E0 07 00 00 E8 07 00 00 01 00 00 00 01 00 00 00 02 00*55"},
        {"reserved bytes are never written", "00*52 5A*20", 72, tree72, true,
         "E0 07 00 00 E8 07 00 00 01 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 05 00 00 00 "
         "FF FF FF 1F 00 00 00 80 01 00 00 00 00*12 5A*20"},
    };
    check_writes<text_api_settings>(cases);

    recorder r;
    EXPECT_EQ(settings_serializer<text_api_settings>(&r.events).get_size(), 72u);
    EXPECT_EQ(settings_serializer<text_api_can_options>(&r.events).get_size(), 12u);
    bytes block = hex(zero);
    // A plain number where a channel's mapping belongs throws, whereas a bad value inside a
    // mapping makes the write return false with a message.
    EXPECT_THROW(
        settings_serializer<text_api_settings>(&r.events).set(yaml("{can_2: 7}"), block.data(), 72),
        std::runtime_error);
    r.expect_clean();
}

} // namespace
