/*
 * Builds the form for one A2B network; the node and monitor classes differ only in the flag they
 * pass to the shared constructor, which declare() tests.
 */
#include "gui/pages/a2b_settings.h"

#include "core/enums/device_enums.h"
#include "gui/settings/leaf_settings.h"

namespace qor::pd {

a2b_settings::a2b_settings(std::string const& name_, core::value* node, bool monitor_)
    : network_settings(name_, node, false), monitor(monitor_) {}

void a2b_settings::declare() {
    if (!monitor)
        bind<enum_setting<core::a2b_node_type>>("Node", "node_type");
    bind<enum_setting<core::a2b_tdm_mode>>("TDM Mode", "tdm");
    bind_in<enum_setting<core::a2b_channel_size>>(getv("flags"), "Channel Size", "channel_size");
    // An unsigned char could hold up to 255, so the box itself limits both offsets to 0 to 31.
    for (auto const& [label, key] :
         {std::pair{"Upstream Channel Offset (0-31)", "upstream_channel_offset"},
          std::pair{"Downstream Channel Offset (0-31)", "downstream_channel_offset"}})
        if (auto* offset = bind<spin_box_setting<unsigned char>>(label, key))
            offset->range(0, 31);
}

a2b_node::a2b_node(std::string const& name_, core::value* node)
    : a2b_settings(name_, node, false) {}

a2b_monitor::a2b_monitor(std::string const& name_, core::value* node)
    : a2b_settings(name_, node, true) {}

} // namespace qor::pd
