/*
 * Checks a 156-byte settings record that nests smaller records and bit packs. After the offsets
 * and sizes come the length sweep and the random round trips, then two tests of its finer points:
 * a bit field whose code has no name, and a table of writes that gives the whole block before and
 * after. The expected bytes follow from the offsets in the first test, so a moved member changes
 * the later tables as well.
 */
#include "core/settings/velwbms_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<velwbms_settings>;
using offsets = std::vector<std::pair<std::string, std::size_t>>;

TEST(VelwbmsSettings, MembersSitWhereTheDeviceKeepsThem) {
    // The two 64-bit words show that the record is packed: can_terminations begins at 2 and
    // net_enables_5 at 148, neither a multiple of 8.
    EXPECT_EQ(keyed_offsets<velwbms_settings>(),
              (offsets{{"enable_performance_blast_test", 0},
                       {"can_terminations", 2},
                       {"dwcan_1", 10},
                       {"dwcan_2", 32},
                       {"net_enables_1", 54},
                       {"net_enables_2", 56},
                       {"net_enables_3", 58},
                       {"iso15765_offset", 60},
                       {"flags", 62},
                       {"ethernet", 66},
                       {"ethernet_2", 74},
                       {"pwr_man_timeout", 90},
                       {"pwr_man_enable", 94},
                       {"enable_network_on_boot", 96},
                       {"spi_config", 108},
                       {"wil_1", 110},
                       {"wil_2", 118},
                       {"wil_1_network_metadata_buff_count", 126},
                       {"wil_2_network_metadata_buff_count", 128},
                       {"gateway", 130},
                       {"net_enables_4", 146},
                       {"net_enables_5", 148}}));
    // The reserved stretch from 98 runs up to spi_config at 108, ten bytes that no key reaches.
    EXPECT_EQ(reserved_offsets<velwbms_settings>(), (std::vector<std::size_t>{1, 97, 98}));
    // Offsets of a nested record count from its own start. In the block they add up: using_port_b
    // of wil_2 is at 118 + 1 = 119.
    EXPECT_EQ(keyed_offsets<wil_connection_settings>(),
              (offsets{{"using_port_a", 0},
                       {"using_port_b", 1},
                       {"attempt_connect", 2},
                       {"fault_servicing_manager_id", 3},
                       {"fault_servicing_enable", 4},
                       {"wil_network_data_capture_enable", 5},
                       {"sensor_buffer_size", 6}}));
    EXPECT_EQ(keyed_offsets<wbms_gateway_settings>(),
              (offsets{{"gateway_1", 0}, {"gateway_2", 2}}));
    // Two settings of 2 bytes fill the first 4 of the gateway's 16 bytes; the reserved rest is 12
    // bytes.
    EXPECT_EQ(reserved_offsets<wbms_gateway_settings>(), (std::vector<std::size_t>{4}));
    expect_library_records_on_members<velwbms_settings>("VELwBMSSettings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{27}, &events);
    ASSERT_TRUE(made);
    // net_enables_5 begins at 148 and is 8 bytes long, which ends the record at 156.
    EXPECT_EQ(made->get_size(), 156u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
    // The packs report their records' sizes; the switch is 32 bits in memory.
    std::pair<std::uint32_t, std::uint32_t> const sizes[] = {
        {settings_serializer<spi_port_settings>(&events).get_size(), 2},
        {settings_serializer<spi_port>(&events).get_size(), 1},
        {settings_serializer<wil_connection_settings>(&events).get_size(), 8},
        {settings_serializer<wbms_gateway_settings>(&events).get_size(), 16},
        {settings_serializer<wbms_gateway_setting>(&events).get_size(), 2},
        {settings_serializer<bit_pack<velwbms_settings::bit_pack, 4>>(&events).get_size(), 4},
        {settings_serializer<bit_pack<spi_port::bit_pack, 1>>(&events).get_size(), 8},
    };
    // A pack's reported size need not be the space it takes in the block: the pack inside spi_port
    // gives 8, while spi_port itself gives 1.
    for (auto const& [made_size, expected] : sizes)
        EXPECT_EQ(made_size, expected);
}

TEST(VelwbmsSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // The count stays at 14 from 97 to 108 bytes because just reserved bytes lie there. It rises
    // at 109, when the first byte of spi_config is inside, and again at 149 with the first byte of
    // the last 64-bit word.
    key_count const rows[] = {{0, 0},    {2, 1},    {3, 2},    {97, 14},  {108, 14},
                              {109, 15}, {147, 21}, {149, 22}, {156, 22}, {158, 22}};
    check_length_sweep<velwbms_settings>(rows);
}

TEST(VelwbmsSettings, RandomBlocksWriteBackBitForBit) {
    // Inside the first 64-bit word, the flag word, the SPI ports, a gateway
    // setting and the last 64-bit word.
    check_random_round_trips<velwbms_settings>({3, 64, 109, 131, 149, 150});
}

TEST(VelwbmsSettings, ASpiModeWithoutANameReadsAsNaAndIsKept) {
    std::mt19937_64 rng(5);
    bytes block = make_random_block<velwbms_settings>(rng).bytes;
    // External, WIL, mode 5, the three unused bits set; port B all zero.
    block[108] = 0xF5;
    // Read from the lowest bit, 0xF5 is 1 for External, 0 for WIL, then 101 in bits 2 to 4 for
    // mode 5, and 111 in the unused top bits. Zero in port B gives code 0 in each field, and those
    // codes have names.
    block[109] = 0x00;
    bytes const before = block;
    recorder r;
    serializer ser(&r.events);
    value const tree = ser.get(block.data(), 156);
    // The whole list is compared, so the rest of the block, port B included, must read without an
    // event.
    EXPECT_EQ(r.take(), (std::vector<std::string>{traced({"Reading spi_config", "Reading port_a",
                                                          "Reading config", "Reading mode"},
                                                         "Invalid option: 5")}));
    EXPECT_EQ(tree.get("spi_config"),
              yaml("{port_a: {config: {onboard_external: External (isoSPI), type: WIL, mode: N/A}},"
                   " port_b: {config: {onboard_external: Onboard, type: WIL, mode: Master}}}"));
    // The tree now carries N/A for the mode. Writing it back has to leave those three bits as they
    // are, along with the unused ones, or the block would differ from its copy; it also must not
    // raise an event.
    EXPECT_TRUE(ser.set(tree, block.data(), 156));
    EXPECT_EQ(block, before);
    EXPECT_EQ(r.take(), std::vector<std::string>{});
    r.expect_clean();

    // A 109-byte block reads port B from the zero byte it is padded with.
    auto cut = exact_copy(before, 109);
    value const short_tree = ser.get(cut.get(), 109);
    // spi_config begins at 108, inside the block, so both ports are read although port B's byte at
    // 109 is past the end. The zero in its place reads as code 0 in each field.
    EXPECT_EQ(short_tree.get("spi_config").get("port_b"),
              yaml("{config: {onboard_external: Onboard, type: WIL, mode: Master}}"));
    // Port A still holds mode 5, so the short read reports it again; the events are taken off the
    // list here.
    r.take();
}

// The first value that cannot be stored ends the write, and what was stored before it stays. With
// the mode Fast, port A already holds External in bit 0 and Raw in bit 1, hence 03, while port B
// and wil_1 are untouched.
TEST(VelwbmsSettings, Writes) {
    // A row holds a name, the block before, its length, the YAML, the expected result, the block
    // after and the events, if there are any. A5*62 stands for 62 bytes of A5; with this filler a
    // stray zero shows up. Modes sit in bits 2 to 4, so mode 5 adds 14 hex, and PMS Emulation
    // turns E2 into EA. The other bits of the byte, such as port B's type in bit 1, are kept.
    write_case const cases[] = {
        {"only enable_latency_test: bit 1, the others kept", "A5*62 F9 FF FF FF A5*90", 156,
         "{flags: {enable_latency_test: true}}", true, "A5*62 FB FF FF FF A5*90"},
        {"a text flag fails the write",
         "A5*62 00 00 00 00 A5*90",
         156,
         "{flags: {disable_usb_check_on_boot: x, enable_latency_test: true}, "
         "enable_network_on_boot: true}",
         false,
         "A5*62 00 00 00 00 A5*90",
         {traced({"Writing flags", "Writing disable_usb_check_on_boot"}, "Expected bool")}},
        {"a bad mode of port A leaves port B",
         "A5*108 00 00 A5*46",
         156,
         "{spi_config: {port_a: {config: {onboard_external: External (isoSPI), type: Raw, mode: "
         "Fast}}, port_b: {config: {onboard_external: External (isoSPI)}}}, wil_1: "
         "{attempt_connect: true}}",
         false,
         "A5*108 03 00 A5*46",
         {traced({"Writing spi_config", "Writing port_a", "Writing config", "Writing mode"},
                 "Invalid option: Fast")}},
        {"N/A keeps port B's type and goes on to its mode", "A5*108 E0 E2 A5*46", 156,
         "{spi_config: {port_b: {config: {type: N/A, mode: PMS Emulation}}}}", true,
         "A5*108 E0 EA A5*46"},
        // A code without a name comes back from a file as its number, if
        // its bits hold it.
        {"a mode without a name, as its number", "A5*108 00 00 A5*46", 156,
         "{spi_config: {port_a: {config: {mode: 5}}}}", true, "A5*108 14 00 A5*46"},
        {"a mode beyond the 3 bits",
         "A5*108 00 00 A5*46",
         156,
         "{spi_config: {port_a: {config: {mode: 9}}}}",
         false,
         "A5*108 00 00 A5*46",
         {traced({"Writing spi_config", "Writing port_a", "Writing config", "Writing mode"},
                 "Option 9 does not fit in 3 bits")}},
        {"UDP Multicast is 3", "A5*156", 156, "{gateway: {gateway_2: {network: UDP Multicast}}}",
         true, "A5*132 03 A5*23"},
        {"a bad network of gateway 1 leaves the rest of the gateway and what follows",
         "A5*156",
         156,
         "{gateway: {gateway_1: {network: CAN, canfd_enable: true}, gateway_2: {canfd_enable: "
         "true}}, net_enables_4: 1, net_enables_5: 1}",
         false,
         "A5*156",
         {traced({"Writing gateway", "Writing gateway_1", "Writing network"},
                 "Invalid option: CAN")}},
        {"the gateway's 12 unused bytes are kept", "A5*156", 156,
         "{gateway: {gateway_1: {network: None, canfd_enable: false}, gateway_2: {network: "
         "DWCAN 02, canfd_enable: true}}}",
         true, "A5*130 00 00 02 01 A5*22"},
        {"64-bit terminations take the largest number", "A5*156", 156,
         "{can_terminations: 18446744073709551615}", true, "A5*2 FF*8 A5*146"},
        {"negative terminations",
         "A5*156",
         156,
         "{can_terminations: -1, iso15765_offset: -2}",
         false,
         "A5*156",
         {traced({"Writing can_terminations"},
                 "Expected unsigned integer from 0 to 18446744073709551615, got -1")}},
        {"a signed offset", "A5*156", 156, "{iso15765_offset: -2}", true, "A5*60 FE FF A5*94"},
        {"a WIL network's settings", "A5*156", 156,
         "{wil_2: {using_port_b: true, fault_servicing_manager_id: Manager 1, sensor_buffer_size: "
         "513}}",
         true, "A5*119 01 A5 01 A5 A5 01 02 A5*30"},
        {"a 64-bit word cut by a 149-byte block is written up to its end", "A5*149", 149,
         "{net_enables_4: 2, net_enables_5: 1}", true, "A5*146 02 00 01"},
    };
    // The expected positions come from the offsets: gateway begins at 130 and its second setting 2
    // bytes later, so its network is byte 132. Numbers are stored low byte first: 513 is 01 02 and
    // -2 is FE FF. In the 149-byte block the last word has room for its lowest byte, and the 1
    // goes there.
    check_writes<velwbms_settings>(cases);

    // A number where a sub-structure or pack belongs is a misuse of the tree.
    std::vector<unsigned char> block(156, 0xA5);
    serializer ser(nullptr);
    // A wrong scalar makes set return false with an event, as in the rows above. A scalar in place
    // of a mapping throws instead, and it does so for a nested record as well as for a bit pack.
    for (char const* tree : {"{spi_config: 1}", "{gateway: 1}", "{flags: 1}"}) {
        SCOPED_TRACE(tree);
        EXPECT_THROW(ser.set(yaml(tree), block.data(), 156), std::runtime_error);
    }
}

} // namespace
