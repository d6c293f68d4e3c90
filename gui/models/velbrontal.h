#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The VEL-Brontal.
class velbrontal_settings : public model_settings {
public:
    explicit velbrontal_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
    // What its SFP ports offer when the device names no module they know.
    static QList<QString> const& sfp_speeds();
};

} // namespace qor::pd
