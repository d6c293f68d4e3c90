#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

class velmarl_switch;

// The VEL-Marl and VEL-MarlXL (device types 23 and 24): Ethernet switches
// whose port table follows the device type.
class velmarl_settings : public model_settings {
public:
    explicit velmarl_settings(core::device* device);

    static std::vector<core::cm_net> const networks;
    // What its text interface offers; the VEL-Holm's too.
    static std::vector<core::cm_net> const text_api_networks;

private:
    void add_switch_ports(velmarl_switch* page) const;
};

} // namespace qor::pd
