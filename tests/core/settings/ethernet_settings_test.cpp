/*
 * Checks two port records: a plain one of eight bytes with a byte per member, and a 16-byte one
 * that packs its flags into one leading byte and two trailing bytes around a speed code and three
 * addresses. The helpers at the top build the long expected trees for the second record, so that a
 * case spells out just what differs. Both records go through the same tables of reads and writes,
 * and in both a refused member stops the write while earlier members stay stored.
 */
#include "core/settings/ethernet_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

// The eight flags in bit order, all clear. The braces are left out because port() adds them.
constexpr char const* zero_flags =
    "full_duplex: false, auto_negotiate: false, enable_tcp_ip: false, "
    "rtsp_enable: false, enable_device_hosting: false, "
    "disable_config: false, qor_sfp: false, comm_in_use: false";

// Builds the extended flags with their braces, everything false but the four fields given. phy and
// sfp are names as a read yields them, while port_dest is a number.
std::string eflags(char const* phy, char const* sfp, bool snf, unsigned port_dest) {
    return std::string("{link_mode: false, phy_mode: ") + phy +
           ", auto_mode: false, ip_config: false, sfp_port_id: " + sfp +
           ", cut_through: false, snf_tap: " + (snf ? "true" : "false") +
           ", disable_tap: false, tx_receipts: false, tcp_comm: false, port_dest: " +
           std::to_string(port_dest) + ", tc10_fwd: false}";
}

// Wraps `flags` in braces but takes `extended` as it is, so the first must come without braces and
// the second with them.
std::string port(std::string const& flags, char const* speed, char const* ip, char const* mask,
                 char const* gateway, std::string const& extended) {
    return "{flags: {" + flags + "}, link_speed: " + speed + ", ip: " + ip + ", net_mask: " + mask +
           ", gateway: " + gateway + ", extended_flags: " + extended + "}";
}

TEST(EthernetSettings, PlainPortBlocks) {
    // Three bytes end just before led_mode, so that key is missing rather than zero. The reserved
    // bytes 4 to 7 show up under no key. Code 9 has no name and reads as N/A with one event, and
    // the members after it are still read.
    read_case const cases[] = {
        {"port, reserved bytes kept", "01 02 00 07 11 22 33 44", 8,
         "{full_duplex: true, link_speed: 1Gbps, auto_negotiate: false, led_mode: 7}"},
        {"three bytes", "00 03 01 07", 3,
         "{full_duplex: false, link_speed: 2.5Gbps, auto_negotiate: true}"},
        {"unnamed speed",
         "00 09 00 00 00 00 00 00",
         8,
         "{full_duplex: false, link_speed: N/A, auto_negotiate: false, led_mode: 0}",
         {traced({"Reading link_speed"}, "Invalid option: 9")},
         false},
    };
    check_reads<ethernet_settings>(cases);

    // full_duplex takes any number and stores 01 for 5. N/A leaves code 09 in place and led_mode
    // is still written after it. In the last case the speed comes before auto_negotiate, so its
    // refusal leaves the whole block at zero.
    write_case const writes[] = {
        {"N/A keeps the speed", "00 09 00 00 AA AA AA AA", 8,
         "{full_duplex: 5, link_speed: N/A, led_mode: 3}", true, "01 09 00 03 AA AA AA AA"},
        {"speed by name", "00*8", 8, "{link_speed: 10Gbps, auto_negotiate: true}", true,
         "00 05 01 00*5"},
        {"speed as a number is no name",
         "00*8",
         8,
         "{link_speed: 1, auto_negotiate: true}",
         false,
         "00*8",
         {traced({"Writing link_speed"}, "Invalid option: 1")}},
    };
    check_writes<ethernet_settings>(writes);
}

