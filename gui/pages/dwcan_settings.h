#pragma once

#include "gui/settings/network_settings.h"

namespace qor::pd {

class check_box_setting;

// One dual-wire CAN / CAN FD network. The timing mode chooses between the
// baud-rate lists and the time-quanta forms, "FD Enabled" governs the CAN FD
// fields, and the two FD boxes stand for the one "fd_mode" field.
class dwcan_settings : public network_settings {
public:
    dwcan_settings(std::string const& name, core::value* node, bool container);

    void update() override;
    // Writes "fd_mode" from the two FD boxes.
    void read_fd_enables();

    check_box_setting* fd_enabled = nullptr;
    check_box_setting* fd_iso = nullptr;

protected:
    void declare() override;
};

class dwcan_container_settings : public dwcan_settings {
public:
    dwcan_container_settings(std::string const& name, core::value* node);
};

} // namespace qor::pd
