#pragma once
// The settings block of the VEL-Marl and the VEL-MarlXL (device types 23 and
// 24), with the automotive-Ethernet switch settings. Both models keep all 18
// switch port entries; the VEL-Marl uses the first eight. Members are in
// block order, which is also the order of reading, writing and events.

#include "core/enums/bus_enums.h"
#include "core/enums/device_enums.h"
#include "core/enums/ethernet_enums.h"
#include "core/settings/can_settings.h"
#include "core/settings/disk_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/kline_settings.h"
#include "core/settings/lin_settings.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/vel_flags.h"

#include <cstdint>
#include <memory>

namespace qor::core {

// Entry i of each array is switch port i.
struct velmarl_switch_settings {
    packed_array<ae_mode, 18> phy_mode;
    packed_array<bool, 18> phy_enable;
    packed_array<velmarl_link_speed, 18> phy_speed;
    packed_array<ae_phy_mode, 18> legacy_mode;
    mac_address spoof_addr;
    bool spoof_enable;
    reserved<std::uint8_t> qor_core_reserved__1;
};
static_assert(sizeof(velmarl_switch_settings) == 80);
static_assert(reflect::field_count<velmarl_switch_settings> == 7);

struct velmarl_settings {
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
    le<std::uint16_t> iso9141_reserved_1; // an ordinary key despite its name
    le<std::uint16_t> iso_tester_pullup_enable;
    le<iso9141_parity> iso_parity;
    bool iso_enable_tester_resistor;
    reserved<std::uint8_t> qor_core_reserved__3;
    iso9141_kwp_settings_condensed kline_1;
    ethernet_settings ethernet;
    text_api_settings text_api;
    bit_pack<usb_check_first_flags, 4> flags;
    velmarl_switch_settings switch_settings;
    ethernet2_settings ethernet2;
    le<std::uint16_t> misc_io_on_report_events;
    disk_settings disk;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(velmarl_settings) == 400);
static_assert(reflect::field_count<velmarl_settings> == 28);

// Instantiated once, in velmarl_settings.cpp.
extern template class settings_serializer<velmarl_switch_settings>;
extern template class settings_serializer<velmarl_settings>;

} // namespace qor::core
