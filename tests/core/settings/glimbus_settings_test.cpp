/*
 * Pins the 64-byte glimbus settings block against its serializer: where the members sit, how many
 * keys a shortened block yields, and which bytes a write leaves behind. The layout, sweep and
 * round-trip tests hand the work to the templates in layout_cases.h, which build their own blocks
 * and serializers. The last test drives the serializer directly first, then runs a table of write
 * cases given as hex text and YAML.
 */
#include "core/settings/glimbus_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<glimbus_settings>;

TEST(GlimbusSettings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<glimbus_settings>(), (std::vector<std::pair<std::string, std::size_t>>{
                                                     {"ecu_id", 0},
                                                     {"dwcan_1", 4},
                                                     {"swcan_1", 16},
                                                     {"lsftcan_1", 30},
                                                     {"net_enables", 42},
                                                     {"enable_network_on_boot", 44},
                                                     {"iso15765_offset", 46},
                                                     {"enable_performance_blast_test", 48},
                                                     {"pwr_man_timeout", 50},
                                                     {"pwr_man_enable", 54},
                                                     {"selectable_network", 56},
                                                     {"can_terminations", 58},
                                                     {"flags", 60}}));
    // Bytes 45 and 49 follow one-byte flags at 44 and 48, so the next members start at the even
    // offsets 46 and 50. They yield no key.
    EXPECT_EQ(reserved_offsets<glimbus_settings>(), (std::vector<std::size_t>{45, 49}));
    expect_library_records_on_members<glimbus_settings>("GlimbusSettings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{26}, &events);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_size(), 64u);
    // typeid on a reference to a polymorphic type gives the dynamic type, so this checks which
    // serializer the factory picked for device type 26, not just that it returned one.
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(GlimbusSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // A member counts once its first byte is inside. Length 45 takes the six members at offsets 0
    // to 44, and 61 already takes flags, which begins at 60, so longer blocks add no key.
    key_count const rows[] = {{0, 0}, {45, 6}, {61, 13}, {62, 13}, {64, 13}, {66, 13}};
    check_length_sweep<glimbus_settings>(rows);
}

TEST(GlimbusSettings, RandomBlocksWriteBackBitForBit) {
    // 10 ends inside dwcan_1 (4 to 15), 45 just before a reserved byte, 57 halfway through the two
    // bytes of selectable_network, and 62 halfway through flags.
    check_random_round_trips<glimbus_settings>({10, 45, 57, 62});
}

TEST(GlimbusSettings, ReadsAndWrites) {
    // The DW CAN settings have the fault-tolerant channel's record.
    std::mt19937_64 rng(3);
    bytes block = make_random_block<glimbus_settings>(rng).bytes;
    recorder r;
    value const tree = serializer(&r.events).get(block.data(), 64);
    std::vector<std::string> dw, lsft;
    for (auto const& [key, member] : tree.get("dwcan_1").get_object())
        dw.push_back(key);
    for (auto const& [key, member] : tree.get("lsftcan_1").get_object())
        lsft.push_back(key);
    EXPECT_EQ(dw, lsft);
    EXPECT_EQ(r.take(), std::vector<std::string>{});

    // The A5 filler shows which bytes a write touched. Values are stored low byte first, so LSFT
    // CAN, code 1, becomes 01 00 at offset 56. 65537 cut to 16 bits would be 1, hence the range
    // check. In the 45-byte case iso15765_offset begins at 46, past the end, so it is skipped and
    // the write still succeeds.
    write_case const cases[] = {
        {"a selectable network by name, 16 bits", "A5*64", 64, "{selectable_network: LSFT CAN}",
         true, "A5*56 01 00 A5*6"},
        {"N/A keeps the network", "A5*64", 64, "{selectable_network: N/A}", true, "A5*64"},
        {"a name outside the table stops before the terminations",
         "A5*64",
         64,
         "{selectable_network: CAN FD, can_terminations: 1, flags: {enable_latency_test: "
         "true}}",
         false,
         "A5*64",
         {traced({"Writing selectable_network"}, "Invalid option: CAN FD")}},
        {"16-bit terminations refuse 65537, not cut",
         "A5*64",
         64,
         "{can_terminations: 65537}",
         false,
         "A5*64",
         {traced({"Writing can_terminations"},
                 "Expected unsigned integer from 0 to 65535, got 65537")}},
        {"a double is cut to its integer", "A5*64", 64, "{can_terminations: 7.9}", true,
         "A5*58 07 00 A5*4"},
        {"flags in the device's order", "A5*60 00 00 00 00", 64,
         "{flags: {disable_usb_check_on_boot: true, enable_latency_test: false}}", true,
         "A5*60 01 00 00 00"},
        {"a 45-byte block stops at its end", "A5*45", 45,
         "{enable_network_on_boot: true, iso15765_offset: 1}", true, "A5*44 01"},
    };
    check_writes<glimbus_settings>(cases);
}

} // namespace
