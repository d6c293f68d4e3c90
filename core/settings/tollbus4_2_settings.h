#pragma once
// The settings block of the Tollbus 4-1 and the Tollbus 4-2 (device types 15
// and 16), one layout: both blocks carry dwcan_2. Members are in block order,
// which is also the order of reading, writing and events.

#include "core/enums/device_enums.h"
#include "core/settings/can_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/vel_flags.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct tollbus4_2_settings {
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_2;
    le<std::uint64_t> net_enables;
    le<std::uint64_t> can_terminations;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::int16_t> iso15765_offset;
    text_api_settings text_api;
    bit_pack<usb_check_first_flags, 4> flags;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(tollbus4_2_settings) == 148);
static_assert(reflect::field_count<tollbus4_2_settings> == 13);

// Instantiated once, in tollbus4_2_settings.cpp.
extern template class settings_serializer<tollbus4_2_settings>;

} // namespace qor::core
