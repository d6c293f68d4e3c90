#pragma once
// The whole settings block of the VEL-Brontal (device type 4). Members are in
// block order, which is also the order of reading, writing and events:
// dwcan_8 comes second and there is no dwcan_6 or dwcan_7; the logger word
// sits between the first and the second SerDes camera.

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
#include "core/settings/serdes_settings.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/t1l_settings.h"
#include "core/settings/t1s_settings.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/timesync_settings.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct velbrontal_settings {
    // The 16-bit word at offset 378; bits 2 to 15 are unused. The latency
    // test comes first here, unlike on the ONYX 3 family.
    struct bit_pack {
        bit_field<bool, 1> enable_latency_test;
        bit_field<bool, 1> disable_usb_check_on_boot;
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
    disk_settings disk;
    time_sync_settings time_sync;
    core::bit_pack<bit_pack, 2> flags;
    ethernet2_settings ethernet_1;
    ethernet2_settings ethernet_2;
    lin_settings lin_1;
    ae_general_settings ae_general;
    ae_settings ae_1;
    ae_settings ae_2;
    serdes_camera_settings serdes_cam_1;
    serdes_poc_settings serdes_poc;
    core::bit_pack<logger_settings, 4> logger;
    serdes_camera_settings serdes_cam_2;
    serdes_camera_settings serdes_cam_3;
    serdes_camera_settings serdes_cam_4;
    vel_reporting_settings reporting;
    le<std::uint16_t> net_enables_4;
    serdes_gen_settings serdes_gen;
    vel_gptp_settings eth_gptp;
    le<std::uint64_t> net_enables_5;
    ethernet10t1s_settings sfp_t1s_1;
    ethernet10t1s_settings_ext sfp_t1s_ext_1;
    ethernet10t1s_settings sfp_t1s_2;
    ethernet10t1s_settings_ext sfp_t1s_ext_2;
    cmp_global_data cmp_global;
    packed_array<cmp_network_data, 10> cmp_stream_data;
    ethernet10t1l_settings sfp_t1l_1;
    ethernet10t1l_settings sfp_t1l_2;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(velbrontal_settings) == 1026);
static_assert(reflect::field_count<velbrontal_settings> == 52);

// Instantiated once, in velbrontal_settings.cpp.
extern template class settings_serializer<velbrontal_settings>;

} // namespace qor::core
