#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The Tollbus 4-4 and Tollbus 4-2EL (device types 17, 18): one layout; the
// 4-4 shows four CAN channels in two termination sets, the 4-2EL two CAN
// channels, LIN, K-Line and Ethernet, and the interface it talks over.
class tollbus4_4_settings : public model_settings {
public:
    explicit tollbus4_4_settings(core::device* device);

    static std::vector<core::cm_net> const tbus4_4_networks;
    static std::vector<core::cm_net> const tbus4_2_el_networks;
};

} // namespace qor::pd
