/*
 * Builds the VEL-Pell 2's settings page and registers it for its device type. After binding the
 * enable words, the constructor adds a single Ethernet page, and only when the tree holds "ae_1";
 * otherwise it adds none.
 */
#include "gui/models/velpell2.h"

#include "core/model_registry.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/velpell_ethernet.h"

namespace qor::pd {

namespace {

using namespace core::nets;

} // namespace

std::vector<core::cm_net> const velpell2_settings::networks = {core::get_ethernet(1),
                                                               core::get_ae(1), mdio_1};

// The tree's other keys get no page.
velpell2_settings::velpell2_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3"},
                 core::net_enable_size::bits_16);
    // Bound apart because its word size differs from the first three.
    bind_enables({"net_enables_4"}, core::net_enable_size::bits_64);
    if (auto* node = getv("ae_1"))
        emplace<velpell2_ethernet>("Ethernet Port Settings", node);
}

namespace {
page_registrar const registered{core::device_types::velpell2, &make_page<velpell2_settings>};
}

} // namespace qor::pd
