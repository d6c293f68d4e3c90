/*
 * Fixes the numeric code and storage width of each device setting and connects each enumeration to
 * its map of texts. A scoped enumeration comes first, then an extern declaration of its map, then
 * an enum_map_for overload that returns that map by reference. Code that knows only the
 * enumeration type can call enum_map_for with a value of it and let overload resolution find the
 * map. A new enumeration therefore needs all three parts here, plus the rows and the map
 * definition in the source file.
 */
#pragma once

// Settings enumerations of particular device models and functions: selectable
// networks, power management, the Tollbus 4-4 host interface, the embedded
// Linux of the ONYX 3 family, A2B and wireless BMS.

#include "core/enum_map.h"

#include <cstdint>

namespace qor::core {

// The fixed underlying type lets a cast hold any 16-bit number, so 3, which is lin for ONYX 3,
// converts to this type without matching an enumerator.
enum class onyx2_selectable_network : std::uint16_t {
    dw_can = 0,
    lsft_can = 1,
    sw_can = 2,
};

// Extends the ONYX 2 numbering at the end with lin = 3, leaving the shared codes 0 to 2 unchanged.
enum class onyx3_selectable_network : std::uint16_t {
    dw_can = 0,
    lsft_can = 1,
    sw_can = 2,
    lin = 3,
};

// No LSFT CAN; the others keep the codes of the other selectable-network
// enumerations.
enum class veltessel_selectable_network : std::uint16_t {
    dw_can = 0,
    sw_can = 2,
};

// Numbered exactly as the ONYX 2 enumeration but a distinct type, so the compiler rejects mixing
// the two without a cast.
enum class glimbus_selectable_network : std::uint16_t {
    dw_can = 0,
    lsft_can = 1,
    sw_can = 2,
};

// Not a plain on/off flag: 2 is a further mode, so a test for nonzero would treat instant_wakeup
// like enabled.
enum class power_management : std::uint16_t {
    disabled = 0,
    enabled = 1,
    instant_wakeup = 2,
};

enum class tollbus4_4_interface : std::uint8_t {
    usb = 0,
    ethernet = 1,
};

enum class onyx3_linux_wifi_antenna : std::uint8_t {
    internal = 0,
    external = 1,
};

enum class onyx3_linux_config_port : std::uint8_t {
    usb = 0,
    ethernet_01 = 1,
};

// Stored in 32 bits, unlike the 8-bit ONYX 3 Linux enumerations above; changing the type would
// change the size of whatever holds it.
enum class onyx3_linux_time_sync : std::uint32_t {
    disabled = 0,
    automatic = 1,
    ntp_only = 2,
    gps_only = 3,
};

// Codes are consecutive indexes, not the numbers in the names, and no formula covers them all:
// tdm8 is 2, tdm12 is 3, but tdm32 is 7, right after tdm24 at 6.
enum class a2b_tdm_mode : std::uint8_t {
    tdm2 = 0,
    tdm4 = 1,
    tdm8 = 2,
    tdm12 = 3,
    tdm16 = 4,
    tdm20 = 5,
    tdm24 = 6,
    tdm32 = 7,
};

enum class a2b_node_type : std::uint8_t {
    monitor = 0,
    main = 1,
    subordinate = 2,
};

// The code is neither a bit count nor in order of size: 0 means 32 bits and 1 means 16.
enum class a2b_channel_size : std::uint8_t {
    bits_32 = 0,
    bits_16 = 1,
};

enum class wbms_spi_mode : std::uint8_t {
    master = 0,
    slave = 1,
    pms_emulation = 2,
};

// Zero is a real choice, wil, not an unset state, so a value-initialized setting already selects
// it.
enum class wbms_spi_type : std::uint8_t {
    wil = 0,
    raw = 1,
};

// The one settings enumeration with a signed code.
enum class wbms_spi_switch : std::int32_t {
    onboard = 0,
    external_isospi = 1,
};

enum class wbms_fault_servicing_manager : std::uint8_t {
    manager_0 = 0,
    manager_1 = 1,
};

// Here zero does mean no network; the DWCAN numbers in the names match the codes 1 and 2.
enum class wbms_gateway_network : std::uint8_t {
    none = 0,
    dwcan_01 = 1,
    dwcan_02 = 2,
    udp_multicast = 3,
};

// Declarations only; the objects are defined once in the source file, so including this header in
// many places creates no copies of the maps.
extern const enum_map<onyx2_selectable_network> onyx2_selectable_network_mp;
extern const enum_map<onyx3_selectable_network> onyx3_selectable_network_mp;
extern const enum_map<veltessel_selectable_network> veltessel_selectable_network_mp;
extern const enum_map<glimbus_selectable_network> glimbus_selectable_network_mp;
extern const enum_map<power_management> power_management_mp;
// The map's name drops part of the type's name; going through enum_map_for avoids having to know
// the spelling.
extern const enum_map<tollbus4_4_interface> tbus4_4_interface_mp;
extern const enum_map<onyx3_linux_wifi_antenna> onyx3_linux_wifi_antenna_mp;
extern const enum_map<onyx3_linux_config_port> onyx3_linux_config_port_mp;
extern const enum_map<onyx3_linux_time_sync> onyx3_linux_time_sync_mp;
extern const enum_map<a2b_tdm_mode> a2b_tdm_mode_mp;
extern const enum_map<a2b_node_type> a2b_node_type_mp;
extern const enum_map<a2b_channel_size> a2b_channel_size_mp;
extern const enum_map<wbms_spi_mode> wbms_spi_mode_mp;
extern const enum_map<wbms_spi_type> wbms_spi_type_mp;
extern const enum_map<wbms_spi_switch> wbms_spi_switch_map;
extern const enum_map<wbms_fault_servicing_manager> wbms_fault_servicing_manager_mp;
extern const enum_map<wbms_gateway_network> wbms_gateway_network_mp;

// clang-format off
inline const enum_map<onyx2_selectable_network>& enum_map_for(onyx2_selectable_network) noexcept { return onyx2_selectable_network_mp; }
// The parameter is unnamed because only its type matters: the value is ignored and need not be a
// named code. Since the enumerations live in this namespace, argument-dependent lookup finds these
// overloads from templates elsewhere without qualification.
inline const enum_map<onyx3_selectable_network>& enum_map_for(onyx3_selectable_network) noexcept { return onyx3_selectable_network_mp; }
inline const enum_map<veltessel_selectable_network>& enum_map_for(veltessel_selectable_network) noexcept { return veltessel_selectable_network_mp; }
inline const enum_map<glimbus_selectable_network>& enum_map_for(glimbus_selectable_network) noexcept { return glimbus_selectable_network_mp; }
inline const enum_map<power_management>& enum_map_for(power_management) noexcept { return power_management_mp; }
inline const enum_map<tollbus4_4_interface>& enum_map_for(tollbus4_4_interface) noexcept { return tbus4_4_interface_mp; }
inline const enum_map<onyx3_linux_wifi_antenna>& enum_map_for(onyx3_linux_wifi_antenna) noexcept { return onyx3_linux_wifi_antenna_mp; }
inline const enum_map<onyx3_linux_config_port>& enum_map_for(onyx3_linux_config_port) noexcept { return onyx3_linux_config_port_mp; }
inline const enum_map<onyx3_linux_time_sync>& enum_map_for(onyx3_linux_time_sync) noexcept { return onyx3_linux_time_sync_mp; }
inline const enum_map<a2b_tdm_mode>& enum_map_for(a2b_tdm_mode) noexcept { return a2b_tdm_mode_mp; }
inline const enum_map<a2b_node_type>& enum_map_for(a2b_node_type) noexcept { return a2b_node_type_mp; }
inline const enum_map<a2b_channel_size>& enum_map_for(a2b_channel_size) noexcept { return a2b_channel_size_mp; }
inline const enum_map<wbms_spi_mode>& enum_map_for(wbms_spi_mode) noexcept { return wbms_spi_mode_mp; }
inline const enum_map<wbms_spi_type>& enum_map_for(wbms_spi_type) noexcept { return wbms_spi_type_mp; }
inline const enum_map<wbms_spi_switch>& enum_map_for(wbms_spi_switch) noexcept { return wbms_spi_switch_map; }
inline const enum_map<wbms_fault_servicing_manager>& enum_map_for(wbms_fault_servicing_manager) noexcept { return wbms_fault_servicing_manager_mp; }
// Each overload returns a reference to a global, so the result needs no ownership and may be kept
// for as long as that global lives.
inline const enum_map<wbms_gateway_network>& enum_map_for(wbms_gateway_network) noexcept { return wbms_gateway_network_mp; }
// clang-format on

} // namespace qor::core
