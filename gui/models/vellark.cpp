/*
 * Holds the page-building steps shared by the VEL-Lark models. The constructor only passes on the
 * network list and binds the enable words; a derived constructor then calls the add_ methods, and
 * the order of those calls is the order in which pages are added. Each step looks up its own keys
 * in the device's tree, so the steps pass nothing to one another.
 */
#include "gui/models/vellark.h"

#include "gui/pages/can_terminations.h"
#include "gui/pages/cmp_settings.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/multitap_settings.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/time_sync_settings.h"

#include <string>

namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;
// A bit for vel_reporting's row mask, not a count of rows.
constexpr unsigned report_temperature = 2;

} // namespace

vellark_settings::vellark_settings(core::device* device_, std::vector<cm_net> const& networks)
    : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2"}, core::net_enable_size::bits_64);
}

void vellark_settings::add_networks_and_logger() {
    add_network_pages<dwcan_settings>({{dwcan_1, "dwcan_1"}, {dwcan_2, "dwcan_2"}});
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    add_network_pages<lin_settings>({{lin_1, "lin_1"}});
    add_network_pages<kline_settings>({{kline_1, "kline_1"}});
    emplace<logger_settings>(logger_params{flag("disable_usb_check_on_boot"), nullptr, nullptr});
}

void vellark_settings::add_time_sync() {
    emplace<time_sync_settings>(std::vector{dwcan_1, dwcan_2}, getv("time_sync"));
}

// This overload takes the link-speed names to offer, here up to 1 Gbps.
void vellark_settings::add_ethernet_01() {
    emplace<ethernet2_settings>(core::network_to_string(core::get_ethernet(1)),
                                QList<QString>{"Auto Negotiation", "10Mbps, Full Duplex",
                                               "100Mbps, Full Duplex", "1Gbps, Full Duplex"},
                                getv("eth"), 0);
}

// The first table ties each port's label to its key; the second refers to ports by those labels,
// so a renamed label must change in both. Three ports give three pairs, and only Ethernet 01 with
// AE 01 gets the bridge and cut-through options.
void vellark_settings::add_tap_page() {
    using tap = multitap_settings;
    add_ethernet_tap(
        {{"Ethernet 01", "eth"}, {"AE 01", "eth_t1"}, {"AE 02", "eth_t1s_1"}},
        {{"Ethernet 01", "AE 01", 0, 0, tap::tap_option_bridge | tap::tap_option_cut_through},
         {"Ethernet 01", "AE 02", 1, 0, tap::tap_option_show_tx},
         {"AE 01", "AE 02", 1, 1, tap::tap_option_show_tx | tap::tap_option_tc10}});
}

void vellark_settings::add_ae_ports(int t1s_ports, unsigned t1s_flags) {
    if (auto* node = getv("eth_t1"))
        emplace<ethernet2_settings>(
            core::network_to_string(core::get_ae(1)),
            QList<QString>{"Auto Negotiation", "100Mbps, Full Duplex", "1Gbps, Full Duplex"}, node,
            ethernet2_settings::link_mode);
    // T1S port i is network AE i + 1, because AE 01 is the "eth_t1" port: i = 1 gives "AE 02" over
    // "eth_t1s_1" and "t1s_1", and i = 6 gives "AE 07". A missing "eth_t1s_" key skips that port
    // alone, and later ones keep their numbers. The c_str() pointers last only until add_t1s_port
    // returns.
    for (int i = 1; i <= t1s_ports; ++i) {
        std::string const number = std::to_string(i);
        if (hasv("eth_t1s_" + number))
            add_t1s_port(core::network_to_string(core::get_ae(i + 1)),
                         ("eth_t1s_" + number).c_str(), ("t1s_" + number).c_str(), t1s_flags);
    }
}

void vellark_settings::add_terminations() {
    if (auto* words = bind_terminations({"can_terminations"}, core::net_enable_size::bits_64))
        emplace<can_terminations>(words, 2);
}

void vellark_settings::add_features() {
    auto const& networks = get_networks();
    if (auto* node = getv("eth_gptp"))
        emplace<vel_gptp>(core::filter(networks, core::is_ae),
                          core::filter(networks, core::is_ethernet), node);
    // The condition tests the options object itself, so its own conversion to bool decides whether
    // the page is added.
    if (performance_options const tests{getv("enable_performance_blast_test"),
                                        flag("enable_latency_test")})
        emplace<performance_tests>(tests);
    if (auto* node = getv("reporting"))
        emplace<vel_reporting>(report_temperature, node);
    // The page reads both nodes, so one key without the other adds nothing.
    if (hasv("cmp_global") && hasv("cmp_stream_data"))
        emplace<cmp_protocol>(networks, std::vector<std::string>{"Ethernet 01"}, getv("cmp_global"),
                              getv("cmp_stream_data"), nullptr);
}

} // namespace qor::pd
