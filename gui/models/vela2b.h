#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The VEL-A2B (device type 3): the A2B bus as monitor and as node, with CAN,
// LIN, K-Line and Ethernet.
class vela2b_settings : public model_settings {
public:
    explicit vela2b_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
