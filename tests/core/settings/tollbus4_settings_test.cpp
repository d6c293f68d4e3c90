// The three Tollbus 4 layouts: the Industrial, the 4-4 (with the 4-2EL) and
// the 4-2 (with the 4-1).

#include "core/settings/tollbus4_2_settings.h"
#include "core/settings/tollbus4_4_settings.h"
#include "core/settings/tollbus4_industrial_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using offsets = std::vector<std::pair<std::string, std::size_t>>;

// Asks the factory for a serializer for each device number and compares its size and concrete type
// with those of T. A failed ASSERT_TRUE leaves this helper only: the remaining numbers are
// skipped, but the calling test goes on.
template <class T> void expect_made_for(std::initializer_list<std::uint32_t> types) {
    for (std::uint32_t type : types) {
        SCOPED_TRACE(type);
        // Declared before the serializer that receives its address, so it is destroyed after it.
        event_manager events;
        auto made = isettings_serializer::create(device_type{type}, &events);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->get_size(), sizeof(T));
        isettings_serializer const& ser = *made;
        EXPECT_EQ(typeid(ser), typeid(settings_serializer<T>));
    }
}

TEST(Tollbus4Settings, MembersSitWhereTheDeviceKeepsThem) {
    // The distance between neighbours shows the widths: pwr_man_timeout has four bytes here (180
    // to 184), the three enable words have two each, and can_terminations has eight. The write
    // cases further down depend on these widths for their range limits.
    EXPECT_EQ(keyed_offsets<tollbus4_industrial_settings>(),
              (offsets{{"dwcan_1", 0},
                       {"dwcan_2", 22},
                       {"ethernet", 44},
                       {"lin_1", 52},
                       {"kline_1", 62},
                       {"pwr_man_timeout", 180},
                       {"pwr_man_enable", 184},
                       {"enable_performance_blast_test", 186},
                       {"iso15765_offset", 188},
                       {"enable_network_on_boot", 190},
                       {"net_enables_1", 192},
                       {"net_enables_2", 194},
                       {"net_enables_3", 196},
                       {"can_terminations", 200},
                       {"flags", 208},
                       {"ethernet_2", 212}}));
    // The gaps at 187 and 191 each follow a one-byte switch. The one at 198 spans two bytes, up to
    // can_terminations at 200.
    EXPECT_EQ(reserved_offsets<tollbus4_industrial_settings>(),
              (std::vector<std::size_t>{187, 191, 198}));
    // Same key names, other widths: pwr_man_timeout has two bytes here (324 to 326) and
    // net_enables_1 has four (90 to 94), while net_enables_2 has two. The eight-byte
    // can_terminations starts at 302, which is no multiple of eight, so the struct has to be
    // packed.
    EXPECT_EQ(keyed_offsets<tollbus4_4_settings>(), (offsets{{"enable_performance_blast_test", 0},
                                                             {"dwcan_1", 2},
                                                             {"dwcan_2", 24},
                                                             {"dwcan_3", 46},
                                                             {"dwcan_4", 68},
                                                             {"net_enables_1", 90},
                                                             {"lin_1", 94},
                                                             {"enable_network_on_boot", 104},
                                                             {"iso15765_offset", 106},
                                                             {"kline_1", 110},
                                                             {"net_enables_2", 228},
                                                             {"text_api", 230},
                                                             {"can_terminations", 302},
                                                             {"ethernet_1", 310},
                                                             {"flags", 318},
                                                             {"pwr_man_enable", 322},
                                                             {"pwr_man_timeout", 324},
                                                             {"ethernet_2", 326}}));
    EXPECT_EQ(reserved_offsets<tollbus4_4_settings>(), (std::vector<std::size_t>{1, 105, 108}));
    // A single eight-byte net_enables (46 to 54) takes the place of the numbered words, and the
    // timeout is four bytes wide again (62 to 66).
    EXPECT_EQ(keyed_offsets<tollbus4_2_settings>(), (offsets{{"enable_performance_blast_test", 0},
                                                             {"dwcan_1", 2},
                                                             {"dwcan_2", 24},
                                                             {"net_enables", 46},
                                                             {"can_terminations", 54},
                                                             {"pwr_man_timeout", 62},
                                                             {"pwr_man_enable", 66},
                                                             {"enable_network_on_boot", 68},
                                                             {"iso15765_offset", 70},
                                                             {"text_api", 72},
                                                             {"flags", 144}}));
    EXPECT_EQ(reserved_offsets<tollbus4_2_settings>(), (std::vector<std::size_t>{1, 69}));

    expect_library_records_on_members<tollbus4_industrial_settings>("Tollbus4IndustrialSettings");
    expect_library_records_on_members<tollbus4_4_settings>("Tollbus4_4Settings");
    // The same struct is checked against two library classes, so a change made for one of them
    // must also suit the other.
    expect_library_records_on_members<tollbus4_4_settings>("Tollbus4_2ELSettings");
    expect_library_records_on_members<tollbus4_2_settings>("Tollbus4_2Settings");
    // The 4-1's library class reaches only the CAN half of the first channel.
    auto const* one = qorzen::SettingsLayout::Find("Tollbus4_1Settings");
    // Ends the test here if the library has no such entry, since the next lines go through the
    // pointer.
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->structureSize, sizeof(tollbus4_2_settings));
    ASSERT_EQ(one->can.size(), 1u);
    // Field index 2 counts the reserved byte: enable_performance_blast_test is 0, the reserved
    // byte 1 and dwcan_1 2. A member added in front would shift the index.
    EXPECT_EQ(one->can[0].offset, (reflect::field_offset<tollbus4_2_settings, 2>));
    EXPECT_TRUE(one->canfd.empty());

    expect_made_for<tollbus4_industrial_settings>({19});
    // Two device numbers share one layout, here and in the next line, so both must lead to the
    // same serializer type.
    expect_made_for<tollbus4_4_settings>({17, 18});
    expect_made_for<tollbus4_2_settings>({15, 16});
    event_manager events;
    using industrial_flags = bit_pack<tollbus4_industrial_settings::bit_pack, 4>;
    EXPECT_EQ(settings_serializer<industrial_flags>(&events).get_size(), 4u);
}

