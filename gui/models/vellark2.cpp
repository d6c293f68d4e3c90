#include "gui/models/vellark2.h"

#include "core/model_registry.h"
#include "gui/pages/page_registry.h"
namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;

} // namespace

std::vector<cm_net> const vellark2_settings::networks = {
    dwcan_1, dwcan_2, lin_1, kline_1, ethernet_1, ae_1, ae_2, ae_3, mdio_1, mdio_2, mdio_3, mdio_4};

// "Ethernet 01" is added whatever the tree holds: a block cut short leaves
// it empty.
vellark2_settings::vellark2_settings(core::device* device_) : vellark_settings(device_, networks) {
    add_networks_and_logger();
    add_time_sync();
    add_ethernet_01();
    add_tap_page();
    add_ae_ports(2, 31);
    add_terminations();
    add_features();
}

namespace {
page_registrar const registered{core::device_types::vellark2, &make_page<vellark2_settings>};
}

} // namespace qor::pd
