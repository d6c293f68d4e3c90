/*
 * Builds the 2400-byte block almost wholly from records shared with other layouts, repeating them
 * once per port, so a change to the size of a shared record moves everything behind it here. The
 * capture module settings are the tail: they start at byte 2156 and fill the remaining 244.
 * make_serializer is the way in for callers, who get the layout's serializer through the
 * isettings_serializer interface.
 */
#pragma once
// The whole settings block of the VEL-Brontal 2 (device type 5), the largest
// layout. Members are in block order, which is also the order of reading,
// writing and events: each automotive-Ethernet port follows its Ethernet
// settings, each 10BASE-T1S port is an Ethernet, a T1S and an extension
// record, and LIN 11 to 16 come after the T1S ports. The device library
// declares the block as 2156 bytes, which end where cmp_global begins.

#include "core/enums/device_enums.h"
#include "core/settings/ae_settings.h"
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
#include "core/settings/t1l_settings.h"
#include "core/settings/t1s_settings.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/timesync_settings.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct velbrontal2_settings {
    // The 16-bit word at offset 6; bits 2 to 15 are unused.
    struct bit_pack {
        // The order of these two fields decides their bits; usb_check_first_flags has the same
        // pair the other way round, so the two are not interchangeable.
        bit_field<bool, 1> enable_latency_test;
        bit_field<bool, 1> disable_usb_check_on_boot;
    };

    le<std::uint32_t> ecu_id;
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    // Starts at 4 + 1 + 1 = 6. The core:: prefix reaches the template, which the nested struct
    // bit_pack hides inside this type; the logger member needs it for the same reason.
    core::bit_pack<bit_pack, 2> flags;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    // Begins at offset 10, so the records in this block cannot count on 4-byte or 8-byte
    // alignment.
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_2;
    dwcan_settings dwcan_3;
    dwcan_settings dwcan_4;
    iso9141_kwp_settings kline_1;
    iso9141_kwp_settings kline_2;
    iso9141_kwp_settings kline_3;
    iso9141_kwp_settings kline_4;
    iso9141_kwp_settings kline_5;
    iso9141_kwp_settings kline_6;
    iso9141_kwp_settings kline_7;
    iso9141_kwp_settings kline_8;
    iso9141_kwp_settings kline_9;
    iso9141_kwp_settings kline_10;
    le<std::uint64_t> net_enables_1;
    le<std::uint64_t> net_enables_2;
    le<std::uint64_t> can_terminations_1;
    time_sync_settings time_sync;
    vel_reporting_settings reporting;
    le<std::int16_t> iso15765_offset;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    vel_gptp_settings eth_gptp;
    text_api_settings text_api;
    disk_settings disk;
    core::bit_pack<logger_settings, 4> logger;
    lin_settings lin_1;
    lin_settings lin_2;
    lin_settings lin_3;
    lin_settings lin_4;
    lin_settings lin_5;
    lin_settings lin_6;
    lin_settings lin_7;
    lin_settings lin_8;
    lin_settings lin_9;
    lin_settings lin_10;
    ethernet2_settings ethernet_1;
    ethernet2_settings ethernet_2;
    ae_general_settings ae_general;
    ethernet2_settings eth_t1_1;
    ae_settings ae_1;
    ethernet2_settings eth_t1_2;
    ae_settings ae_2;
    ethernet2_settings eth_t1s_1;
    // The T1S record and its extension add 12 + 16 = 28 bytes to the port's Ethernet record, and
    // the same three members repeat for all eight ports.
    ethernet10t1s_settings t1s_1;
    ethernet10t1s_settings_ext t1s_ext_1;
    ethernet2_settings eth_t1s_2;
    ethernet10t1s_settings t1s_2;
    ethernet10t1s_settings_ext t1s_ext_2;
    ethernet2_settings eth_t1s_3;
    ethernet10t1s_settings t1s_3;
    ethernet10t1s_settings_ext t1s_ext_3;
    ethernet2_settings eth_t1s_4;
    ethernet10t1s_settings t1s_4;
    ethernet10t1s_settings_ext t1s_ext_4;
    ethernet2_settings eth_t1s_5;
    ethernet10t1s_settings t1s_5;
    ethernet10t1s_settings_ext t1s_ext_5;
    ethernet2_settings eth_t1s_6;
    ethernet10t1s_settings t1s_6;
    ethernet10t1s_settings_ext t1s_ext_6;
    ethernet2_settings eth_t1s_7;
    ethernet10t1s_settings t1s_7;
    ethernet10t1s_settings_ext t1s_ext_7;
    ethernet2_settings eth_t1s_8;
    ethernet10t1s_settings t1s_8;
    ethernet10t1s_settings_ext t1s_ext_8;
    // The two SFP ports have no Ethernet record of their own here, so the three-member step of the
    // ports above does not carry on.
    ethernet10t1s_settings sfp_t1s_1;
    ethernet10t1s_settings_ext sfp_t1s_ext_1;
    ethernet10t1s_settings sfp_t1s_2;
    ethernet10t1s_settings_ext sfp_t1s_ext_2;
    lin_settings lin_11;
    lin_settings lin_12;
    lin_settings lin_13;
    lin_settings lin_14;
    lin_settings lin_15;
    lin_settings lin_16;
    // The two T1L records take 8 bytes each, at 2140 and 2148, and so end at 2156, where
    // cmp_global starts.
    ethernet10t1l_settings sfp_t1l_1;
    ethernet10t1l_settings sfp_t1l_2;
    cmp_global_data cmp_global;
    packed_array<cmp_network_data, 10> cmp_stream_data;

    // The velbrontal2 registrar stores the address of this function, so its signature has to stay
    // in step with the other layouts' factories.
    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(velbrontal2_settings) == 2400);
// The array of ten counts as one field and each reserved member as one. Neither assertion notices
// two LIN records changing places.
static_assert(reflect::field_count<velbrontal2_settings> == 87);

// Instantiated once, in velbrontal2_settings.cpp.
extern template class settings_serializer<velbrontal2_settings>;

} // namespace qor::core
