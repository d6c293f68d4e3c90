#pragma once

#include "gui/settings/network_settings.h"

namespace qor::pd {

class form;

// One LIN network: baud rate with its divisor (as on the K-Line page), mode,
// master resistor, and the master-slave interval and verbose error reporting
// as advanced options.
class lin_settings : public network_settings {
public:
    lin_settings(std::string const& name, core::value* node, bool container);

protected:
    void declare() override;
    void fill(form* f) override;

private:
    generic_setting* baud = nullptr;
    generic_setting* mode = nullptr;
    generic_setting* resistor = nullptr;
    std::vector<generic_setting*> advanced;
};

class lin_container_settings : public lin_settings {
public:
    lin_container_settings(std::string const& name, core::value* node);
};

} // namespace qor::pd
