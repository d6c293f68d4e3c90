/*
 * Tests a 68-byte settings block that holds two Ethernet port records between a few small members.
 * The expected trees are built from shared text for an all-zero port, then compared with what is
 * read from full and cut blocks. The write cases start from a block whose reserved bytes and
 * unnamed flag bits are marked, so a write that spills over shows up in the bytes. A refused value
 * ends the write, with the earlier members already stored.
 */
#include "core/settings/velpell3_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<velpell3_settings>;

// The two port records take 24 bytes each, from 2 and from 26. The eight-byte net_enables_4 starts
// at 60, which is not a multiple of eight, so natural alignment would move it and the end of the
// block.
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"enable_performance_blast_test", 0},
    {"auto_eth", 2},
    {"eth10g", 26},
    {"net_enables_1", 50},
    {"net_enables_2", 52},
    {"enable_network_on_boot", 54},
    {"net_enables_3", 56},
    {"flags", 58},
    {"net_enables_4", 60},
};

TEST(Velpell3Settings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<velpell3_settings>(), layout);
    EXPECT_EQ(reserved_offsets<velpell3_settings>(), (std::vector<std::size_t>{1, 55}));
    expect_library_records_on_members<velpell3_settings>("VELPell3Settings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{10}, &events);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_size(), 68u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
    using flags_pack = bit_pack<velpell3_settings::bit_pack, 2>;
    // This pack is stored in two bytes, 58 and 59, but has one named flag, and get_size gives 1.
    // It is not a byte count.
    EXPECT_EQ(settings_serializer<flags_pack>(&events).get_size(), 1u);
}

TEST(Velpell3Settings, EveryLengthReadsTheMembersThatBeginInside) {
    // Lengths 3, 27, 51, 59 and 61 each end one byte into a member, which is enough to count it.
    // Length 52 adds nothing to 51, since it only completes net_enables_1.
    key_count const rows[] = {{0, 0},  {1, 1},  {3, 2},  {27, 3}, {51, 4},
                              {52, 4}, {59, 8}, {61, 9}, {68, 9}, {70, 9}};
    check_length_sweep<velpell3_settings>(rows);
}

TEST(Velpell3Settings, RandomBlocksWriteBackBitForBit) {
    // The cuts fall inside auto_eth, the first enable word, the flag word and net_enables_4.
    check_random_round_trips<velpell3_settings>({5, 51, 59, 63});
}

TEST(Velpell3Settings, ReadsAndWrites) {
    // Wraps the flag text in the other fields of a zero port. A zero link_speed is a named code
    // and reads as 10Mbps, not as N/A.
    auto port = [](char const* flags) {
        return std::string("{flags: ") + flags +
               ", ip: 0.0.0.0, net_mask: 0.0.0.0, gateway: 0.0.0.0, link_speed: 10Mbps}";
    };
    // In this list phy_mode is a number while the other fields are booleans, so a zero shows as 0
    // there and as false elsewhere.
    std::string const no_flags =
        "{full_duplex: false, auto_negotiate: false, enable_tcp_ip: false, enable_rtsp: false, "
        "enable_qor_hosting: false, config_not_allowed: false, qor_sfp_detected: false, "
        "link_mode: false, phy_mode: 0, mode: false, compliance_test: false, "
        "enable_packet_checker: false, enable_packet_generator: false, ip_config_not_allowed: "
        "false, cut_through_enabled: false, snf_tap_enabled: false, tap_to_host_disabled: false, "
        "macsec_enabled: false, show_tap_tx_receipts: false, enable_static_port_tcp: false, "
        "rsvd: false, comm_in_use: false}";
    std::string const zero =
        "{enable_performance_blast_test: false, auto_eth: " + port(no_flags.c_str()) +
        ", eth10g: " + port(no_flags.c_str()) +
        ", net_enables_1: 0, net_enables_2: 0, enable_network_on_boot: "
        "false, net_enables_3: 0, flags: {enable_latency_test: false}, "
        "net_enables_4: 0}";
    // The tree ends at net_enables_1: its low byte FF at offset 50 is the last one inside, and the
    // absent high byte counts as zero, which gives 255 and not 65535.
    std::string const cut =
        "{enable_performance_blast_test: true, auto_eth: " + port(no_flags.c_str()) +
        ", eth10g: " + port(no_flags.c_str()) + ", net_enables_1: 255}";
    // The last eight bytes are 01, six zeros and 80, that is 2^63 + 1 = 9223372036854775809. Read
    // as signed, it would come out negative.
    std::string const wide =
        "{enable_performance_blast_test: false, auto_eth: " + port(no_flags.c_str()) +
        ", eth10g: " + port(no_flags.c_str()) +
        ", net_enables_1: 0, net_enables_2: 0, enable_network_on_boot: "
        "false, net_enables_3: 0, flags: {enable_latency_test: true}, "
        "net_enables_4: 9223372036854775809}";
    // The AA, BB and CC at offsets 1 and 55 are reserved bytes; they must neither show in the tree
    // nor raise a message.
    read_case const reads[] = {
        {"zero block", "00*68", 68, zero.c_str()},
        {"51 bytes: the enable word's first byte", "01 AA 00*48 FF", 51, cut.c_str()},
        {"the last enable word has no sign", "00 BB 00*53 CC 00 00 01 00 01 00 00 00 00 00 00 80",
         68, wide.c_str()},
    };
    check_reads<velpell3_settings>(reads);

    // Bytes 1 and 55 and bits 1 to 15 of the flag word marked.
    constexpr char const* marked = "00 AA 00*53 BB 00 00 FE FF 00*8";
    // Turning on the latency test changes FE to FF at byte 58 and nothing else. The !str tag makes
    // yes a text, which a flag refuses. With net_enables_4 at -5, the 3 for net_enables_3 is
    // already stored at 56 and stays. The blast test is the first member, so refusing it leaves
    // the whole block as it was. For a nested flag the message lists the path from the port
    // inward.
    write_case const writes[] = {
        {"the latency test alone", marked, 68, "{flags: {enable_latency_test: true}}", true,
         "00 AA 00*53 BB 00 00 FF FF 00*8"},
        {"every bit of the last word", marked, 68, "{net_enables_4: 18446744073709551615}", true,
         "00 AA 00*53 BB 00 00 FE FF FF*8"},
        {"a text latency flag fails the write",
         marked,
         68,
         "{flags: {enable_latency_test: !str yes}, net_enables_4: 1}",
         false,
         marked,
         {traced({"Writing flags", "Writing enable_latency_test"}, "Expected bool")}},
        {"a negative enable word after the others",
         marked,
         68,
         "{net_enables_3: 3, net_enables_4: -5}",
         false,
         "00 AA 00*53 BB 03 00 FE FF 00*8",
         {traced({"Writing net_enables_4"},
                 "Expected unsigned integer from 0 to 18446744073709551615, got -5")}},
        {"a text blast test writes nothing",
         marked,
         68,
         "{enable_performance_blast_test: !str yes, net_enables_1: 1}",
         false,
         marked,
         {traced({"Writing enable_performance_blast_test"}, "Expected bool")}},
        {"a port's refused flag names the port",
         marked,
         68,
         "{eth10g: {flags: {macsec_enabled: x}}}",
         false,
         marked,
         {traced({"Writing eth10g", "Writing flags", "Writing macsec_enabled"}, "Expected bool")}},
    };
    check_writes<velpell3_settings>(writes);
}

} // namespace
