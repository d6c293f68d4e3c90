/*
 * Lays both records out from alignment-1 members, so every member sits at the sum of the sizes
 * before it and inserting one shifts all that follow. The port record adds up to 4 flag bytes, 12
 * for three addresses, 1 for the speed and 7 reserved, 24 in all.
 */
#pragma once
// A multi-gigabit Ethernet port, and the destination of the hardware frame
// packer's stream.

#include "core/enums/ethernet_enums.h"
#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct ethernet10g_settings {
    // The 32-bit word at offset 0, every bit owned.
    struct bit_pack {
        bit_field<bool, 1> full_duplex;
        bit_field<bool, 1> auto_negotiate;
        bit_field<bool, 1> enable_tcp_ip;
        bit_field<bool, 1> enable_rtsp;
        bit_field<bool, 1> enable_qor_hosting;
        bit_field<bool, 1> config_not_allowed;
        bit_field<bool, 1> qor_sfp_detected;
        bit_field<bool, 1> link_mode;
        bit_field<std::uint8_t, 1> phy_mode; // 0 or 1, not a bool
        bit_field<bool, 1> mode;
        bit_field<bool, 1> compliance_test;
        bit_field<bool, 1> enable_packet_checker;
        bit_field<bool, 1> enable_packet_generator;
        bit_field<bool, 1> ip_config_not_allowed;
        bit_field<bool, 1> cut_through_enabled;
        bit_field<bool, 1> snf_tap_enabled;
        bit_field<bool, 1> tap_to_host_disabled;
        bit_field<bool, 1> macsec_enabled;
        bit_field<bool, 1> show_tap_tx_receipts;
        bit_field<bool, 1> enable_static_port_tcp;
        // Takes bits 20 to 30, which is what puts comm_in_use at bit 31; a change of width here
        // moves that flag.
        bit_field<bool, 11> rsvd; // one truth over eleven bits
        bit_field<bool, 1> comm_in_use;
    };

    core::bit_pack<bit_pack, 4> flags;
    ipv4_address ip;
    ipv4_address net_mask;
    ipv4_address gateway;
    ethernet_link_speed link_speed;
    reserved<std::uint8_t[7]> qor_core_reserved__1;
};
static_assert(sizeof(ethernet10g_settings) == 24);
// Counts 22 fields at one byte each in memory, not the 32 bits they take up in the block.
static_assert(sizeof(ethernet10g_settings::bit_pack) == 22);

struct hwframepacker_stream_settings {
    mac_address stream_dest_mac;
};
static_assert(sizeof(hwframepacker_stream_settings) == 6);

} // namespace qor::core
