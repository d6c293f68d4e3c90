#pragma once
// The two structures of one Ethernet port: the plain link settings and the
// second form with the port's IPv4 configuration and its flag packs.

#include "core/enums/ethernet_enums.h"
#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct ethernet_settings {
    bool full_duplex;
    ethernet_link_speed link_speed;
    bool auto_negotiate;
    std::uint8_t led_mode;
    reserved<std::uint32_t> qor_core_reserved__1;
};
static_assert(sizeof(ethernet_settings) == 8);

struct ethernet2_settings {
    // Byte 0.
    struct bit_pack {
        bit_field<bool, 1> full_duplex;
        bit_field<bool, 1> auto_negotiate;
        bit_field<bool, 1> enable_tcp_ip;
        bit_field<bool, 1> rtsp_enable;
        bit_field<bool, 1> enable_device_hosting;
        bit_field<bool, 1> disable_config;
        bit_field<bool, 1> qor_sfp;
        bit_field<bool, 1> comm_in_use;
    };
    // Bytes 14 and 15: the port's PHY and SFP state (first byte), then the tap
    // controls (second byte).
    struct eflags {
        bit_field<bool, 1> link_mode;
        bit_field<ae_phy_mode, 1> phy_mode;
        bit_field<bool, 1> auto_mode;
        bit_field<bool, 1> ip_config;
        bit_field<sfp_id, 4> sfp_port_id;
        bit_field<bool, 1> cut_through;
        bit_field<bool, 1> snf_tap;
        bit_field<bool, 1> disable_tap;
        bit_field<bool, 1> tx_receipts;
        bit_field<bool, 1> tcp_comm;
        bit_field<std::uint8_t, 2> port_dest;
        bit_field<bool, 1> tc10_fwd;
    };

    core::bit_pack<bit_pack> flags;
    ethernet_link_speed link_speed;
    ipv4_address ip;
    ipv4_address net_mask;
    ipv4_address gateway;
    core::bit_pack<eflags> extended_flags;
};
static_assert(sizeof(ethernet2_settings) == 16);
static_assert(sizeof(ethernet2_settings::bit_pack) == 8);
static_assert(sizeof(ethernet2_settings::eflags) == 12);

} // namespace qor::core
