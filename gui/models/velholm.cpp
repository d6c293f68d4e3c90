/*
 * Builds the VEL-Holm's settings page and registers it for that device type. The constructor hands
 * the network list to model_settings, binds the enable words, then adds the pages one after
 * another, finding their values in the device's tree by key. The ISO 15765 and text API pages
 * appear only when their key is found.
 */
#include "gui/models/velholm.h"

#include "core/model_registry.h"
#include "gui/models/velmarl.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/text_api.h"

namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;

} // namespace

// Defined above the registrar, so the list is built before this device type is registered.
std::vector<cm_net> const velholm_settings::networks = {dwcan_1, dwcan_2, lin_1, kline_1,
                                                        ethernet_1};

// "Ethernet 01" and the performance page are added whatever the tree holds;
// a block cut short leaves them empty.
velholm_settings::velholm_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3"},
                 core::net_enable_size::bits_16);
    add_network_pages<dwcan_settings>({{dwcan_1, "dwcan_1"}, {dwcan_2, "dwcan_2"}});
    add_network_pages<lin_settings>({{lin_1, "lin_1"}});
    // A null result means no K-Line page was added, so the two extra rows are attached only to a
    // page that exists.
    if (auto* page = maybe_add<kline_settings>(kline_1, "kline_1")) {
        page->add_tester_resistor(getv("iso_enable_tester_resistor"));
        page->add_parity(getv("iso_parity"));
    }
    // The title comes from ethernet_1, while the values sit under the key "ethernet_2".
    emplace<ethernet2_settings>(core::network_to_string(ethernet_1), getv("ethernet_2"),
                                ethernet2_settings::no_link_speed);
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    // The borrowed list also names networks this model's own list lacks, such as uart_1 and
    // dwcan_3.
    if (auto* node = getv("text_api"))
        emplace<text_api>(velmarl_settings::text_api_networks, node);
    // The layout names its termination word "can_terminations_1", so this
    // binds nothing and the model shows no terminations page.
    if (auto* words = bind_terminations({"can_terminations"}, core::net_enable_size::bits_64))
        emplace<can_terminations>(words, 2);
    emplace<performance_tests>(
        performance_options{getv("enable_performance_blast_test"), flag("enable_latency_test")});
}

namespace {
page_registrar const registered{core::device_types::velholm, &make_page<velholm_settings>};
}

} // namespace qor::pd
