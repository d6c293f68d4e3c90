#pragma once

#include "core/device/cm_net.h"
#include "gui/settings/form_settings.h"

#include <vector>

namespace qor::pd {

class list_setting;

// The page "Text API": the one network the device's text interface runs on,
// stored as a one-bit mask in "net_enables", and for each CAN network the
// model offers, its identifiers. The choice itself is kept by the page only.
class text_api : public form_settings {
public:
    // Every network the text interface knows, in the order a mask is read.
    static std::vector<core::cm_net> const all_networks;

    text_api(std::vector<core::cm_net> networks, core::value* node);

    void update() override;

    std::vector<core::cm_net> networks;
    list_setting* network_list = nullptr;
};

} // namespace qor::pd
