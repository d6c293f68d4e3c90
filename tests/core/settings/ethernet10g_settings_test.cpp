/*
 * Checks the 24-byte 10G port record and the six-byte frame packer stream record, each read into a
 * tree and written from one. Most of the detail sits in the port's 32-bit flags word: flags_of
 * builds the expected text for its fields, and the tables then vary single bits, addresses and the
 * speed code. One test works on raw words instead of tables, because it has to follow a field of
 * several bits that is shown as one truth through a chain of writes. Refused writes must leave the
 * reserved tail as it was.
 */
#include "core/settings/ethernet10g_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace qor::core;
using namespace qor::testing;

// The 22 flags in bit order, those named true; phy_mode as given.
std::string flags_of(std::vector<std::string> const& set, unsigned phy_mode = 0) {
    // The place in this list matches the bit number up to rsvd, which is bit 20 and covers eleven
    // bits, so comm_in_use is bit 31. A flag inserted here without a matching change in the layout
    // would shift no bits, only make the expected text wrong.
    static char const* const names[] = {"full_duplex",
                                        "auto_negotiate",
                                        "enable_tcp_ip",
                                        "enable_rtsp",
                                        "enable_qor_hosting",
                                        "config_not_allowed",
                                        "qor_sfp_detected",
                                        "link_mode",
                                        "phy_mode",
                                        "mode",
                                        "compliance_test",
                                        "enable_packet_checker",
                                        "enable_packet_generator",
                                        "ip_config_not_allowed",
                                        "cut_through_enabled",
                                        "snf_tap_enabled",
                                        "tap_to_host_disabled",
                                        "macsec_enabled",
                                        "show_tap_tx_receipts",
                                        "enable_static_port_tcp",
                                        "rsvd",
                                        "comm_in_use"};
    std::string out = "{";
    for (char const* name : names) {
        // The text holds just the opening brace before the first name, so a size above 1 means a
        // comma is due.
        out += std::string(out.size() > 1 ? ", " : "") + name + ": ";
        // phy_mode is one bit wide but reads as the number 0 or 1, not as a truth, so it comes
        // from its own parameter and naming it in `set` has no effect. A misspelt name in `set`
        // goes unnoticed too: the real flag is simply written as false.
        if (std::string(name) == "phy_mode")
            out += std::to_string(phy_mode);
        else
            out += std::find(set.begin(), set.end(), name) != set.end() ? "true" : "false";
    }
    return out + "}";
}

TEST(Ethernet10gSettings, PortReadsAndWritesBack) {
    // Bytes 17 to 23 are reserved and marked.
    std::string const zero = "{flags: " + flags_of({}) +
                             ", ip: 0.0.0.0, net_mask: 0.0.0.0, gateway: 0.0.0.0, link_speed: "
                             "10Mbps}";
    // The flags 01 00 00 80 are stored low byte first and make 0x80000001, which is bit 0,
    // full_duplex, and bit 31, comm_in_use.
    std::string const golden = "{flags: " + flags_of({"full_duplex", "comm_in_use"}) +
                               ", ip: 192.168.1.10, net_mask: 255.255.255.0, gateway: "
                               "192.168.1.1, link_speed: 10Gbps}";
    // phy_mode is bit 8, the lowest bit of the second byte. Two bytes are half of the flags word,
    // yet all 22 fields are expected, those in the absent half as false.
    std::string const phy = "{flags: " + flags_of({}, 1) + "}";
    // Ten bytes end in the middle of the net mask, which starts at byte 8. Its two missing bytes
    // read as zero, and gateway and link_speed get no key.
    std::string const ten = "{flags: " + flags_of({"full_duplex", "comm_in_use"}) +
                            ", ip: 192.168.1.10, net_mask: 255.255.0.0}";
    // A speed code without a name still yields a key, N/A, and the rest of the tree is complete;
    // the code itself is reported in the event.
    std::string const unnamed = "{flags: " + flags_of({}) +
                                ", ip: 0.0.0.0, net_mask: 0.0.0.0, gateway: 0.0.0.0, link_speed: "
                                "N/A}";
    // Flags, three addresses of four bytes in the order they are spoken, the speed code in byte
    // 16, then the seven marked bytes.
    constexpr char const* golden_block =
        "01 00 00 80 C0 A8 01 0A FF FF FF 00 C0 A8 01 01 05 11 22 33 44 55 66 77";
    read_case const reads[] = {
        {"zero port", "00*24", 24, zero.c_str()},
        {"flags 01 00 00 80", golden_block, 24, golden.c_str()},
        {"flags 00 01 00 00: the PHY mode alone", "00 01 00 00", 2, phy.c_str()},
        {"ten bytes", "01 00 00 80 C0 A8 01 0A FF FF 00 00", 10, ten.c_str()},
        {"a speed without a name",
         "00*16 06 00*7",
         24,
         unnamed.c_str(),
         {traced({"Reading link_speed"}, "Invalid option: 6")},
         false},
    };
    check_reads<ethernet10g_settings>(reads);
    // Members start at bytes 0, 4, 8, 12 and 16. Lengths 1 and 2 both cut through the flags and
    // give one key, and 17 bytes are enough for all five, since the reserved tail has none.
    key_count const rows[] = {{0, 0}, {1, 1}, {2, 1}, {5, 2}, {10, 3}, {13, 4}, {17, 5}, {24, 5}};
    check_length_sweep<ethernet10g_settings>(rows);
    recorder r;
    EXPECT_EQ(settings_serializer<ethernet10g_settings>(&r.events).get_size(), 24u);
    using flags_pack = bit_pack<ethernet10g_settings::bit_pack, 4>;
    // Counts named fields, not bits: the eleven bits of rsvd are one of the 22.
    EXPECT_EQ(settings_serializer<flags_pack>(&r.events).get_size(), 22u);
}

