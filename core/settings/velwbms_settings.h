#pragma once
// The settings block of the VEL-wBMS gateway (device type 27): its two CAN
// channels and Ethernet ports, the two SPI ports of its battery-management
// managers, the connection settings of its two wireless networks and what its
// two gateways put out. Members are in block order, which is also the order
// of reading, writing and events.

#include "core/enums/device_enums.h"
#include "core/settings/can_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/settings_serializer.h"

#include <cstdint>
#include <memory>

namespace qor::core {

// One SPI port's byte.
struct spi_port {
    // Bits 5 to 7 are unused.
    struct bit_pack {
        bit_field<wbms_spi_switch, 1> onboard_external;
        bit_field<wbms_spi_type, 1> type;
        bit_field<wbms_spi_mode, 3> mode;
        reserved_bits<3> qor_core_reserved__1;
    };

    core::bit_pack<bit_pack, 1> config;
};
static_assert(sizeof(spi_port) == 1);
static_assert(sizeof(spi_port::bit_pack) == 8); // the switch is a 32-bit code in memory

struct spi_port_settings {
    spi_port port_a;
    spi_port port_b;
};
static_assert(sizeof(spi_port_settings) == 2);

// The SPI ports a wireless network uses, and how its faults are serviced.
struct wil_connection_settings {
    bool using_port_a;
    bool using_port_b;
    bool attempt_connect;
    wbms_fault_servicing_manager fault_servicing_manager_id;
    bool fault_servicing_enable;
    bool wil_network_data_capture_enable;
    le<std::uint16_t> sensor_buffer_size;
};
static_assert(sizeof(wil_connection_settings) == 8);

struct wbms_gateway_setting {
    wbms_gateway_network network;
    bool canfd_enable;
};
static_assert(sizeof(wbms_gateway_setting) == 2);

struct wbms_gateway_settings {
    wbms_gateway_setting gateway_1;
    wbms_gateway_setting gateway_2;
    reserved<std::uint8_t[12]> qor_core_reserved__1;
};
static_assert(sizeof(wbms_gateway_settings) == 16);

struct velwbms_settings {
    // Bits 3 to 31 are unused.
    struct bit_pack {
        bit_field<bool, 1> disable_usb_check_on_boot;
        bit_field<bool, 1> enable_latency_test;
        bit_field<bool, 1> enable_pc_ethernet_comm;
        reserved_bits<29> qor_core_reserved__1;
    };

    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    le<std::uint64_t> can_terminations;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_2;
    le<std::uint16_t> net_enables_1;
    le<std::uint16_t> net_enables_2;
    le<std::uint16_t> net_enables_3;
    le<std::int16_t> iso15765_offset;
    core::bit_pack<bit_pack, 4> flags;
    ethernet_settings ethernet;
    ethernet2_settings ethernet_2;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    reserved<std::uint8_t[10]> qor_core_reserved__3;
    spi_port_settings spi_config;
    wil_connection_settings wil_1;
    wil_connection_settings wil_2;
    le<std::uint16_t> wil_1_network_metadata_buff_count;
    le<std::uint16_t> wil_2_network_metadata_buff_count;
    wbms_gateway_settings gateway;
    le<std::uint16_t> net_enables_4;
    le<std::uint64_t> net_enables_5;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(velwbms_settings) == 156);
static_assert(reflect::field_count<velwbms_settings> == 25);

// Instantiated once, in velwbms_settings.cpp.
extern template class settings_serializer<spi_port_settings>;
extern template class settings_serializer<wil_connection_settings>;
extern template class settings_serializer<wbms_gateway_settings>;
extern template class settings_serializer<velwbms_settings>;

} // namespace qor::core
