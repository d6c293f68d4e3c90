/*
 * Describes the 1594-byte T1S/LIN block as one aggregate, from which the serializer template
 * derives keys and offsets. Repeated hardware appears as numbered members instead of arrays, so
 * each port or channel has a top-level key of its own. The two assertions at the end guard the
 * total size and the member count, and the extern declaration keeps every including source from
 * instantiating the serializer again.
 */
#pragma once
// The whole settings block of the Zentra ONYX3 T1S/LIN (device type 22). It
// begins like the ONYX 3 block, but with its CAN channels in plain order, and
// from offset 668 holds eight 10BASE-T1S ports (an Ethernet port, the T1S
// port and its extension each) and ten LIN channels. Members are in block
// order, which is also the order of reading, writing and events.

#include "core/enums/device_enums.h"
#include "core/settings/can_settings.h"
#include "core/settings/cmp_settings.h"
#include "core/settings/disk_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/gptp_settings.h"
#include "core/settings/kline_settings.h"
#include "core/settings/lin_settings.h"
#include "core/settings/linux_settings.h"
#include "core/settings/onyx3_flags.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/t1s_settings.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/timesync_settings.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct onyx3_t1s_lin_settings {
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__13;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__15;
    le<std::uint16_t> misc_io_on_report_events;
    le<power_management> pwr_man_enable;
    le<std::int16_t> iso15765_offset;
    le<std::uint16_t> slave_vnet_a;
    reserved<std::uint32_t> qor_core_reserved__20;
    // Wide integers are wrapped in le<> like the narrow ones, which lets them sit at any offset
    // without padding in front.
    le<std::uint64_t> can_terminations_1;
    le<std::uint64_t> net_enables_1;
    le<std::uint32_t> pwr_man_timeout;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_2;
    dwcan_settings dwcan_3;
    dwcan_settings dwcan_4;
    dwcan_settings dwcan_5;
    dwcan_settings dwcan_6;
    dwcan_settings dwcan_7;
    dwcan_settings dwcan_8;
    lin_settings lin_1;
    lin_settings lin_2;
    // The full 118-byte form already contains parity and the tester resistor flag, so this block
    // has no separate members for them as the ONYX 2 block does.
    iso9141_kwp_settings kline_1;
    iso9141_kwp_settings kline_2;
    ethernet_settings ethernet_1_1;
    time_sync_settings time_sync;
    text_api_settings text_api;
    bit_pack<onyx3_flags, 4> flags;
    disk_settings disk;
    le<std::uint16_t> misc_io_report_period;
    le<std::uint16_t> ain_threshold;
    le<std::uint16_t> misc_io_analog_enable;
    le<std::uint16_t> digital_io_threshold_ticks;
    le<std::uint16_t> digital_io_threshold_enable;
    le<std::uint16_t> misc_io_initial_ddr;
    le<std::uint16_t> misc_io_initial_latch;
    ethernet2_settings ethernet_2_1;
    ethernet_settings ethernet_1_2;
    ethernet2_settings ethernet_2_2;
    onyx3_linux_settings linux_settings;
    vel_gptp_settings eth_gptp;
    // Eight groups of three start here, each in the order Ethernet port, T1S port, extension. The
    // parts of a port are linked by their number alone, so a change to the group has to be
    // repeated for all eight.
    ethernet2_settings eth_t1s_1;
    ethernet10t1s_settings t1s_1;
    ethernet10t1s_settings_ext t1s_1_ext;
    ethernet2_settings eth_t1s_2;
    ethernet10t1s_settings t1s_2;
    ethernet10t1s_settings_ext t1s_2_ext;
    ethernet2_settings eth_t1s_3;
    ethernet10t1s_settings t1s_3;
    ethernet10t1s_settings_ext t1s_3_ext;
    ethernet2_settings eth_t1s_4;
    ethernet10t1s_settings t1s_4;
    ethernet10t1s_settings_ext t1s_4_ext;
    ethernet2_settings eth_t1s_5;
    ethernet10t1s_settings t1s_5;
    ethernet10t1s_settings_ext t1s_5_ext;
    ethernet2_settings eth_t1s_6;
    ethernet10t1s_settings t1s_6;
    ethernet10t1s_settings_ext t1s_6_ext;
    ethernet2_settings eth_t1s_7;
    ethernet10t1s_settings t1s_7;
    ethernet10t1s_settings_ext t1s_7_ext;
    ethernet2_settings eth_t1s_8;
    ethernet10t1s_settings t1s_8;
    ethernet10t1s_settings_ext t1s_8_ext;
    // Continues the numbering of lin_1 and lin_2, which lie far ahead of the T1S ports. These
    // eight records take 80 bytes.
    lin_settings lin_3;
    lin_settings lin_4;
    lin_settings lin_5;
    lin_settings lin_6;
    lin_settings lin_7;
    lin_settings lin_8;
    lin_settings lin_9;
    lin_settings lin_10;
    // These two follow on from kline_1 and kline_2 and take 236 bytes together.
    iso9141_kwp_settings kline_3;
    iso9141_kwp_settings kline_4;
    le<std::uint16_t> iso_tester_pullup_enable;
    le<std::uint64_t> net_enables_2;
    cmp_global_data cmp_global;
    // The wrapper makes the ten streams count as one member; a C array in its place would upset
    // the member count that reflection finds.
    packed_array<cmp_network_data, 10> cmp_stream_data;
    le<onyx3_linux_time_sync> network_time_sync;

    // Being static, it adds neither to the size nor to the member count checked below.
    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
// Equal-sized members that trade places still pass this check, so order has to be verified by
// hand.
static_assert(sizeof(onyx3_t1s_lin_settings) == 1594);
// The 80 include the three reserved members, which occupy bytes like the others.
static_assert(reflect::field_count<onyx3_t1s_lin_settings> == 80);

// Instantiated once, in onyx3_t1s_lin_settings.cpp.
extern template class settings_serializer<onyx3_t1s_lin_settings>;

} // namespace qor::core
