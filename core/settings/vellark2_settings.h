#pragma once
// The settings block of the VEL-Lark 2 (device type 6). Members are in block
// order, which is also the order of reading, writing and events. The device
// library's block ends where cmp_global begins (498 bytes); such a block
// reads and writes every member but the two capture module ones.

#include "core/enums/device_enums.h"
#include "core/settings/ae_settings.h"
#include "core/settings/can_settings.h"
#include "core/settings/cmp_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/gptp_settings.h"
#include "core/settings/kline_settings.h"
#include "core/settings/lin_settings.h"
#include "core/settings/reporting_settings.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/t1s_settings.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/timesync_settings.h"
#include "core/settings/vel_flags.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct vellark2_settings {
    le<std::uint32_t> ecu_id;
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    bit_pack<latency_first_flags, 2> flags;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_2;
    iso9141_kwp_settings kline_1;
    le<std::uint64_t> net_enables_1;
    le<std::uint64_t> can_terminations;
    time_sync_settings time_sync;
    vel_reporting_settings reporting;
    le<std::int16_t> iso15765_offset;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    vel_gptp_settings eth_gptp;
    text_api_settings text_api;
    ethernet2_settings eth;
    ae_general_settings ae_general;
    ethernet2_settings eth_t1;
    ae_settings ae_1;
    ethernet2_settings eth_t1s_1;
    ethernet10t1s_settings t1s_1;
    ethernet2_settings eth_t1s_2;
    ethernet10t1s_settings t1s_2;
    le<std::uint64_t> net_enables_2;
    lin_settings lin_1;
    ethernet10t1s_settings_ext t1s_ext_1;
    ethernet10t1s_settings_ext t1s_ext_2;
    cmp_global_data cmp_global;
    packed_array<cmp_network_data, 10> cmp_stream_data;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(vellark2_settings) == 742);
static_assert(reflect::field_count<vellark2_settings> == 32);

// Instantiated once, in vellark2_settings.cpp.
extern template class settings_serializer<vellark2_settings>;

} // namespace qor::core
