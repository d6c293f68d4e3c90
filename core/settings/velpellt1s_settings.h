#pragma once
// The settings block of the VEL-Pell T1S (device type 11): one Ethernet port
// and one 10BASE-T1S port, whose keys carry no number. Members are in block
// order, which is also the order of reading, writing and events.

#include "core/enums/device_enums.h"
#include "core/settings/ae_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/gptp_settings.h"
#include "core/settings/reporting_settings.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/t1s_settings.h"
#include "core/settings/vel_flags.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct velpellt1s_settings {
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    bit_pack<latency_first_flags, 2> flags;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::uint64_t> net_enables_1;
    le<std::uint64_t> net_enables_2;
    vel_reporting_settings reporting;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    ethernet2_settings ethernet;
    ae_general_settings ae_general;
    ethernet2_settings eth_t1s;
    ethernet10t1s_settings t1s;
    ethernet10t1s_settings_ext t1s_ext;
    vel_gptp_settings eth_gptp;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(velpellt1s_settings) == 160);
static_assert(reflect::field_count<velpellt1s_settings> == 16);

// Instantiated once, in velpellt1s_settings.cpp.
extern template class settings_serializer<velpellt1s_settings>;

} // namespace qor::core
