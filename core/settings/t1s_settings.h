/*
 * Describes a port as two byte-exact records, 12 bytes of parameters and 16 bytes of extension,
 * which velbrontal_settings and velbrontal2_settings place one after the other for each port.
 */
#pragma once
// One 10BASE-T1S port: its PLCA parameters with flag and priority bits, and
// the multi-ID extension.

#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct ethernet10t1s_settings {
    // Bit 7 is unused.
    struct bit_pack {
        bit_field<bool, 1> enable_plca;
        bit_field<bool, 1> enable_termination;
        bit_field<bool, 1> show_beacons;
        bit_field<bool, 1> show_special_symbols;
        bit_field<bool, 1> enable_plca_col_det;
        bit_field<bool, 1> enable_csma;
        bit_field<bool, 1> disable_all_decoding;
    };
    // 802.1Q priority; bits 4 to 7 are unused.
    struct vlan_cos_flags {
        // Three bits hold 0 to 7, the full range of an 802.1Q priority.
        bit_field<std::uint8_t, 3> pcp_threshold;
        bit_field<bool, 1> high_priority_enable;
    };

    std::uint8_t max_burst_count;
    std::uint8_t burst_timer;
    std::uint8_t max_num_nodes;
    std::uint8_t local_id;
    std::uint8_t to_timer;
    // The qualifier is needed because the nested struct bit_pack hides the template of the same
    // name. The seven fields take 7 bytes as declared but 1 byte here, which the total of 12
    // relies on.
    core::bit_pack<bit_pack> flags;
    std::uint8_t local_id_alternate;
    core::bit_pack<vlan_cos_flags> vlan_cos;
    reserved<std::uint8_t[4]> qor_core_reserved__1;
};
static_assert(sizeof(ethernet10t1s_settings) == 12);
static_assert(sizeof(ethernet10t1s_settings::bit_pack) == 7);
static_assert(sizeof(ethernet10t1s_settings::vlan_cos_flags) == 2);

struct ethernet10t1s_settings_ext {
    bool enable_multi_id;
    packed_array<bool, 7> multi_id;
    reserved<std::uint8_t[8]> qor_core_reserved__1;
};
static_assert(sizeof(ethernet10t1s_settings_ext) == 16);

} // namespace qor::core