TEST(Tollbus4Settings, EveryLengthReadsTheMembersThatBeginInside) {
    // At 200 the thirteen members before can_terminations count and that one does not, as it
    // begins exactly at the end. Length 209 adds it and the flags at 208, of which one byte is
    // inside. Two bytes beyond the struct, at 230, add no key.
    key_count const industrial[] = {{0, 0}, {200, 13}, {209, 15}, {228, 16}, {230, 16}};
    check_length_sweep<tollbus4_industrial_settings>(industrial);
    // Length 106 ends where iso15765_offset begins, which leaves eight keys. Length 326 likewise
    // stops right before ethernet_2.
    key_count const four[] = {{0, 0}, {106, 8}, {319, 15}, {326, 17}, {342, 18}};
    check_length_sweep<tollbus4_4_settings>(four);
    // Length 146 cuts the flags word at 144 in half, and its key still counts as the eleventh.
    key_count const two[] = {{0, 0}, {70, 8}, {146, 11}, {148, 11}};
    check_length_sweep<tollbus4_2_settings>(two);
}

TEST(Tollbus4Settings, RandomBlocksWriteBackBitForBit) {
    // Length 200 falls on a border between members, 209 leaves one byte of the flags, and 220 ends
    // inside ethernet_2, which runs from 212 to 228.
    check_random_round_trips<tollbus4_industrial_settings>({200, 209, 220});
    // Borders at 106 and 326, and cuts inside the flags (319) and ethernet_2 (330).
    check_random_round_trips<tollbus4_4_settings>({106, 319, 326, 330});
    check_random_round_trips<tollbus4_2_settings>({70, 146});
}

TEST(Tollbus4Settings, IndustrialWrites) {
    // The A5 filler makes a stray write visible. Flags take bits 0 to 3 in the order listed, so F0
    // with true, false, true, true becomes FD. The value 4294967297 is 2^32 + 1 and would be
    // stored as 1 if it were cut to the timeout's 32 bits. The eight-byte terminations take
    // 4294967298 whole, as 2 in the low half and 1 in the high half.
    write_case const cases[] = {
        {"the four flags in their bits, bits 4 to 31 kept", "A5*208 F0 FF FF FF A5*16", 228,
         "{flags: {disable_usb_check_on_boot: true, enable_latency_test: false, "
         "bus_message_to_android: true, enable_pc_ethernet_comm: true}}",
         true, "A5*208 FD FF FF FF A5*16"},
        {"a text flag fails the write",
         "A5*208 00 00 00 00 A5*16",
         228,
         "{flags: {disable_usb_check_on_boot: true, bus_message_to_android: x, "
         "enable_pc_ethernet_comm: true}, ethernet_2: {link_speed: 10Mbps}}",
         false,
         "A5*208 01 00 00 00 A5*16",
         {traced({"Writing flags", "Writing bus_message_to_android"}, "Expected bool")}},
        {"the timeout refuses 4294967297, not cut",
         "A5*228",
         228,
         "{pwr_man_timeout: 4294967297, pwr_man_enable: Disabled}",
         false,
         "A5*228",
         {traced({"Writing pwr_man_timeout"},
                 "Expected unsigned integer from 0 to 4294967295, got 4294967297")}},
        {"a negative timeout",
         "A5*228",
         228,
         "{pwr_man_timeout: -1, pwr_man_enable: Disabled}",
         false,
         "A5*228",
         {traced({"Writing pwr_man_timeout"},
                 "Expected unsigned integer from 0 to 4294967295, got -1")}},
        {"terminations from a double and beyond 32 bits", "A5*228", 228, "{can_terminations: 7.9}",
         true, "A5*200 07 00 00 00 00 00 00 00 A5*20"},
        {"terminations beyond 32 bits", "A5*228", 228, "{can_terminations: 4294967298}", true,
         "A5*200 02 00 00 00 01 00 00 00 A5*20"},
        {"terminations from a bool", "A5*228", 228, "{can_terminations: true}", true,
         "A5*200 01 00 00 00 00 00 00 00 A5*20"},
    };
    check_writes<tollbus4_industrial_settings>(cases);
}

