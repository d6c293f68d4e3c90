/*
 * Declares the VEL-Pell 3's settings page, filled by its constructor, and its network list.
 */
#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The VEL-Pell 3.
class velpell3_settings : public model_settings {
public:
    explicit velpell3_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
