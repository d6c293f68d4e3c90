/*
 * Builds the settings page for a device with two CAN channels, LIN, K-Line and one Ethernet port.
 * The constructor hands the fixed network list to the base class, binds the enable words and then
 * adds the pages one after another, mostly depending on the keys found.
 */
#include "gui/models/tollbus4_industrial.h"

#include "core/model_registry.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"

namespace qor::pd {

using core::cm_net, core::get_dwcan;

// Static, so the list already exists when the constructor passes it to the base class.
std::vector<cm_net> const tollbus4_industrial_settings::networks = {
    get_dwcan(1), get_dwcan(2), core::get_lin(1), core::get_kline(1), core::get_ethernet(1)};

tollbus4_industrial_settings::tollbus4_industrial_settings(core::device* device_)
    : model_settings(device_, networks) {
    // Three words of 16 bits give 48 enables, the same total as the 4-4 layout's 32 + 16.
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3"},
                 core::net_enable_size::bits_16);
    add_network_pages<dwcan_settings>({{get_dwcan(1), "dwcan_1"}, {get_dwcan(2), "dwcan_2"}});
    maybe_add<lin_settings>(core::get_lin(1), "lin_1");
    maybe_add<kline_settings>(core::get_kline(1), "kline_1");
    // The port runs at 100 Mbit/s at most.
    if (auto* node = getv("ethernet_2"))
        emplace<ethernet2_settings>(core::network_to_string(core::get_ethernet(1)),
                                    QList<QString>{"Auto Negotiation", "10Mbps, Full Duplex",
                                                   "10Mbps, Half Duplex", "100Mbps, Full Duplex",
                                                   "100Mbps, Half Duplex"},
                                    node, 0);
    // The 2 is the number of DW CAN entries in `networks` and has to change with them.
    if (auto* words = bind_terminations({"can_terminations"}, core::net_enable_size::bits_64))
        emplace<can_terminations>(words, 2);
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    // Added without testing its keys, unlike the pages above, so this page is there for every
    // tree.
    emplace<performance_tests>(
        performance_options{getv("enable_performance_blast_test"), flag("enable_latency_test")});
}

namespace {
page_registrar const registered{core::device_types::tollbus4_industrial,
                                &make_page<tollbus4_industrial_settings>};
}

} // namespace qor::pd
