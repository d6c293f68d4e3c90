#pragma once
// Settings blocks of SFP modules: every module has the 6-byte PHY block; T1S
// profile modules follow it with the 16-byte 10BASE-T1S block.

#include "core/enums/ethernet_enums.h"
#include "core/settings/settings_serializer.h"

#include <memory>

namespace qor::core {

struct sfp_phy_settings {
    sfp_link_speed link_speed;
    sfp_link_mode link_mode;
    sfp_op_mode op_mode;
    bool auto_neg;
    bool phy_enable;
    sfp_serdes_link_speed serdes_link_speed;
};
static_assert(sizeof(sfp_phy_settings) == 6);

struct sfp_t1s_settings {
    std::uint8_t max_burst_count;
    std::uint8_t burst_timer;
    std::uint8_t max_node_count;
    std::uint8_t local_id;
    std::uint8_t transmit_opportunity_timer;
    std::uint8_t plca_enabled; // a number in the tree, not a bool
    bool collision_detection_enabled;
    bool csma_fallback_enabled;
    bool multi_id_enabled;
    packed_array<bool, 7> multi_ids;
};
static_assert(sizeof(sfp_t1s_settings) == 16);

struct sfp_t1_profile_settings {
    sfp_phy_settings phy;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(sfp_t1_profile_settings) == 6);

struct sfp_t1s_profile_settings {
    sfp_phy_settings phy;
    sfp_t1s_settings t1s;

    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
static_assert(sizeof(sfp_t1s_profile_settings) == 22);

} // namespace qor::core
