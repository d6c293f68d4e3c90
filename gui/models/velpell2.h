/*
 * Declares the VEL-Pell 2's settings page, filled by its constructor, and its network list.
 */
#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The VEL-Pell 2.
class velpell2_settings : public model_settings {
public:
    explicit velpell2_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
