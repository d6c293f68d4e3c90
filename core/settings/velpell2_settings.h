#pragma once
// The whole settings block of the VEL-Pell 2 and the VEL-Pell 2 ZL (device
// type 9), members in block order. pc_com_mode and latency_test are plain
// numbers.

#include "core/settings/ae_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/gptp_settings.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/timesync_settings.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct velpell2_settings {
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    ae_general_settings ae_general;
    ae_settings ae_1;
    le<std::uint16_t> net_enables_1;
    le<std::uint16_t> net_enables_2;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::uint16_t> net_enables_3;
    text_api_settings text_api;
    le<std::uint16_t> pc_com_mode;
    time_sync_settings time_sync;
    le<std::uint16_t> latency_test;
    vel_gptp_settings eth_gptp;
    le<std::uint64_t> net_enables_4;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(velpell2_settings) == 170);
static_assert(reflect::field_count<velpell2_settings> == 15);

// Instantiated once, in velpell2_settings.cpp.
extern template class settings_serializer<velpell2_settings>;

} // namespace qor::core
