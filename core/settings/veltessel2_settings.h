#pragma once
// The whole settings block of the VEL-Tessel 2 (device type 13). Members are
// in block order, which is also the order of reading, writing and events:
// dwcan_8 comes second, the multi-gigabit ports run 3, 1, 2, and the second
// LIN and K-Line channels sit near the end. The device library declares the
// block as 960 bytes, which end where cmp_global begins.

#include "core/enums/device_enums.h"
#include "core/settings/ae_settings.h"
#include "core/settings/can_settings.h"
#include "core/settings/cmp_settings.h"
#include "core/settings/ethernet10g_settings.h"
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

struct veltessel2_settings {
    // The 16-bit word at offset 408; bits 3 to 15 are unused.
    struct bit_pack {
        bit_field<bool, 1> enable_latency_test;
        bit_field<bool, 1> frame_packer_enabled;
        bit_field<bool, 1> frame_packer_stream_enabled;
    };

    le<std::uint32_t> ecu_id;
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_8;
    dwcan_settings dwcan_2;
    dwcan_settings dwcan_3;
    dwcan_settings dwcan_4;
    dwcan_settings dwcan_5;
    dwcan_settings dwcan_6;
    dwcan_settings dwcan_7;
    le<std::uint16_t> net_enables_1;
    le<std::uint16_t> net_enables_2;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::int16_t> iso15765_offset;
    le<std::uint16_t> iso9141_reserved_1; // an ordinary key despite its name
    iso9141_kwp_settings kline_1;
    le<std::uint16_t> idle_wakeup_net_enables_1;
    le<std::uint16_t> idle_wakeup_net_enables_2;
    le<std::uint16_t> net_enables_3;
    le<std::uint16_t> idle_wakeup_net_enables_3;
    text_api_settings text_api;
    le<std::uint64_t> can_terminations_1;
    time_sync_settings time_sync;
    core::bit_pack<bit_pack, 2> flags;
    lin_settings lin_1;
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
    ae_settings ae_13;
    ae_settings ae_14;
    ae_settings ae_15;
    ae_settings ae_16;
    ethernet10g_settings ethernet_10g_3;
    ethernet10g_settings ethernet_10g_1;
    ethernet10g_settings ethernet_10g_2;
    le<std::uint16_t> net_enables_4;
    vel_reporting_settings reporting;
    vel_gptp_settings eth_gptp;
    le<std::uint64_t> net_enables_5;
    lin_settings lin_2;
    le<std::uint16_t> iso9141_reserved_2; // an ordinary key despite its name
    iso9141_kwp_settings kline_2;
    cmp_global_data cmp_global;
    packed_array<cmp_network_data, 10> cmp_stream_data;
    hwframepacker_stream_settings frame_packer_stream_settings_10g_1;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(veltessel2_settings) == 1210);
static_assert(reflect::field_count<veltessel2_settings> == 59);

// Instantiated once, in veltessel2_settings.cpp.
extern template class settings_serializer<veltessel2_settings>;

} // namespace qor::core
