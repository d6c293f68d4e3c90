#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The VEL-Tessel (device type 12): eight CAN channels, two of them shared
// with the SW CAN networks, twelve automotive Ethernet ports, Ethernet, LIN
// and K-Line.
class veltessel_settings : public model_settings {
public:
    explicit veltessel_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
