#pragma once

#include "gui/settings/network_settings.h"

namespace qor::pd {

// One A2B network: the node the device acts as on the bus, or the monitor
// that only listens (which has no node type).
class a2b_settings : public network_settings {
public:
    a2b_settings(std::string const& name, core::value* node, bool monitor);

protected:
    void declare() override;

private:
    bool monitor;
};

class a2b_node : public a2b_settings {
public:
    a2b_node(std::string const& name, core::value* node);
};

class a2b_monitor : public a2b_settings {
public:
    a2b_monitor(std::string const& name, core::value* node);
};

} // namespace qor::pd
