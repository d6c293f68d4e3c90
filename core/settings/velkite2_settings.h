/*
 * Lays the block out as one flat struct whose member order and widths are the stored format, so
 * moving or resizing a member shifts the meaning of the bytes after it. The two assertions pin the
 * total size and the member count at compile time. make_serializer is static and takes only an
 * event manager, so a caller needs no settings object to get a serializer, which it then owns.
 */
#pragma once
// The settings block of the VEL-Kite 2 (device type 14). Members are in block
// order, which is also the order of reading, writing and events;
// iso15765_offset is unsigned here, and dwcan_2 holds the DW CAN 08 channel.

#include "core/enums/device_enums.h"
#include "core/settings/ae_settings.h"
#include "core/settings/can_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/gptp_settings.h"
#include "core/settings/kline_settings.h"
#include "core/settings/lin_settings.h"
#include "core/settings/reporting_settings.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/timesync_settings.h"
#include "core/settings/vel_flags.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct velkite2_settings {
    bool enable_performance_blast_test;
    // Fills byte 1, so that ae_general starts at offset 2.
    reserved<std::uint8_t> qor_core_reserved__1;
    ae_general_settings ae_general;
    ae_settings ae_1;
    ae_settings ae_2;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_2;
    le<std::uint16_t> net_enables_1;
    le<std::uint16_t> net_enables_2;
    lin_settings lin_1;
    le<std::uint16_t> misc_io_initial_ddr;
    le<std::uint16_t> misc_io_initial_latch;
    le<std::uint16_t> misc_io_report_period;
    le<std::uint16_t> misc_io_on_report_events;
    le<std::uint16_t> misc_io_analog_enable;
    le<std::uint16_t> ain_sample_period;
    le<std::uint16_t> ain_threshold;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    // The bit pattern 0xFFFF is 65535 in this type, but -1 in the signed 16-bit type the VEL-Marl
    // block uses.
    le<std::uint16_t> iso15765_offset;
    le<std::uint16_t> iso9141_reserved_1; // an ordinary key despite its name
    iso9141_kwp_settings kline_1;
    le<std::uint16_t> idle_wakeup_net_enables_1;
    le<std::uint16_t> idle_wakeup_net_enables_2;
    le<std::uint16_t> net_enables_3;
    le<std::uint16_t> idle_wakeup_net_enables_3;
    reserved<std::uint16_t> qor_core_reserved__3;
    text_api_settings text_api;
    le<std::uint16_t> pc_com_mode;
    time_sync_settings time_sync;
    bit_pack<latency_first_flags, 2> flags;
    vel_reporting_settings reporting;
    ethernet2_settings eth;
    vel_gptp_settings eth_gptp;
    le<std::uint64_t> net_enables_4;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
// 422 is not a multiple of 8, so no member may require 8-byte alignment; such a member would round
// the size up to 424 or more.
static_assert(sizeof(velkite2_settings) == 422);
// The three reserved members count towards the 37; the static function does not.
static_assert(reflect::field_count<velkite2_settings> == 37);

// Instantiated once, in velkite2_settings.cpp.
extern template class settings_serializer<velkite2_settings>;

} // namespace qor::core
