/*
 * Builds the VEL-Lark 3's page from the steps of vellark_settings and registers it for its device
 * type. Ethernet 01 needs the key "eth" here, and time sync follows the terminations.
 */
#include "gui/models/vellark3.h"

#include "core/model_registry.h"
#include "gui/pages/page_registry.h"
namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;

} // namespace

std::vector<cm_net> const vellark3_settings::networks = {
    dwcan_1, dwcan_2, lin_1,  kline_1, ethernet_1, ae_1,  ae_2,  ae_3,  ae_4,  ae_5,
    ae_6,    ae_7,    mdio_1, mdio_2,  spi_1,      spi_2, spi_3, spi_4, spi_5, spi_6};

vellark3_settings::vellark3_settings(core::device* device_) : vellark_settings(device_, networks) {
    add_networks_and_logger();
    if (hasv("eth"))
        add_ethernet_01();
    add_tap_page();
    // Six ports take AE 02 to AE 07, the last AE network listed.
    add_ae_ports(6, 123);
    add_terminations();
    add_time_sync();
    add_features();
}

namespace {
page_registrar const registered{core::device_types::vellark3, &make_page<vellark3_settings>};
}

} // namespace qor::pd
