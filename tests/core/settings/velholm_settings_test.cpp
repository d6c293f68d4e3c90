/*
 * Checks the 348-byte settings block of the velholm serializer, including the switch settings
 * nested in it and the PTP parameters nested in those. Offsets, sizes and the class built for
 * device type 25 come first, followed by cut-off lengths and random round trips. Hand-written
 * blocks then tie single bytes to names, numbers and traces, both when reading and when writing. A
 * shared template checks the rule for arrays of port modes on this switch and on the larger
 * velmarl one.
 */
#include "core/settings/velholm_settings.h"
#include "core/settings/velmarl_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<velholm_settings>;

// The members have no padding between them beyond the reserved bytes checked below. kline_1 has
// 114 bytes here (90 to 204), flags is a four-byte word (284 to 288) and switch_settings takes 44
// bytes (288 to 332).
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"enable_performance_blast_test", 0},
    {"dwcan_1", 2},
    {"dwcan_2", 24},
    {"lin_1", 46},
    {"net_enables_1", 56},
    {"net_enables_2", 58},
    {"net_enables_3", 60},
    {"can_terminations_1", 62},
    {"misc_io_analog_enable", 70},
    {"pwr_man_timeout", 72},
    {"pwr_man_enable", 76},
    {"enable_network_on_boot", 78},
    {"iso15765_offset", 80},
    {"iso9141_reserved", 82},
    {"iso_tester_pullup_enable", 84},
    {"iso_parity", 86},
    {"iso_enable_tester_resistor", 88},
    {"kline_1", 90},
    {"ethernet", 204},
    {"text_api", 212},
    {"flags", 284},
    {"switch_settings", 288},
    {"ethernet_2", 332},
};

TEST(VelholmSettings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<velholm_settings>(), layout);
    EXPECT_EQ(reserved_offsets<velholm_settings>(), (std::vector<std::size_t>{1, 79, 89}));
    // Offsets in a nested struct count from its own start. spoof_addr at 21 is therefore byte 288
    // + 21 = 309 of the whole block, and ptp_params at 28 begins at byte 316.
    EXPECT_EQ(keyed_offsets<velholm_switch_settings>(),
              (std::vector<std::pair<std::string, std::size_t>>{{"phy_mode", 0},
                                                                {"phy_enable", 8},
                                                                {"port7_select", 16},
                                                                {"port8_select", 17},
                                                                {"port8_speed", 18},
                                                                {"port8_legacy", 19},
                                                                {"spoof_enable", 20},
                                                                {"spoof_addr", 21},
                                                                {"ptp_params", 28}}));
    // The six address bytes end at 26, so byte 27 fills the gap before the four-byte
    // neighbor_prop_delay at 28.
    EXPECT_EQ(reserved_offsets<velholm_switch_settings>(), (std::vector<std::size_t>{27}));
    // Each interval is a single byte, at 4 to 7, and the eight roles fill 8 to 15, which gives the
    // 16 bytes checked further down. In the whole block init_log_sync_interval is byte 316 + 5 =
    // 321.
    EXPECT_EQ(
        keyed_offsets<velholm_ptp_params>(),
        (std::vector<std::pair<std::string, std::size_t>>{{"neighbor_prop_delay", 0},
                                                          {"init_log_p_delay_req_interval", 4},
                                                          {"init_log_sync_interval", 5},
                                                          {"operation_log_p_delay_req_interval", 6},
                                                          {"operation_log_sync_interval", 7},
                                                          {"gptp_port_role", 8}}));
    expect_library_records_on_members<velholm_settings>("VELHolmSettings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{25}, &events);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_size(), 348u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
    EXPECT_EQ(settings_serializer<velholm_switch_settings>(&events).get_size(), 44u);
    EXPECT_EQ(settings_serializer<velholm_ptp_params>(&events).get_size(), 16u);
    using flags = bit_pack<velholm_settings::bit_pack, 4>;
    // The size reported for the packed flags is 3, although the word that holds them takes four
    // bytes of the block.
    EXPECT_EQ(settings_serializer<flags>(&events).get_size(), 3u);
}

TEST(VelholmSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // Length 90 ends just before kline_1 and gives 17 keys, 91 gives 18. The nested switch
    // settings count as one key, which appears with their first byte at 289.
    key_count const rows[] = {{0, 0},    {90, 17},  {91, 18}, {288, 21},
                              {289, 22}, {348, 23}, {350, 23}};
    check_length_sweep<velholm_settings>(rows);
}

TEST(VelholmSettings, RandomBlocksWriteBackBitForBit) {
    // Inside the flag word, the port bytes, the address and the roles.
    check_random_round_trips<velholm_settings>({286, 305, 312, 330});
}