TEST(Ethernet10gSettings, PortWrites) {
    // The tail carries marks instead of zeros, so a write that cleared or overran into the
    // reserved bytes would show.
    constexpr char const* marked = "00*17 11 22 33 44 55 66 77";
    // Members are taken in layout order, so the bad gateway also keeps link_speed from being
    // stored, and the bad macsec_enabled keeps back both the next flag and the ip. Names must
    // match to the character: 2.5Gbps stores code 3, while the same with a blank is refused. N/A
    // is what a read gives for an unnamed code, so writing it must leave that code, here 6, in
    // place.
    write_case const writes[] = {
        {"a net mask", marked, 24, "{net_mask: 255.255.255.0}", true,
         "00*8 FF FF FF 00 00*5 11 22 33 44 55 66 77"},
        {"a part above 255 is refused",
         marked,
         24,
         "{gateway: 10.0.0.256, link_speed: 1Gbps}",
         false,
         marked,
         {traced({"Writing gateway"}, "Invalid IPv4 address: 10.0.0.256")}},
        {"a trailing dot is refused",
         marked,
         24,
         "{ip: 10.0.0.1.}",
         false,
         marked,
         {traced({"Writing ip"}, "Invalid IPv4 address: 10.0.0.1.")}},
        {"a letter is refused",
         marked,
         24,
         "{ip: 10.0.a.1}",
         false,
         marked,
         {traced({"Writing ip"}, "Invalid IPv4 address: 10.0.a.1")}},
        {"a speed by name", marked, 24, "{link_speed: 2.5Gbps}", true,
         "00*16 03 11 22 33 44 55 66 77"},
        {"N/A keeps an unnamed speed", "00*16 06 00*7", 24, "{link_speed: N/A}", true,
         "00*16 06 00*7"},
        {"names are matched exactly",
         marked,
         24,
         "{link_speed: 2.5 Gbps}",
         false,
         marked,
         {traced({"Writing link_speed"}, "Invalid option: 2.5 Gbps")}},
        {"a missing flag keeps its bit, the others land on theirs",
         "01 00 00 00 00*13 11 22 33 44 55 66 77", 24,
         "{flags: {auto_negotiate: true, comm_in_use: true}}", true,
         "03 00 00 80 00*13 11 22 33 44 55 66 77"},
        {"a text flag fails the write",
         marked,
         24,
         "{flags: {macsec_enabled: x, show_tap_tx_receipts: true}, ip: 1.2.3.4}",
         false,
         marked,
         {traced({"Writing flags", "Writing macsec_enabled"}, "Expected bool")}},
        {"a PHY mode beyond one bit is refused",
         marked,
         24,
         "{flags: {phy_mode: 2}}",
         false,
         marked,
         {traced({"Writing flags", "Writing phy_mode"},
                 "Expected unsigned integer from 0 to 1, got 2")}},
    };
    check_writes<ethernet10g_settings>(writes);
}

