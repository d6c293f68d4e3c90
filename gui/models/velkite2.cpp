/*
 * Builds the VEL-Kite 2's settings page and registers it for that device type. The constructor
 * passes the network list to model_settings, binds the enable words and then adds the pages,
 * reading their values from the device's tree. The same list is filtered for the gPTP page, so a
 * change to it also changes what that page is given.
 */
#include "gui/models/velkite2.h"

#include "core/model_registry.h"
#include "gui/pages/ae_settings.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/ethernet_tap_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/time_sync_settings.h"

namespace qor::pd {

namespace {

using core::cm_net, core::get_dwcan, core::get_ae;

using namespace core::nets;

} // namespace

std::vector<cm_net> const velkite2_settings::networks = {
    get_dwcan(1), get_dwcan(8), core::get_ethernet(1), get_ae(1), get_ae(2), mdio_1, mdio_2};

velkite2_settings::velkite2_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3"},
                 core::net_enable_size::bits_16);
    // A call takes one word size for all its keys, so the 64-bit word needs a call apart from the
    // three 16-bit ones.
    bind_enables({"net_enables_4"}, core::net_enable_size::bits_64);
    // The second channel is stored as "dwcan_2".
    add_network_pages<dwcan_settings>({{get_dwcan(1), "dwcan_1"}, {get_dwcan(8), "dwcan_2"}});
    if (auto* node = getv("eth"))
        emplace<ethernet2_settings>(core::network_to_string(core::get_ethernet(1)), node, 0);
    // The count matches get_ae(1) and get_ae(2) in the network list; keep the two in step.
    add_ae_pages(2, ae_settings::no_link_speed | ae_settings::no_phy_mode);
    emplace<tap_settings>("Ethernet Tap", getv("ae_general"), tap_settings::no_switch_mode);
    emplace<vel_gptp>(core::filter(networks, core::is_ae),
                      core::filter(networks, core::is_ethernet), getv("eth_gptp"));
    // These networks are written out by hand, so a channel added to the list above does not reach
    // time sync by itself.
    emplace<time_sync_settings>(std::vector{get_dwcan(1), get_dwcan(8), get_ae(1), get_ae(2)},
                                getv("time_sync"));
    // The temperature row.
    emplace<vel_reporting>(0x02, getv("reporting"));
    emplace<performance_tests>(
        performance_options{getv("enable_performance_blast_test"), flag("enable_latency_test")});
    // Unlike its neighbours, this page is left out when its key is missing.
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    emplace<logger_settings>(logger_params{flag("disable_usb_check_on_boot"), nullptr, nullptr});
}

namespace {
page_registrar const registered{core::device_types::velkite2, &make_page<velkite2_settings>};
}

} // namespace qor::pd
