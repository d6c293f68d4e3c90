#pragma once

#include "gui/models/model_settings.h"

namespace qor::pd {

// The pages both VEL-Lark models have: two CAN networks, a LIN, a K-Line, an
// Ethernet port and automotive-Ethernet ports of which all but the first
// carry 10BASE-T1S, joined on one tap page. Each model states their order.
class vellark_settings : public model_settings {
protected:
    vellark_settings(core::device* device, std::vector<core::cm_net> const& networks);

    // DW CAN 01 and 02, ISO 15765, LIN 01, K-Line 01 and the logger.
    void add_networks_and_logger();
    void add_time_sync();
    // "Ethernet 01" over "eth", whatever the tree holds.
    void add_ethernet_01();
    // "Ethernet Tap" over "eth", "eth_t1" and "eth_t1s_1".
    void add_tap_page();
    // "AE 01" over "eth_t1", then "AE 02" on over the first `t1s_ports` of
    // "eth_t1s_1" on, each that the tree holds.
    void add_ae_ports(int t1s_ports, unsigned t1s_flags);
    void add_terminations();
    // gPTP, performance tests, reporting and the capture module.
    void add_features();
};

} // namespace qor::pd
