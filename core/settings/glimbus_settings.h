#pragma once
// The settings block of the Glimbus (device type 26): one CAN transceiver whose
// dual-wire, single-wire and fault-tolerant settings are kept side by side;
// dwcan_1 has the fault-tolerant channel's 12-byte record. Members are in
// block order, which is also the order of reading, writing and events.

#include "core/enums/device_enums.h"
#include "core/settings/can_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/vel_flags.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct glimbus_settings {
    le<std::uint32_t> ecu_id;
    lsftcan_settings dwcan_1;
    swcan_settings swcan_1;
    lsftcan_settings lsftcan_1;
    le<std::uint16_t> net_enables;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__1;
    le<std::int16_t> iso15765_offset;
    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    le<glimbus_selectable_network> selectable_network;
    le<std::uint16_t> can_terminations;
    bit_pack<usb_check_first_flags, 4> flags;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(glimbus_settings) == 64);
static_assert(reflect::field_count<glimbus_settings> == 15);

// Instantiated once, in glimbus_settings.cpp.
extern template class settings_serializer<glimbus_settings>;

} // namespace qor::core
