#pragma once

#include "gui/models/model_settings.h"

#include <cstdint>

namespace qor::pd {

// The VEL-Brontal 2, whose channels follow the hardware variant it reports
// when the page is built: variant 0 has sixteen LIN channels and one CAN,
// every other variant four CAN channels and two more T1S ports.
class velbrontal2_settings : public model_settings {
public:
    explicit velbrontal2_settings(core::device* device);

    std::int32_t get_hardware_variant() const { return hardware_variant; }

private:
    // Asks the device's variant selector for its variant (0 when it has
    // none) and lists its networks.
    void fill_networks();

    std::vector<core::cm_net> networks;
    std::int32_t hardware_variant = 0;
};

} // namespace qor::pd