TEST(VelholmSettings, SwitchAndPtpParametersRead) {
    // The intervals are signed, and their zeros are spelled -0 here; the unsigned delay and port
    // bytes have a plain 0.
    std::string const zero =
        "{phy_mode: [Auto, Auto, Auto, Auto, Auto, Auto, Auto, Auto], phy_enable: [false, false, "
        "false, false, false, false, false, false], port7_select: 0, port8_select: 0, "
        "port8_speed: 0, port8_legacy: 0, spoof_enable: false, spoof_addr: '00:00:00:00:00:00', "
        "ptp_params: {neighbor_prop_delay: 0, init_log_p_delay_req_interval: -0, "
        "init_log_sync_interval: -0, operation_log_p_delay_req_interval: -0, "
        "operation_log_sync_interval: -0, gptp_port_role: [Disabled, Disabled, Disabled, "
        "Disabled, Disabled, Disabled, Disabled, Disabled]}}";
    // The bytes below give these values: 10 27 00 00 is 0x2710, or 10000, and FD FE 80 FF are -3,
    // -2, -128 and -1 as signed bytes. Port bytes are unsigned, so C8 is 200 and FF is 255. Mode 3
    // and role 4 have no name and turn into N/A, each with a trace that gives its index.
    std::string const named =
        "{phy_mode: [Master, Slave, Auto, Auto, Auto, N/A, Auto, Auto], phy_enable: [true, false, "
        "false, false, false, false, false, true], port7_select: 1, port8_select: 2, "
        "port8_speed: 200, port8_legacy: 255, spoof_enable: true, spoof_addr: "
        "'02:1a:2b:3c:4d:5e', ptp_params: {neighbor_prop_delay: 10000, "
        "init_log_p_delay_req_interval: -3, init_log_sync_interval: -2, "
        "operation_log_p_delay_req_interval: -128, operation_log_sync_interval: -1, "
        "gptp_port_role: [Disabled, Passive, Master, Slave, Disabled, N/A, Disabled, Disabled]}}";
    read_case const cases[] = {
        {"all zero", "00*44", 44, zero.c_str()},
        {"codes, unnamed mode and role at element 5, byte 27 kept",
         "01 02 00 00 00 03 00 00  01 00 00 00 00 00 00 01  01 02 C8 FF 01 "
         "02 1A 2B 3C 4D 5E 99  10 27 00 00 FD FE 80 FF  00 01 02 03 00 04 00 00",
         44,
         named.c_str(),
         {traced({"Reading phy_mode", "Reading array index 5"}, "Invalid option: 3"),
          traced({"Reading ptp_params", "Reading gptp_port_role", "Reading array index 5"},
                 "Invalid option: 4")},
         false},
    };
    check_reads<velholm_switch_settings>(cases);
}

TEST(VelholmSettings, ReadsItsFlagsAndWholeCodes) {
    recorder r;
    serializer ser(&r.events);
    std::mt19937_64 rng(5);
    // The rest of the block must hold codes that have names, because the checks below expect
    // events for the overwritten members alone.
    bytes block = make_random_block<velholm_settings>(rng).bytes;
    block[76] = 3;
    block[77] = 0;
    block[80] = 0xFF;
    block[81] = 0xFF;
    block[86] = 2;
    block[87] = 0;
    // Bits 0 and 2 are set, so the first and third flags are true. The order differs from the
    // velbrontal blocks: here bit 0 is disable_usb_check_on_boot and bit 1 is enable_latency_test.
    // The FF in the next byte belongs to no named flag and must not show up in the tree.
    block[284] = 0x05;
    block[285] = 0xFF;
    value tree = ser.get(block.data(), 348);
    EXPECT_EQ(tree.get("pwr_man_enable"), value("N/A"));
    EXPECT_EQ(tree.get("iso15765_offset"), value(-1l));
    EXPECT_EQ(tree.get("iso_parity"), value("Odd"));
    EXPECT_EQ(tree.get("flags"), yaml("{disable_usb_check_on_boot: true, enable_latency_test: "
                                      "false, enable_pc_ethernet_com: true}"));
    EXPECT_EQ(r.take(),
              (std::vector<std::string>{traced({"Reading pwr_man_enable"}, "Invalid option: 3")}));
    // The word is now 256. Its low byte alone would be 0, so the expected N/A shows that both
    // bytes are taken as the code.
    block[86] = 0;
    block[87] = 1;
    tree = ser.get(block.data(), 348);
    EXPECT_EQ(tree.get("iso_parity"), value("N/A"));
    // Events come in offset order, pwr_man_enable at 76 before iso_parity at 86. The power code is
    // still 3, so it is reported again on this second read.
    EXPECT_EQ(r.take(),
              (std::vector<std::string>{traced({"Reading pwr_man_enable"}, "Invalid option: 3"),
                                        traced({"Reading iso_parity"}, "Invalid option: 256")}));
    bytes again = block;
    // Both N/A texts leave their stored codes 3 and 256 in place, and the unnamed flag bits are
    // kept, so the block comes back unchanged.
    EXPECT_TRUE(ser.set(tree, again.data(), 348));
    EXPECT_EQ(again, block);
    r.expect_clean();
}

