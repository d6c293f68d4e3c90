#pragma once
// The gPTP (IEEE 802.1AS) settings of a device: profile, role and port,
// message intervals, the clock quality it announces, a driver version record
// and the ports on which it may be master.

#include "core/enums/ethernet_enums.h"
#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct vel_gptp_settings {
    // The driver version byte.
    struct bit_pack {
        bit_field<std::uint8_t, 4> major;
        bit_field<std::uint8_t, 4> minor;
    };
    // Bit k is the port of vel_gptp_port code k + 1; bits 19 to 31 are unused.
    struct multi_ports_enables {
        bit_field<bool, 1> ae_1;
        bit_field<bool, 1> ae_2;
        bit_field<bool, 1> ae_3;
        bit_field<bool, 1> ae_4;
        bit_field<bool, 1> ae_5;
        bit_field<bool, 1> ae_6;
        bit_field<bool, 1> ae_7;
        bit_field<bool, 1> ae_8;
        bit_field<bool, 1> ae_9;
        bit_field<bool, 1> ae_10;
        bit_field<bool, 1> ae_11;
        bit_field<bool, 1> ae_12;
        bit_field<bool, 1> eth_1;
        bit_field<bool, 1> eth_2;
        bit_field<bool, 1> eth_3;
        bit_field<bool, 1> ae_13;
        bit_field<bool, 1> ae_14;
        bit_field<bool, 1> ae_15;
        bit_field<bool, 1> ae_16;
    };

    le<std::uint32_t> neighbor_prop_delay;  // ns
    le<std::uint32_t> phy_sync_interval_ms; // ms
    // Intervals as base-2 logarithms of seconds.
    std::int8_t delay_request_interval;
    std::int8_t sync_interval;
    std::int8_t announce_interval;
    vel_gptp_profile profile;
    std::uint8_t priority_1;
    std::uint8_t clock_class;
    std::uint8_t clock_accuracy;
    std::uint8_t priority_2;
    le<std::uint16_t> offset_scaled_log_variance;
    vel_gptp_role role;
    vel_gptp_port port;
    bool enable_clock_syntonization;
    reserved<std::uint8_t> qor_core_reserved__1;
    std::uint8_t qor_gptp_drv_ver_header;
    core::bit_pack<bit_pack> qor_gptp_drv_ver_version;
    core::bit_pack<multi_ports_enables, 4> master_multi_ports_enables;
    reserved<std::uint8_t[8]> qor_core_reserved__2;
};
static_assert(sizeof(vel_gptp_settings) == 36);
static_assert(sizeof(vel_gptp_settings::bit_pack) == 2);
static_assert(sizeof(vel_gptp_settings::multi_ports_enables) == 19);

} // namespace qor::core
