#pragma once
// The settings block of the Tollbus 4 Industrial (device type 19). Members are
// in block order, which is also the order of reading, writing and events.

#include "core/enums/device_enums.h"
#include "core/settings/can_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/kline_settings.h"
#include "core/settings/lin_settings.h"
#include "core/settings/settings_serializer.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct tollbus4_industrial_settings {
    // Bits 4 to 31 are unused.
    struct bit_pack {
        bit_field<bool, 1> disable_usb_check_on_boot;
        bit_field<bool, 1> enable_latency_test;
        bit_field<bool, 1> bus_message_to_android;
        bit_field<bool, 1> enable_pc_ethernet_comm;
    };

    dwcan_settings dwcan_1;
    dwcan_settings dwcan_2;
    ethernet_settings ethernet;
    lin_settings lin_1;
    iso9141_kwp_settings kline_1;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    le<std::int16_t> iso15765_offset;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::uint16_t> net_enables_1;
    le<std::uint16_t> net_enables_2;
    le<std::uint16_t> net_enables_3;
    reserved<std::uint16_t> qor_core_reserved__3;
    le<std::uint64_t> can_terminations;
    core::bit_pack<bit_pack, 4> flags;
    ethernet2_settings ethernet_2;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(tollbus4_industrial_settings) == 228);
static_assert(reflect::field_count<tollbus4_industrial_settings> == 19);

// Instantiated once, in tollbus4_industrial_settings.cpp.
extern template class settings_serializer<tollbus4_industrial_settings>;

} // namespace qor::core
