/*
 * Pairs the codes of the device settings enumerations with their texts. Each constexpr row table
 * in the unnamed namespace is private to this source and feeds one global map defined near the
 * end, which the header declares and hands out through enum_map_for. The tables are
 * constant-initialized, so their rows are in place before a map constructor can read them during
 * startup. An enumerator added in the header needs its row added here by hand, since nothing in
 * this source ties the two lists together.
 */
#include "core/enums/device_enums.h"

namespace qor::core {
namespace {

using o2 = onyx2_selectable_network;
constexpr enum_entry<o2> onyx2_selectable_network_rows[] = {
    {o2::dw_can, "DW CAN"},
    {o2::lsft_can, "LSFT CAN"},
    {o2::sw_can, "SW CAN"},
};

using o3 = onyx3_selectable_network;
// Has the LIN row, code 3, on top of the ONYX 2 rows. The tables cannot be shared, because each
// row is typed by its own scoped enumeration.
constexpr enum_entry<o3> onyx3_selectable_network_rows[] = {
    {o3::dw_can, "DW CAN"},
    {o3::lsft_can, "LSFT CAN"},
    {o3::sw_can, "SW CAN"},
    {o3::lin, "LIN"},
};

using vt = veltessel_selectable_network;
// Codes 0 and 2 only: the enumeration has no enumerator for code 1, so the position of a row is
// not its code here.
constexpr enum_entry<vt> veltessel_selectable_network_rows[] = {
    {vt::dw_can, "DW CAN"},
    {vt::sw_can, "SW CAN"},
};

using gb = glimbus_selectable_network;
constexpr enum_entry<gb> glimbus_selectable_network_rows[] = {
    {gb::dw_can, "DW CAN"},
    {gb::lsft_can, "LSFT CAN"},
    {gb::sw_can, "SW CAN"},
};

using pm = power_management;
// The text of code 1 is "Power Management", not "Enabled", so texts cannot be derived from
// enumerator names.
constexpr enum_entry<pm> power_management_rows[] = {
    {pm::disabled, "Disabled"},
    {pm::enabled, "Power Management"},
    {pm::instant_wakeup, "Instant Wakeup"},
};

constexpr enum_entry<tollbus4_4_interface> tollbus4_4_interface_rows[] = {
    {tollbus4_4_interface::usb, "USB"},
    {tollbus4_4_interface::ethernet, "Ethernet"},
};

constexpr enum_entry<onyx3_linux_wifi_antenna> onyx3_linux_wifi_antenna_rows[] = {
    {onyx3_linux_wifi_antenna::internal, "Internal"},
    {onyx3_linux_wifi_antenna::external, "External"},
};

constexpr enum_entry<onyx3_linux_config_port> onyx3_linux_config_port_rows[] = {
    {onyx3_linux_config_port::usb, "USB"},
    {onyx3_linux_config_port::ethernet_01, "Ethernet 01"},
};

using ts = onyx3_linux_time_sync;
constexpr enum_entry<ts> onyx3_linux_time_sync_rows[] = {
    {ts::disabled, "Disabled"},
    {ts::automatic, "Auto"},
    {ts::ntp_only, "NTP Only"},
    {ts::gps_only, "GPS Only"},
};

using tdm = a2b_tdm_mode;
// The number in a text is not the code: "TDM12" goes with code 3 and "TDM32" with code 7.
constexpr enum_entry<tdm> a2b_tdm_mode_rows[] = {
    {tdm::tdm2, "TDM2"},   {tdm::tdm4, "TDM4"},   {tdm::tdm8, "TDM8"},   {tdm::tdm12, "TDM12"},
    {tdm::tdm16, "TDM16"}, {tdm::tdm20, "TDM20"}, {tdm::tdm24, "TDM24"}, {tdm::tdm32, "TDM32"},
};

constexpr enum_entry<a2b_node_type> a2b_node_type_rows[] = {
    {a2b_node_type::monitor, "Monitor"},
    {a2b_node_type::main, "Main"},
    {a2b_node_type::subordinate, "Subordinate"},
};

// The wider size comes first because it has code 0; the rows follow the codes, not the sizes.
constexpr enum_entry<a2b_channel_size> a2b_channel_size_rows[] = {
    {a2b_channel_size::bits_32, "32-bit"},
    {a2b_channel_size::bits_16, "16-bit"},
};

constexpr enum_entry<wbms_spi_mode> wbms_spi_mode_rows[] = {
    {wbms_spi_mode::master, "Master"},
    {wbms_spi_mode::slave, "Slave"},
    {wbms_spi_mode::pms_emulation, "PMS Emulation"},
};

constexpr enum_entry<wbms_spi_type> wbms_spi_type_rows[] = {
    {wbms_spi_type::wil, "WIL"},
    {wbms_spi_type::raw, "Raw"},
};

constexpr enum_entry<wbms_spi_switch> wbms_spi_switch_rows[] = {
    {wbms_spi_switch::onboard, "Onboard"},
    {wbms_spi_switch::external_isospi, "External (isoSPI)"},
};

constexpr enum_entry<wbms_fault_servicing_manager> wbms_fault_servicing_manager_rows[] = {
    {wbms_fault_servicing_manager::manager_0, "Manager 0"},
    {wbms_fault_servicing_manager::manager_1, "Manager 1"},
};

using gn = wbms_gateway_network;
// "None" is an ordinary row, so code 0 has a text just as the networks do.
constexpr enum_entry<gn> wbms_gateway_network_rows[] = {
    {gn::none, "None"},
    {gn::dwcan_01, "DWCAN 01"},
    {gn::dwcan_02, "DWCAN 02"},
    {gn::udp_multicast, "UDP Multicast"},
};

} // namespace

// A const object at namespace scope has internal linkage by default; the extern declarations in
// the included header are what let other sources link to these definitions.
const enum_map<onyx3_linux_wifi_antenna> onyx3_linux_wifi_antenna_mp{onyx3_linux_wifi_antenna_rows};
const enum_map<onyx3_linux_config_port> onyx3_linux_config_port_mp{onyx3_linux_config_port_rows};
const enum_map<onyx3_linux_time_sync> onyx3_linux_time_sync_mp{onyx3_linux_time_sync_rows};
const enum_map<onyx2_selectable_network> onyx2_selectable_network_mp{onyx2_selectable_network_rows};
const enum_map<onyx3_selectable_network> onyx3_selectable_network_mp{onyx3_selectable_network_rows};
const enum_map<veltessel_selectable_network> veltessel_selectable_network_mp{
    veltessel_selectable_network_rows};
const enum_map<glimbus_selectable_network> glimbus_selectable_network_mp{
    glimbus_selectable_network_rows};
const enum_map<a2b_tdm_mode> a2b_tdm_mode_mp{a2b_tdm_mode_rows};
const enum_map<a2b_node_type> a2b_node_type_mp{a2b_node_type_rows};
const enum_map<a2b_channel_size> a2b_channel_size_mp{a2b_channel_size_rows};
const enum_map<power_management> power_management_mp{power_management_rows};
const enum_map<wbms_spi_mode> wbms_spi_mode_mp{wbms_spi_mode_rows};
const enum_map<wbms_spi_type> wbms_spi_type_mp{wbms_spi_type_rows};
// Ends in _map where the other globals here end in _mp; the header's declaration and its
// enum_map_for overload use this same spelling.
const enum_map<wbms_spi_switch> wbms_spi_switch_map{wbms_spi_switch_rows};
const enum_map<wbms_fault_servicing_manager> wbms_fault_servicing_manager_mp{
    wbms_fault_servicing_manager_rows};
const enum_map<wbms_gateway_network> wbms_gateway_network_mp{wbms_gateway_network_rows};
// Shortened to tbus4_4 although its type and table say tollbus4_4, so a search for the type's name
// alone can miss uses of the map.
const enum_map<tollbus4_4_interface> tbus4_4_interface_mp{tollbus4_4_interface_rows};

} // namespace qor::core
