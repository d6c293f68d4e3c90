#pragma once
// The settings block of the VEL-Holm (device type 25), with its eight-port
// automotive-Ethernet switch and the switch's gPTP parameters. Members are in
// block order, which is also the order of reading, writing and events. Keys
// are the device's own spellings: iso9141_reserved, ethernet_2 and
// enable_pc_ethernet_com.

#include "core/enums/bus_enums.h"
#include "core/enums/device_enums.h"
#include "core/enums/ethernet_enums.h"
#include "core/settings/can_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/kline_settings.h"
#include "core/settings/lin_settings.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/textapi_settings.h"

#include <cstdint>
#include <memory>

namespace qor::core {

// Element i of gptp_port_role is switch port i.
struct velholm_ptp_params {
    le<std::uint32_t> neighbor_prop_delay;
    // Base-2 logarithms of seconds.
    std::int8_t init_log_p_delay_req_interval;
    std::int8_t init_log_sync_interval;
    std::int8_t operation_log_p_delay_req_interval;
    std::int8_t operation_log_sync_interval;
    packed_array<vel_gptp_role, 8> gptp_port_role;
};
static_assert(sizeof(velholm_ptp_params) == 16);
static_assert(reflect::field_count<velholm_ptp_params> == 6);

// Element i of each array is switch port i; the port bytes are plain numbers
// the device interprets.
struct velholm_switch_settings {
    packed_array<ae_mode, 8> phy_mode;
    packed_array<bool, 8> phy_enable;
    std::uint8_t port7_select;
    std::uint8_t port8_select;
    std::uint8_t port8_speed;
    std::uint8_t port8_legacy;
    bool spoof_enable;
    mac_address spoof_addr;
    reserved<std::uint8_t> qor_core_reserved__1;
    velholm_ptp_params ptp_params;
};
static_assert(sizeof(velholm_switch_settings) == 44);
static_assert(reflect::field_count<velholm_switch_settings> == 10);

struct velholm_settings {
    // Bits 3 to 31 are unused.
    struct bit_pack {
        bit_field<bool, 1> disable_usb_check_on_boot;
        bit_field<bool, 1> enable_latency_test;
        bit_field<bool, 1> enable_pc_ethernet_com;
    };

    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_2;
    lin_settings lin_1;
    le<std::uint16_t> net_enables_1;
    le<std::uint16_t> net_enables_2;
    le<std::uint16_t> net_enables_3;
    le<std::uint64_t> can_terminations_1;
    le<std::uint16_t> misc_io_analog_enable;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::int16_t> iso15765_offset;
    le<std::uint16_t> iso9141_reserved; // an ordinary key despite its name
    le<std::uint16_t> iso_tester_pullup_enable;
    le<iso9141_parity> iso_parity;
    bool iso_enable_tester_resistor;
    reserved<std::uint8_t> qor_core_reserved__3;
    iso9141_kwp_settings_condensed kline_1;
    ethernet_settings ethernet;
    text_api_settings text_api;
    core::bit_pack<bit_pack, 4> flags;
    velholm_switch_settings switch_settings;
    ethernet2_settings ethernet_2;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(velholm_settings) == 348);
static_assert(reflect::field_count<velholm_settings> == 26);

// Instantiated once, in velholm_settings.cpp.
extern template class settings_serializer<velholm_ptp_params>;
extern template class settings_serializer<velholm_switch_settings>;
extern template class settings_serializer<velholm_settings>;

} // namespace qor::core