TEST(EthernetSettings, SecondFormBlocks) {
    std::string const zero_tree = port(zero_flags, "10Mbps", "0.0.0.0", "0.0.0.0", "0.0.0.0",
                                       eflags("IEEE", "Unknown", false, 0));
    // 0x85 is 1000 0101: bits 0, 2 and 7, which are full_duplex, enable_tcp_ip and comm_in_use.
    // The extended bytes 52 60 make 0x6052: bit 1 is set for Legacy, bits 4 to 7 hold 5 for CRAG,
    // and bits 13 and 14 hold 3 for port_dest.
    std::string const golden_tree = port(
        "full_duplex: true, auto_negotiate: false, enable_tcp_ip: true, rtsp_enable: false, "
        "enable_device_hosting: false, disable_config: false, qor_sfp: false, comm_in_use: true",
        "100Mbps", "192.168.1.10", "255.255.255.0", "192.168.1.1",
        eflags("Legacy", "CRAG", false, 3));
    // 7D 9D make 0x9D7D, which sets the single-bit fields that the other cases leave clear. Bits 1
    // and 9 are 0, so phy_mode is IEEE and snf_tap false, and bits 4 to 7 hold 7 for ESK.
    std::string const taps = port(zero_flags, "10Mbps", "0.0.0.0", "0.0.0.0", "0.0.0.0",
                                  "{link_mode: true, phy_mode: IEEE, auto_mode: true, "
                                  "ip_config: true, sfp_port_id: ESK, cut_through: true, "
                                  "snf_tap: false, disable_tap: true, tx_receipts: true, "
                                  "tcp_comm: true, port_dest: 0, tc10_fwd: true}");
    // F0 02 puts 15, a code without a name, into the four SFP bits and sets bit 9, snf_tap, which
    // must still be read after the failure.
    std::string const unnamed =
        port(zero_flags, "10Mbps", "0.0.0.0", "0.0.0.0", "0.0.0.0", eflags("IEEE", "N/A", true, 0));
    // Four bytes hold the flags, the speed and half of the ip. The missing half reads as zeros,
    // and no later member gets a key.
    std::string const cut =
        "{flags: {" + std::string(zero_flags) + "}, link_speed: 10Mbps, ip: 10.1.0.0}";
    read_case const cases[] = {
        {"zero block", "00*16", 16, zero_tree.c_str()},
        {"golden port", "85 01 C0 A8 01 0A FF FF FF 00 C0 A8 01 01 52 60", 16, golden_tree.c_str()},
        {"every other extended flag", "00*14 7D 9D", 16, taps.c_str()},
        {"unnamed SFP code",
         "00*14 F0 02",
         16,
         unnamed.c_str(),
         {traced({"Reading extended_flags", "Reading sfp_port_id"}, "Invalid option: 15")},
         false},
        {"address cut short", "00 00 0A 01", 4, cut.c_str()},
    };
    check_reads<ethernet2_settings>(cases);

    recorder r;
    EXPECT_EQ(settings_serializer<ethernet_settings>(&r.events).get_size(), 8u);
    EXPECT_EQ(settings_serializer<ethernet2_settings>(&r.events).get_size(), 16u);
    // Sizes of bit packs count named fields: eight in the single flags byte, twelve in the two
    // extended bytes, where sfp_port_id takes four bits and port_dest two.
    EXPECT_EQ(settings_serializer<bit_pack<ethernet2_settings::bit_pack>>(&r.events).get_size(),
              8u);
    EXPECT_EQ(settings_serializer<bit_pack<ethernet2_settings::eflags>>(&r.events).get_size(), 12u);
}

TEST(EthernetSettings, SecondFormWrites) {
    constexpr char const* zero = "00*16";
    // The message repeats the refused text unchanged, leading blank included.
    auto ip_refused = [](char const* text) {
        return traced({"Writing ip"}, std::string("Invalid IPv4 address: ") + text);
    };
    // Fields narrower than a byte must leave their neighbours alone. Setting port_dest to 2 clears
    // bit 5 and sets bit 6 of the last byte, so 9F becomes DF. IEEE and FS_GB_GE_T turn FF into
    // 2D: bit 1 is cleared and the upper four bits become 2. A port_dest of 7 is refused, not cut
    // down to 3. Where ip is a list, the speed before it has already been stored as 01 and stays,
    // while net_mask after it is not written.
    write_case const cases[] = {
        {"one flag sets its own bit", "7F 00*15", 16, "{flags: {comm_in_use: true}}", true,
         "FF 00*15"},
        {"TCP/IP flag", zero, 16, "{flags: {enable_tcp_ip: true}}", true, "04 00*15"},
        {"a flag of the wrong kind fails the port",
         "01 00*15",
         16,
         "{flags: {full_duplex: !str x, comm_in_use: true}, link_speed: 1Gbps}",
         false,
         "01 00*15",
         {traced({"Writing flags", "Writing full_duplex"}, "Expected bool")}},
        {"addresses in address order", zero, 16,
         "{ip: 192.168.1.10, net_mask: 255.255.0.0, gateway: 10.0.0.1}", true,
         "00 00 C0 A8 01 0A FF FF 00 00 0A 00 00 01 00 00"},
        {"part above 255", zero, 16, "{ip: 10.0.0.300}", false, zero, {ip_refused("10.0.0.300")}},
        {"five parts", zero, 16, "{ip: 1.2.3.4.5}", false, zero, {ip_refused("1.2.3.4.5")}},
        {"empty part", zero, 16, "{ip: 1..2.3}", false, zero, {ip_refused("1..2.3")}},
        {"trailing dot", zero, 16, "{ip: 1.2.3.4.}", false, zero, {ip_refused("1.2.3.4.")}},
        {"letter", zero, 16, "{ip: 1.2.3.x}", false, zero, {ip_refused("1.2.3.x")}},
        {"leading blank", zero, 16, "{ip: ' 1.2.3.4'}", false, zero, {ip_refused(" 1.2.3.4")}},
        {"one part", zero, 16, "{ip: 5}", false, zero, {ip_refused("5")}},
        {"address as a list ends the walk",
         zero,
         16,
         "{link_speed: 100Mbps, ip: [1, 2], net_mask: 255.0.0.0}",
         false,
         "00 01 00*14",
         {traced({"Writing ip"}, "Expected string")}},
        {"two-bit port destination", "00*15 9F", 16, "{extended_flags: {port_dest: 2}}", true,
         "00*15 DF"},
        {"port destination too wide",
         "00*15 60",
         16,
         "{extended_flags: {port_dest: 7}}",
         false,
         "00*15 60",
         {traced({"Writing extended_flags", "Writing port_dest"},
                 "Expected unsigned integer from 0 to 3, got 7")}},
        {"PHY mode and SFP by name", "00*14 FF 00", 16,
         "{extended_flags: {phy_mode: IEEE, sfp_port_id: FS_GB_GE_T}}", true, "00*14 2D 00"},
        {"N/A keeps an unnamed SFP code", "00*14 F0 00", 16,
         "{extended_flags: {sfp_port_id: N/A, tc10_fwd: true}}", true, "00*14 F0 80"},
    };
    check_writes<ethernet2_settings>(cases);
}

} // namespace
