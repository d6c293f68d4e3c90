#pragma once

#include "gui/models/vellark.h"

namespace qor::pd {

// The VEL-Lark 2: two 10BASE-T1S ports.
class vellark2_settings : public vellark_settings {
public:
    explicit vellark2_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
};

} // namespace qor::pd
