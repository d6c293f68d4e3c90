#pragma once

#include "gui/settings/network_settings.h"

namespace qor::pd {

// One single-wire CAN network: the LSFT CAN fields and the transceiver mode.
class swcan_settings : public network_settings {
public:
    swcan_settings(std::string const& name, core::value* node, bool container);

protected:
    void declare() override;
};

class swcan_container_settings : public swcan_settings {
public:
    swcan_container_settings(std::string const& name, core::value* node);
};

} // namespace qor::pd
