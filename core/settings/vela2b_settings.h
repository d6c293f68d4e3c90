#pragma once
// The settings block of the VEL-A2B (device type 3), with the A2B settings of
// its monitor and its node. Members are in block order, which is also the
// order of reading, writing and events.

#include "core/enums/device_enums.h"
#include "core/settings/can_settings.h"
#include "core/settings/cmp_settings.h"
#include "core/settings/disk_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/gptp_settings.h"
#include "core/settings/kline_settings.h"
#include "core/settings/lin_settings.h"
#include "core/settings/reporting_settings.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/timesync_settings.h"
#include "core/settings/vel_flags.h"

#include <cstdint>
#include <memory>

namespace qor::core {

// The channel offsets are kept as the device sends them; the page limits
// what it offers to 0 to 31.
struct a2b_settings {
    // Bits 1 to 7 are unused.
    struct bit_pack {
        bit_field<a2b_channel_size, 1> channel_size;
    };

    a2b_tdm_mode tdm;
    std::uint8_t upstream_channel_offset;
    std::uint8_t downstream_channel_offset;
    a2b_node_type node_type;
    core::bit_pack<bit_pack> flags;
    reserved<std::uint8_t[15]> qor_core_reserved__1;
};
static_assert(sizeof(a2b_settings) == 20);

struct vela2b_settings {
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    bit_pack<latency_first_flags, 2> flags;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_2;
    lin_settings lin_1;
    iso9141_kwp_settings kline_1;
    le<std::uint64_t> net_enables_1;
    le<std::uint64_t> can_terminations;
    time_sync_settings time_sync;
    vel_reporting_settings reporting;
    disk_settings disk;
    bit_pack<logger_settings, 4> logger;
    le<std::int16_t> iso15765_offset;
    a2b_settings monitor;
    a2b_settings node;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    ethernet2_settings ethernet;
    vel_gptp_settings eth_gptp;
    le<std::uint64_t> net_enables_2;
    cmp_global_data cmp_global;
    packed_array<cmp_network_data, 3> cmp_stream_data;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(vela2b_settings) == 416);
static_assert(reflect::field_count<vela2b_settings> == 25);

// Instantiated once, in vela2b_settings.cpp.
extern template class settings_serializer<a2b_settings>;
extern template class settings_serializer<vela2b_settings>;

} // namespace qor::core
