/*
 * Builds the VEL-Pell 3's settings page and registers it for its device type. The constructor
 * binds the enable words, then adds an Ethernet page that needs two nodes of the tree and a
 * performance page that needs one. If the keys are missing, the pages are left out and the
 * bindings remain.
 */
#include "gui/models/velpell3.h"

#include "core/model_registry.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/velpell_ethernet.h"

namespace qor::pd {

namespace {

using namespace core::nets;

} // namespace

std::vector<core::cm_net> const velpell3_settings::networks = {core::get_ethernet(1),
                                                               core::get_ae(1), mdio_1};

velpell3_settings::velpell3_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3"},
                 core::net_enable_size::bits_16);
    // One call covers one word size, hence the second call.
    bind_enables({"net_enables_4"}, core::net_enable_size::bits_64);
    // The page edits "auto_eth" and copies each change into "eth10g".
    if (hasv("auto_eth") && hasv("eth10g"))
        emplace<velpell3_ethernet>("Ethernet Port Settings", getv("eth10g"), getv("auto_eth"));
    // This model has no latency test.
    if (auto* node = getv("enable_performance_blast_test"))
        emplace<performance_tests>(performance_options{node, nullptr});
}

namespace {
page_registrar const registered{core::device_types::velpell3, &make_page<velpell3_settings>};
}

} // namespace qor::pd
