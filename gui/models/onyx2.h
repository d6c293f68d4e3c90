#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The Zentra ONYX 2.
class onyx2_settings : public model_settings {
public:
    explicit onyx2_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