// The frames run from the outer member to the failing array element, and the message names the
// rejected text.
std::string const role_path = traced({"Writing switch_settings", "Writing ptp_params",
                                      "Writing gptp_port_role", "Writing array index 3"},
                                     "Invalid option: Leader");

TEST(VelholmSettings, Writes) {
    // A row gives the block before, its length, the tree, the result, the block after and the
    // traces. A failed write is not rolled back: flags are stored one at a time, so bit 0 is
    // already set when the text flag fails, and roles 03 03 02 remain when element 3 is refused.
    // Fractions are dropped, 2.9 becoming 2, and true is stored as 1 in a port byte. In the short
    // block A5 becomes A7 because enable_latency_test is bit 1.
    write_case const cases[] = {
        {"only enable_pc_ethernet_com: bit 2", "A5*284 F8 FF FF FF A5*60", 348,
         "{flags: {enable_pc_ethernet_com: true}}", true, "A5*284 FC FF FF FF A5*60"},
        {"a text flag fails the write before the switch settings",
         "A5*284 00 00 00 00 A5*60",
         348,
         "{flags: {disable_usb_check_on_boot: true, enable_latency_test: x, "
         "enable_pc_ethernet_com: true}, switch_settings: {port7_select: 1}}",
         false,
         "A5*284 01 00 00 00 A5*60",
         {traced({"Writing flags", "Writing enable_latency_test"}, "Expected bool")}},
        {"an enable word refuses 70000, not cut",
         "A5*348",
         348,
         "{net_enables_2: 1, net_enables_3: 70000, can_terminations_1: 1}",
         false,
         "A5*58 01 00 A5*288",
         {traced({"Writing net_enables_3"},
                 "Expected unsigned integer from 0 to 65535, got 70000")}},
        {"an interval refuses 200, not cut",
         "A5*348",
         348,
         "{switch_settings: {ptp_params: {init_log_sync_interval: 200}}}",
         false,
         "A5*348",
         {traced(
             {"Writing switch_settings", "Writing ptp_params", "Writing init_log_sync_interval"},
             "Expected signed integer from -128 to 127, got 200")}},
        {"a port byte refuses 300, not cut",
         "A5*348",
         348,
         "{switch_settings: {port8_speed: 300}}",
         false,
         "A5*348",
         {traced({"Writing switch_settings", "Writing port8_speed"},
                 "Expected unsigned integer from 0 to 255, got 300")}},
        {"intervals and port bytes that fit; byte 27 of the switch kept", "A5*348", 348,
         "{switch_settings: {port7_select: true, port8_legacy: 2.9, spoof_addr: "
         "'02:00:00:00:00:01', ptp_params: {neighbor_prop_delay: 10000, "
         "init_log_p_delay_req_interval: -3, init_log_sync_interval: 2.9, "
         "operation_log_sync_interval: -1}}}",
         true, "A5*304 01 A5 A5 02 A5 02 00 00 00 00 01 A5 10 27 00 00 FD 02 A5 FF A5*24"},
        {"only init_log_sync_interval changes its own byte", "A5*348", 348,
         "{switch_settings: {ptp_params: {init_log_sync_interval: -2}}}", true, "A5*321 FE A5*26"},
        {"a role that names nothing, at element 3",
         "A5*324 00*8 A5*16",
         348,
         "{switch_settings: {ptp_params: {gptp_port_role: [Slave, Slave, Master, Leader, Slave, "
         "Slave, Slave, Slave]}}, ethernet_2: {link_speed: 10Mbps}}",
         false,
         "A5*324 03 03 02 00 00 00 00 00 A5*16",
         {role_path}},
        {"a refused CAN channel: only the member before it is written",
         "00*348",
         348,
         "{enable_performance_blast_test: true, dwcan_1: {mode: Fast}, dwcan_2: {tdc: 1}}",
         false,
         "01 00*347",
         {traced({"Writing dwcan_1", "Writing mode"}, "Invalid option: Fast")}},
        {"a short block stops at its end", "A5*288", 288,
         "{flags: {enable_latency_test: true}, switch_settings: {port7_select: 1}, "
         "ethernet_2: {link_speed: 10Mbps}}",
         true, "A5*284 A7 A5 A5 A5"},
    };
    check_writes<velholm_settings>(cases);
}

