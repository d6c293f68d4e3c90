#pragma once
// The whole settings block of the VEL-Pell 3 (device type 10), members in
// block order: two multi-gigabit ports and the enables around them.
// net_enables_4 starts at 60, off any 8-byte boundary.

#include "core/settings/ethernet10g_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/settings_serializer.h"

#include <cstdint>
#include <memory>

namespace qor::core {

struct velpell3_settings {
    // The 16-bit word at offset 58; bits 1 to 15 are unused.
    struct bit_pack {
        bit_field<bool, 1> enable_latency_test;
    };

    bool enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    ethernet10g_settings auto_eth;
    ethernet10g_settings eth10g;
    le<std::uint16_t> net_enables_1;
    le<std::uint16_t> net_enables_2;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::uint16_t> net_enables_3;
    core::bit_pack<bit_pack, 2> flags;
    le<std::uint64_t> net_enables_4;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(velpell3_settings) == 68);
static_assert(reflect::field_count<velpell3_settings> == 11);

// Instantiated once, in velpell3_settings.cpp.
extern template class settings_serializer<velpell3_settings>;

} // namespace qor::core
