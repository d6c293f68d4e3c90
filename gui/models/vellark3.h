#pragma once

#include "gui/models/vellark.h"

namespace qor::pd {

// The VEL-Lark 3: six 10BASE-T1S ports.
class vellark3_settings : public vellark_settings {
public:
    explicit vellark3_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