// `rsvd` is one truth over bits 20 to 30: any set bit reads true, writing
// the truth it holds keeps its bits, writing the other stores bit 20 or none.
TEST(Ethernet10gSettings, WideTruthKeepsItsBits) {
    // Spells the word out low byte first, so the expected bytes do not depend on the byte order of
    // the machine running the test.
    auto word = [](std::uint32_t v) {
        return bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                     static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    };
    constexpr std::uint32_t comm_in_use = 0x80000000u;
    // The lowest bit alone, one bit in the middle and all eleven. A read that looked at bit 20
    // only would miss 0x100, which lands on bit 28.
    for (std::uint32_t const rsvd : {0x1u, 0x100u, 0x7FFu}) {
        SCOPED_TRACE(::testing::Message() << "rsvd 0x" << std::hex << rsvd);
        // Bits 0 and 31 are set on either side of the field, so a write that spills over its edges
        // shows. For 0x100 the word is 0x90000001.
        std::uint32_t const held = rsvd << 20 | comm_in_use | 0x1u;
        recorder r;
        settings_serializer<ethernet10g_settings> ser(&r.events);
        bytes block = word(held);
        // Four bytes cover just the flags word, so the reads and writes below touch no other
        // member.
        value tree = ser.get(block.data(), 4);
        ASSERT_EQ(tree.get("flags").get("rsvd"), value(true));

        // The tree says true and the word already holds a true value, so even 0x7FF must survive
        // instead of shrinking to one bit.
        bytes unchanged = block;
        ASSERT_TRUE(ser.set(tree, unchanged.data(), 4));
        EXPECT_EQ(unchanged, word(held));

        // Changing the truth clears the whole field, not only bit 20, and leaves both neighbours
        // set.
        tree.get("flags").get("rsvd") = value(false);
        bytes toggled = block;
        ASSERT_TRUE(ser.set(tree, toggled.data(), 4));
        EXPECT_EQ(toggled, word(comm_in_use | 0x1u));

        // This write starts from the cleared word in `toggled`, not from `block`. With no old bits
        // to keep, true is stored as bit 20 alone.
        tree.get("flags").get("rsvd") = value(true);
        ASSERT_TRUE(ser.set(tree, toggled.data(), 4));
        EXPECT_EQ(toggled, word(1u << 20 | comm_in_use | 0x1u));
        // None of the reads and writes above may have reported an event.
        EXPECT_EQ(r.take(), std::vector<std::string>{});
    }
}

TEST(Ethernet10gSettings, FramePackerStream) {
    read_case const reads[] = {
        {"an address", "00 1A 2B 3C 4D 5E", 6, "{stream_dest_mac: '00:1a:2b:3c:4d:5e'}"},
    };
    check_reads<hwframepacker_stream_settings>(reads);
    // Hex digits are taken in either case. Dashes and a list fail with different messages: the
    // first is text that is no address, the second is not text at all. Both leave the six bytes
    // zero.
    write_case const writes[] = {
        {"upper case", "00*6", 6, "{stream_dest_mac: '00:1A:2B:3C:4D:5E'}", true,
         "00 1A 2B 3C 4D 5E"},
        {"dashes are refused",
         "00*6",
         6,
         "{stream_dest_mac: '00-1a-2b-3c-4d-5e'}",
         false,
         "00*6",
         {traced({"Writing stream_dest_mac"}, "Invalid MAC address: 00-1a-2b-3c-4d-5e")}},
        {"a list is no text",
         "00*6",
         6,
         "{stream_dest_mac: [1]}",
         false,
         "00*6",
         {traced({"Writing stream_dest_mac"}, "Expected string")}},
    };
    check_writes<hwframepacker_stream_settings>(writes);
}

} // namespace
