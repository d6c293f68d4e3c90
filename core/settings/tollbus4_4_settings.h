#pragma once
// The settings block of the Tollbus 4-4 and the Tollbus 4-2EL (device types 17
// and 18), one layout. Members are in block order, which is also the order of
// reading, writing and events; pwr_man_timeout is 16 bits wide here and
// follows pwr_man_enable.

#include "core/enums/device_enums.h"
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

struct tollbus4_4_settings {
    // Bits 2 to 31 are unused.
    struct bit_pack {
        bit_field<bool, 1> enable_latency_test;
        bit_field<tollbus4_4_interface, 1> interface_type;
    };

    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_2;
    dwcan_settings dwcan_3;
    dwcan_settings dwcan_4;
    le<std::uint32_t> net_enables_1;
    lin_settings lin_1;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::int16_t> iso15765_offset;
    reserved<std::uint16_t> qor_core_reserved__3;
    iso9141_kwp_settings kline_1;
    le<std::uint16_t> net_enables_2;
    text_api_settings text_api;
    le<std::uint64_t> can_terminations;
    ethernet_settings ethernet_1;
    core::bit_pack<bit_pack, 4> flags;
    le<power_management> pwr_man_enable;
    le<std::uint16_t> pwr_man_timeout;
    ethernet2_settings ethernet_2;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(tollbus4_4_settings) == 342);
static_assert(reflect::field_count<tollbus4_4_settings> == 21);

// Instantiated once, in tollbus4_4_settings.cpp.
extern template class settings_serializer<tollbus4_4_settings>;

} // namespace qor::core
