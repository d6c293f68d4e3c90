#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The Tollbus 4 Industrial (device type 19).
class tollbus4_industrial_settings : public model_settings {
public:
    explicit tollbus4_industrial_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
