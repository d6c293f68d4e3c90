/*
 * Declares the VEL-Holm's settings page, filled by its constructor, and its fixed network list.
 */
#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The VEL-Holm.
class velholm_settings : public model_settings {
public:
    explicit velholm_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