// The element rule of the switch port arrays, for the MarlXL's 18 entries and
// the VEL-Holm's 8: phy_mode (at offset 0 of both) then phy_enable after it.
template <class S, std::size_t N> void check_switch_array_rule(std::size_t enable_at) {
    // Builds a YAML list of n items, with other in place of the item at index at. The default
    // index N + 1 is never reached, because the longest list here has N + 1 items and ends at
    // index N.
    auto list = [](std::size_t n, std::string const& item, std::size_t at = N + 1,
                   std::string const& other = "") {
        std::string out = "[";
        for (std::size_t i = 0; i < n; ++i)
            out += (i ? ", " : "") + (i == at ? other : item);
        return out + "]";
    };
    std::string const last = std::to_string(N - 1);
    std::string const wrong = "Expected array of " + std::to_string(N) + " elements";
    struct row {
        std::string name;
        std::string phy_mode;
        bool result;
        bytes modes; // the N bytes of phy_mode after the write
        // True if phy_enable is expected to be written as well, which happens only when phy_mode
        // was accepted.
        bool enables_written;
        std::vector<std::string> events;
    };
    // 07 differs from both values written, 02 for Slave and 01 for true, so an untouched byte can
    // be told from a written one.
    bytes const kept(N, 0x07);
    bytes const slaves(N, 0x02);
    bytes na = slaves;
    na[2] = 0x07;
    bytes partly = kept;
    // Element 3 is the rejected one, so elements 0 to 2 are already stored as Slave.
    std::fill(partly.begin(), partly.begin() + 3, 0x02);
    bytes all_but_last = slaves;
    all_but_last[N - 1] = 0x07;
    std::vector<row> const rows = {
        {"one element short",
         list(N - 1, "Slave"),
         false,
         kept,
         false,
         {traced({"Writing phy_mode"}, wrong)}},
        {"every element", list(N, "Slave"), true, slaves, true, {}},
        {"one element too many",
         list(N + 1, "Slave"),
         false,
         kept,
         false,
         {traced({"Writing phy_mode"}, wrong)}},
        {"a text, not an array",
         "Slave",
         false,
         kept,
         false,
         {traced({"Writing phy_mode"}, wrong)}},
        {"an N/A element keeps its byte", list(N, "Slave", 2, "N/A"), true, na, true, {}},
        {"a rejected element 3",
         list(N, "Slave", 3, "Fast"),
         false,
         partly,
         false,
         {traced({"Writing phy_mode", "Writing array index 3"}, "Invalid option: Fast")}},
        {"the last element's frame",
         list(N, "Slave", N - 1, "Fast"),
         false,
         all_but_last,
         false,
         {traced({"Writing phy_mode", "Writing array index " + last}, "Invalid option: Fast")}},
    };
    for (auto const& c : rows) {
        SCOPED_TRACE(::testing::Message() << N << " entries: " << c.name);
        recorder r;
        settings_serializer<S> ser(&r.events);
        // A new block, recorder and serializer for each row, so that no bytes or events carry over
        // from the row before.
        bytes block(sizeof(S), 0x07);
        std::string const tree =
            "{phy_mode: " + c.phy_mode + ", phy_enable: " + list(N, "true") + "}";
        EXPECT_EQ(ser.set(yaml(tree), block.data(), sizeof(S)), c.result);
        EXPECT_EQ(bytes(block.begin(), block.begin() + N), c.modes);
        EXPECT_EQ(bytes(block.begin() + enable_at, block.begin() + enable_at + N),
                  bytes(N, c.enables_written ? 0x01 : 0x07));
        EXPECT_EQ(r.take(), c.events);
        r.expect_clean();
    }

    // Reading: the last element's frame names its own index.
    recorder r;
    bytes block(sizeof(S), 0);
    // Code 9 has no name, and the other modes are 0, which reads as Auto, so exactly one event is
    // expected. For N = 8 its index is 7, for N = 18 it is 17.
    block[N - 1] = 9;
    value const tree = settings_serializer<S>(&r.events).get(block.data(), sizeof(S));
    EXPECT_EQ(tree.get("phy_mode").get_array().at(N - 1), value("N/A"));
    EXPECT_EQ(r.take(),
              (std::vector<std::string>{traced({"Reading phy_mode", "Reading array index " + last},
                                               "Invalid option: 9")}));
}

TEST(VelholmSettings, SwitchArraysOfBothSwitchModels) {
    // Modes take one byte each, so phy_enable starts right after them, at the same number as the
    // port count.
    check_switch_array_rule<velmarl_switch_settings, 18>(18);
    check_switch_array_rule<velholm_switch_settings, 8>(8);
}

} // namespace
