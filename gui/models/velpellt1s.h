/*
 * Declares the VEL-Pell T1S's settings page, filled by its constructor, and its network list.
 */
#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The VEL-Pell T1S.
class velpellt1s_settings : public model_settings {
public:
    explicit velpellt1s_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
