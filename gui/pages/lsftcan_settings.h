#pragma once

#include "gui/settings/network_settings.h"

namespace qor::pd {

// One low-speed fault-tolerant CAN network: mode, timing mode, and the baud
// rate or time quanta the timing mode chooses.
class lsftcan_settings : public network_settings {
public:
    lsftcan_settings(std::string const& name, core::value* node, bool container);

protected:
    void declare() override;
};

class lsftcan_container_settings : public lsftcan_settings {
public:
    lsftcan_container_settings(std::string const& name, core::value* node);
};

// The fields the LSFT and SW CAN pages share, with the SW CAN transceiver
// when asked for: the baud rate editable under the timing mode "Baud Rate",
// the time quanta under "TQ Timing".
void declare_can_timing(network_settings& page, form_settings::form_shape& shape,
                        bool with_transceiver);

} // namespace qor::pd
