#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The VEL-Kite 2 (device type 14): two CAN channels, the second of them
// the network "DW CAN 08", one Ethernet and two automotive Ethernet ports.
class velkite2_settings : public model_settings {
public:
    explicit velkite2_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
