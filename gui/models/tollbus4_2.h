#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The Tollbus 4-1 and Tollbus 4-2 (device types 15, 16): one layout, the
// second CAN channel and the terminations only on the 4-2.
class tollbus4_2_settings : public model_settings {
public:
    explicit tollbus4_2_settings(core::device* device);

    static std::vector<core::cm_net> const tbus4_1_networks;
    static std::vector<core::cm_net> const tbus4_2_networks;
};

} // namespace qor::pd
