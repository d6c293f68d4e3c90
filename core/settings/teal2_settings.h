/*
 * Lays the block out as one struct of 918 bytes in which gaps are spelled out as reserved members,
 * not left to compiler padding. make_serializer gives callers a serializer for this layout behind
 * the isettings_serializer interface. The two assertions after the struct stop the build when a
 * member is added, dropped or resized without the totals being updated.
 */
#pragma once
// The whole settings block of the Zentra TEAL 2 (device type 2): the ONYX 3
// block's first 668 bytes, then the capture module settings and the time
// sync source. Members are in block order, which is also the order of
// reading, writing and events: dwcan_8 comes second.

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
#include "core/settings/textapi_settings.h"
#include "core/settings/timesync_settings.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct teal2_settings {
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::uint16_t> misc_io_on_report_events;
    le<power_management> pwr_man_enable;
    le<std::int16_t> iso15765_offset;
    le<std::uint16_t> slave_vnet_a;
    reserved<std::uint32_t> qor_core_reserved__3;
    le<std::uint64_t> can_terminations_1;
    le<std::uint64_t> net_enables_1;
    le<std::uint32_t> pwr_man_timeout;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_8;
    dwcan_settings dwcan_2;
    dwcan_settings dwcan_3;
    dwcan_settings dwcan_4;
    dwcan_settings dwcan_5;
    dwcan_settings dwcan_6;
    dwcan_settings dwcan_7;
    lin_settings lin_1;
    lin_settings lin_2;
    iso9141_kwp_settings kline_1;
    iso9141_kwp_settings kline_2;
    // The other three Ethernet records come much later, after the I/O words, so the four cannot be
    // treated as one run.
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
    le<std::uint16_t> iso_tester_pullup_enable;
    cmp_global_data cmp_global;
    // Ten elements, but a single member in the field count.
    packed_array<cmp_network_data, 10> cmp_stream_data;
    le<onyx3_linux_time_sync> network_time_sync;

    // Being static, it adds neither bytes nor a field to the layout. The caller owns the returned
    // serializer.
    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
// 918 is not a multiple of 4, so no member may need 4-byte alignment or more: a plain
// 8-byte-aligned integer in place of an le<> one would round the size up to at least 920.
static_assert(sizeof(teal2_settings) == 918);
// Reserved members count too. Swapping two members of equal size passes both assertions, so order
// has to be checked by hand.
static_assert(reflect::field_count<teal2_settings> == 45);

// Instantiated once, in teal2_settings.cpp.
extern template class settings_serializer<teal2_settings>;

} // namespace qor::core
