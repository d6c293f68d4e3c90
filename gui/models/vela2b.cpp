/*
 * Builds the settings page for a device that joins an A2B bus as monitor and as node, next to two
 * CAN channels, LIN, K-Line and Ethernet. The constructor binds the enable words, then adds a page
 * for each group. The gPTP and CMP pages take their network choices from the same static list that
 * the base class receives.
 */
#include "gui/models/vela2b.h"

#include "core/model_registry.h"
#include "gui/pages/a2b_settings.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/cmp_settings.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/time_sync_settings.h"

#include <string>

namespace qor::pd {

namespace {

using core::cm_net, core::get_dwcan;

using namespace core::nets;

} // namespace

std::vector<cm_net> const vela2b_settings::networks = {
    get_dwcan(1),          get_dwcan(2),
    core::get_lin(1),      core::get_kline(1),
    core::get_ethernet(1), core::nets::a2b_monitor,
    core::nets::a2b_node,  core::get_i2c(1),
    core::get_i2c(2),      mdio_1};

vela2b_settings::vela2b_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2"}, core::net_enable_size::bits_64);
    add_network_pages<dwcan_settings>({{get_dwcan(1), "dwcan_1"}, {get_dwcan(2), "dwcan_2"}});
    maybe_add<lin_settings>(core::get_lin(1), "lin_1");
    maybe_add<kline_settings>(core::get_kline(1), "kline_1");
    // Unqualified, a2b_monitor and a2b_node are the page types here; the networks of the same
    // names need the core::nets prefix.
    if (auto* node = getv("monitor"))
        emplace<a2b_monitor>(core::network_to_string(core::nets::a2b_monitor), node);
    if (auto* node = getv("node"))
        emplace<a2b_node>(core::network_to_string(core::nets::a2b_node), node);
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    // This layout names its one port "ethernet".
    if (auto* node = getv("ethernet"))
        emplace<ethernet2_settings>(core::network_to_string(core::get_ethernet(1)), node, 0);
    // Matches the two DW CAN networks in the list.
    if (auto* words = bind_terminations({"can_terminations"}, core::net_enable_size::bits_64))
        emplace<can_terminations>(words, 2);
    emplace<time_sync_settings>(std::vector{get_dwcan(1), get_dwcan(2)}, getv("time_sync"));
    // The list has no AE network, so the first filter yields nothing and the second yields
    // Ethernet 1 alone.
    if (auto* node = getv("eth_gptp"))
        emplace<vel_gptp>(core::filter(networks, core::is_ae),
                          core::filter(networks, core::is_ethernet), node);
    // The logger page is added for every tree; this layout passes only the USB check flag and
    // leaves the other two parameters null.
    emplace<logger_settings>(logger_params{flag("disable_usb_check_on_boot"), nullptr, nullptr});
    add_performance_tests_if_any();
    // The temperature row.
    if (auto* node = getv("reporting"))
        emplace<vel_reporting>(0x02, node);
    // The page edits both groups together, so it needs both keys.
    if (hasv("cmp_global") && hasv("cmp_stream_data"))
        emplace<cmp_protocol>(networks, std::vector<std::string>{"Ethernet 01"}, getv("cmp_global"),
                              getv("cmp_stream_data"), nullptr);
}

namespace {
page_registrar const registered{core::device_types::vela2b, &make_page<vela2b_settings>};
}

} // namespace qor::pd
