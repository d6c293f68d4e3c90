#pragma once
// Automotive-Ethernet settings: one port's record, and the settings of the
// interface as a whole.

#include "core/enums/ethernet_enums.h"
#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct ae_settings {
    // The 16-bit word at offset 14; bits 14 and 15 are unused.
    struct bit_pack {
        bit_field<bool, 1> mac_spoofing_enabled;
        bit_field<ae_spoofing_direction, 1> spoofing_direction;
        bit_field<ae_link_speed, 2> link_speed;
        bit_field<ae_phy_mode, 1> phy_mode;
        bit_field<bool, 1> mac_sec_enabled;
        bit_field<bool, 1> compliance_mode_enabled;
        bit_field<bool, 1> cut_through;
        bit_field<bool, 1> snf_tap;
        bit_field<bool, 1> disable_tap;
        bit_field<bool, 1> tx_receipts;
        bit_field<std::uint8_t, 2> port_dest;
        bit_field<bool, 1> tc10_fwd;
    };

    ae_mode mode;
    bool preemption_en;
    mac_address original_addr; // the address spoofing replaces
    mac_address spoof_addr;
    core::bit_pack<bit_pack, 2> flags;
};
static_assert(sizeof(ae_settings) == 16);
static_assert(sizeof(ae_settings::bit_pack) == 12);

struct ae_general_settings {
    // Tap N sends the traffic of ports 2N-1 and 2N to the host.
    struct tap_ports {
        bit_field<bool, 1> tap_1;
        bit_field<bool, 1> tap_2;
        bit_field<bool, 1> tap_3;
        bit_field<bool, 1> tap_4;
        bit_field<bool, 1> tap_5;
        bit_field<bool, 1> tap_6;
        bit_field<bool, 1> tap_7;
        bit_field<bool, 1> tap_8;
    };
    // Bits 4 to 31 are unused.
    struct bit_pack {
        bit_field<bool, 1> enable_switch;
        bit_field<bool, 1> enable_ptp;
        bit_field<bool, 1> report_link_quality;
        bit_field<bool, 1> enable_tx_receipts;
    };

    std::uint8_t mode; // 0 tap, 1 independent ports or switch, 2 tap with cut-through
    core::bit_pack<tap_ports> t_flags;
    reserved<std::uint8_t[2]> qor_core_reserved__1;
    le<std::uint16_t> tap_pair_0;
    le<std::uint16_t> tap_pair_1;
    le<std::uint16_t> tap_pair_2;
    le<std::uint16_t> tap_pair_3;
    le<std::uint16_t> tap_pair_4;
    le<std::uint16_t> tap_pair_5;
    core::bit_pack<bit_pack, 4> flags;
};
static_assert(sizeof(ae_general_settings) == 20);
static_assert(sizeof(ae_general_settings::tap_ports) == 8);
static_assert(sizeof(ae_general_settings::bit_pack) == 4);

} // namespace qor::core
