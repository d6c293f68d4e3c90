#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The Glimbus (device type 26): one CAN channel that runs as DW CAN, LSFT
// CAN or SW CAN. Its enable word serves only the switch's pages, so it has
// no "Network Enables" page.
class glimbus_settings : public model_settings {
public:
    explicit glimbus_settings(core::device* device);

    core::net_enables* get_net_enables() override { return nullptr; }

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