TEST(Tollbus4Settings, FourAndTwoWrites) {
    // An option is chosen by its name: the number 1 is refused, though enable_latency_test before
    // it has already set bit 0. N/A is accepted and leaves the stored bit as it is. The timeout is
    // 16 bits wide here, so 65537, which would be cut to 1, is out of range. A negative number is
    // refused even for the eight-byte terminations, and the members after it keep their A5 bytes.
    write_case const four[] = {
        {"interface Ethernet: bit 1 only", "A5*318 F4 FF FF FF A5*20", 342,
         "{flags: {interface_type: Ethernet}}", true, "A5*318 F6 FF FF FF A5*20"},
        {"the number 1 names no interface",
         "A5*318 00 00 00 00 A5*20",
         342,
         "{flags: {enable_latency_test: true, interface_type: 1}, pwr_man_enable: Disabled}",
         false,
         "A5*318 01 00 00 00 A5*20",
         {traced({"Writing flags", "Writing interface_type"}, "Invalid option: 1")}},
        {"N/A keeps the interface", "A5*318 02 00 00 00 A5*20", 342,
         "{flags: {enable_latency_test: false, interface_type: N/A}}", true,
         "A5*318 02 00 00 00 A5*20"},
        {"a 16-bit timeout after the enable", "A5*342", 342,
         "{pwr_man_enable: Instant Wakeup, pwr_man_timeout: 65535}", true,
         "A5*322 02 00 FF FF A5*16"},
        {"the 16-bit timeout refuses 65537, not cut",
         "A5*342",
         342,
         "{pwr_man_timeout: 65537, ethernet_2: {link_speed: 10Mbps}}",
         false,
         "A5*342",
         {traced({"Writing pwr_man_timeout"},
                 "Expected unsigned integer from 0 to 65535, got 65537")}},
        {"a 32-bit enable word", "A5*342", 342, "{net_enables_1: 4294967295}", true,
         "A5*90 FF FF FF FF A5*248"},
        {"negative terminations leave the later members",
         "A5*342",
         342,
         "{can_terminations: -1, ethernet_1: {led_mode: 1}, flags: {enable_latency_test: "
         "true}}",
         false,
         "A5*342",
         {traced({"Writing can_terminations"},
                 "Expected unsigned integer from 0 to 18446744073709551615, got -1")}},
    };
    check_writes<tollbus4_4_settings>(four);

    // In this layout enable_latency_test is bit 1, giving 02, whereas the 4-4 layout has it in bit
    // 0. In the 70-byte block iso15765_offset would begin at 70 and is skipped, yet the write
    // succeeds. Byte 69 is reserved and keeps its A5.
    write_case const two[] = {
        {"only enable_latency_test: bit 1", "A5*144 00 00 00 00", 148,
         "{flags: {enable_latency_test: true}}", true, "A5*144 02 00 00 00"},
        {"negative enables leave the later members",
         "A5*148",
         148,
         "{net_enables: -1, can_terminations: 1}",
         false,
         "A5*148",
         {traced({"Writing net_enables"},
                 "Expected unsigned integer from 0 to 18446744073709551615, got -1")}},
        {"a 70-byte block stops at its end", "A5*70", 70,
         "{enable_network_on_boot: false, iso15765_offset: 1, flags: {enable_latency_test: "
         "true}}",
         true, "A5*68 00 A5"},
    };
    check_writes<tollbus4_2_settings>(two);
}

} // namespace
