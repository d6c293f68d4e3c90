#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The VEL-Tessel 2 (device type 13): eight CAN channels, two LIN, sixteen
// automotive Ethernet ports and three multi-gigabit Ethernet ports.
class veltessel2_settings : public model_settings {
public:
    explicit veltessel2_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
