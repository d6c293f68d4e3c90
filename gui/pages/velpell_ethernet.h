#pragma once

#include "gui/settings/form_settings.h"

namespace qor::pd {

// "Ethernet Port Settings" of the VEL-Pell 2: the link settings of its one
// automotive-Ethernet port.
class velpell2_ethernet : public form_settings {
public:
    velpell2_ethernet(std::string const& name, core::value* node);

protected:
    void declare() override;
};

// "Ethernet Port Settings" of the VEL-Pell 3: its multi-gigabit port, whose
// flags and speed are copied into a second structure of the same kind after
// every change made here.
class velpell3_ethernet : public form_settings {
public:
    velpell3_ethernet(std::string const& name, core::value* mirror, core::value* node);

    static std::vector<std::string> const& link_speeds();

    generic_setting* link_mode = nullptr;
    core::value* mirror_node;

protected:
    void declare() override;
};

} // namespace qor::pd
