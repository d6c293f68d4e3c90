#pragma once
// The settings block of the VEL-Lark 3 (device type 7): six 10BASE-T1S ports
// as interleaved Ethernet and PLCA pairs, their extensions together after
// lin_1. Members are in block order, which is also the order of reading,
// writing and events. The device library's block ends where cmp_global
// begins (674 bytes); such a block reads and writes every member but the two
// capture module ones.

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

struct vellark3_settings {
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
    le<std::uint64_t> net_enables_2;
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
    ethernet2_settings eth_t1s_3;
    ethernet10t1s_settings t1s_3;
    ethernet2_settings eth_t1s_4;
    ethernet10t1s_settings t1s_4;
    ethernet2_settings eth_t1s_5;
    ethernet10t1s_settings t1s_5;
    ethernet2_settings eth_t1s_6;
    ethernet10t1s_settings t1s_6;
    lin_settings lin_1;
    ethernet10t1s_settings_ext t1s_ext_1;
    ethernet10t1s_settings_ext t1s_ext_2;
    ethernet10t1s_settings_ext t1s_ext_3;
    ethernet10t1s_settings_ext t1s_ext_4;
    ethernet10t1s_settings_ext t1s_ext_5;
    ethernet10t1s_settings_ext t1s_ext_6;
    cmp_global_data cmp_global;
    packed_array<cmp_network_data, 10> cmp_stream_data;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(vellark3_settings) == 918);
static_assert(reflect::field_count<vellark3_settings> == 44);

// Instantiated once, in vellark3_settings.cpp.
extern template class settings_serializer<vellark3_settings>;

} // namespace qor::core
