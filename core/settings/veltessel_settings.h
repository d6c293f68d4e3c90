/*
 * Describes the stored block as a flat struct, so each member's place depends on the sizes of
 * those before it. Much of the middle has the same member names as the VEL-Kite 2 block, but at
 * other offsets and with a few differences in name and width. make_serializer gives the caller a
 * serializer for this layout, and the assertions stop the build if the size or the member count
 * changes.
 */
#pragma once
// The whole settings block of the VEL-Tessel (device type 12). Members are in
// block order, which is also the order of reading, writing and events:
// dwcan_8 comes second, and the single-wire channels alternate with
// network-enable words. iso15765_offset is unsigned here.

#include "core/enums/device_enums.h"
#include "core/settings/ae_settings.h"
#include "core/settings/can_settings.h"
#include "core/settings/disk_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/gptp_settings.h"
#include "core/settings/kline_settings.h"
#include "core/settings/lin_settings.h"
#include "core/settings/reporting_settings.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/timesync_settings.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct veltessel_settings {
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    ae_general_settings ae_general;
    ae_settings ae_1;
    ae_settings ae_2;
    ae_settings ae_3;
    ae_settings ae_4;
    ae_settings ae_5;
    ae_settings ae_6;
    ae_settings ae_7;
    ae_settings ae_8;
    ae_settings ae_9;
    ae_settings ae_10;
    ae_settings ae_11;
    ae_settings ae_12;
    dwcan_settings dwcan_1;
    // Keep channel 8 here: sorting the channels by number would assign the stored bytes to the
    // wrong ones, and both assertions would still pass, since the size and count stay the same.
    dwcan_settings dwcan_8;
    dwcan_settings dwcan_2;
    dwcan_settings dwcan_3;
    dwcan_settings dwcan_4;
    dwcan_settings dwcan_5;
    dwcan_settings dwcan_6;
    dwcan_settings dwcan_7;
    swcan_settings swcan_1;
    le<std::uint16_t> net_enables_1;
    swcan_settings swcan_2;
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
    le<std::uint16_t> iso15765_offset;
    // Spelled with an underscore after iso, unlike iso9141_reserved_1 in the VEL-Kite 2 block, so
    // code shared by both models cannot use one name.
    le<std::uint16_t> iso_9141_reserved_1; // an ordinary key despite its name
    iso9141_kwp_settings kline_1;
    le<std::uint16_t> idle_wakeup_net_enables_1;
    le<std::uint16_t> idle_wakeup_net_enables_2;
    le<std::uint16_t> net_enables_3;
    le<std::uint16_t> idle_wakeup_net_enables_3;
    // Sits between idle_wakeup_net_enables_3 and text_api, a slot the VEL-Kite 2 block keeps
    // reserved.
    le<veltessel_selectable_network> can_switch_mode;
    text_api_settings text_api;
    time_sync_settings time_sync;
    bool enable_latency_test;
    reserved<std::uint8_t> qor_core_reserved__3;
    vel_reporting_settings reporting;
    disk_settings disk;
    bit_pack<logger_settings, 4> logger;
    ethernet2_settings ethernet_1;
    ethernet2_settings ethernet_2;
    // 16 bits wide, while the VEL-Kite 2 member of this name has 64; here the 64-bit word is
    // net_enables_5.
    le<std::uint16_t> net_enables_4;
    vel_gptp_settings eth_gptp;
    le<std::uint64_t> net_enables_5;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(veltessel_settings) == 776);
static_assert(reflect::field_count<veltessel_settings> == 59);

// Instantiated once, in veltessel_settings.cpp.
extern template class settings_serializer<veltessel_settings>;

} // namespace qor::core
