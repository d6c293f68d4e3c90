/*
 * Builds the VEL-Tessel's settings page and registers it for its device type. A helper assembles
 * the long network list once at start-up, and the constructor hands it to model_settings before
 * binding the enable words and adding pages. Four CAN networks share one selectable-network page
 * instead of having pages of their own. Some pages are skipped when their key is missing, while
 * others are added regardless.
 */
#include "gui/models/veltessel.h"

#include "core/model_registry.h"
#include "gui/pages/ae_settings.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/ethernet_tap_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/misc_io_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/pages/time_sync_settings.h"

#include <string>

namespace qor::pd {

namespace {

using core::cm_net, core::get_dwcan;

using namespace core::nets;

// Mixes numbered runs with single networks: DW CAN 1 to 8, five single ones, Ethernet 1 and 2, AE
// 1 to 12, then five MDIO buses, 32 in all.
std::vector<cm_net> list() {
    std::vector<cm_net> nets;
    core::fill_dwcan(nets, 1, 8);
    nets.insert(nets.end(), {swcan_1, swcan_2, core::get_lin(1), core::get_kline(1), ethernet_daq});
    core::fill_ethernet(nets, 1, 2);
    core::fill_ae(nets, 1, 12);
    nets.insert(nets.end(), {mdio_1, mdio_2, mdio_3, mdio_4, mdio_5});
    return nets;
}

} // namespace

std::vector<cm_net> const veltessel_settings::networks = list();

veltessel_settings::veltessel_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3", "net_enables_4"},
                 core::net_enable_size::bits_16);
    bind_enables({"net_enables_5"}, core::net_enable_size::bits_64);
    // Channels 6 and 7 are left out here because the selectable-network page below holds them.
    add_network_pages<dwcan_settings>({{get_dwcan(1), "dwcan_1"},
                                       {get_dwcan(2), "dwcan_2"},
                                       {get_dwcan(3), "dwcan_3"},
                                       {get_dwcan(4), "dwcan_4"},
                                       {get_dwcan(5), "dwcan_5"},
                                       {get_dwcan(8), "dwcan_8"}});
    // The names are listed in the same order as the nodes passed to the page: dwcan_6, dwcan_7,
    // swcan_1, swcan_2. Reordering one list means reordering the other.
    name_inner_pages(emplace<veltessel_selectable_network_switch>(
                         "Selectable Network", getv("can_switch_mode"), getv("dwcan_6"),
                         getv("dwcan_7"), getv("swcan_1"), getv("swcan_2")),
                     {get_dwcan(6), get_dwcan(7), swcan_1, swcan_2});
    // Builds the keys "ethernet_1" and "ethernet_2"; either port can be missing without affecting
    // the other.
    for (int i = 1; i <= 2; ++i)
        if (auto* node = getv("ethernet_" + std::to_string(i)))
            emplace<ethernet2_settings>(core::network_to_string(core::get_ethernet(i)), node, 0);
    maybe_add<lin_settings>(core::get_lin(1), "lin_1");
    maybe_add<kline_settings>(core::get_kline(1), "kline_1");
    // Twelve matches the AE run in list(); change both together.
    add_ae_pages(12, ae_settings::no_link_speed | ae_settings::no_phy_mode);
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    if (auto* node = getv("eth_gptp"))
        emplace<vel_gptp>(core::filter(networks, core::is_ae),
                          core::filter(networks, core::is_ethernet), node);
    // Both switches sit at the top of this layout.
    emplace<performance_tests>(
        performance_options{getv("enable_performance_blast_test"), getv("enable_latency_test")});
    // The ORB2 GPS, temperature and MISC IO rows.
    emplace<vel_reporting>(0x01 | 0x02 | 0x20, getv("reporting"));
    add_storage_disk();
    // Here the logger option is a member of the "logger" node, and the first parameter, which
    // other models fill from "disable_usb_check_on_boot", stays null.
    emplace<logger_settings>(
        logger_params{nullptr, member_of(getv("logger"), "disable_extraction_timeout"), nullptr});
    // Time sync gets all eight DW CAN and twelve AE networks, 20 in all, including channels 6 and
    // 7, which have no separate page. The single-wire CAN, LIN, K-Line and Ethernet networks are
    // not offered.
    std::vector<cm_net> synced;
    core::fill_dwcan(synced, 1, 8);
    core::fill_ae(synced, 1, 12);
    emplace<time_sync_settings>(synced, getv("time_sync"));
    emplace<veltessel_misc_io>(veltessel_misc_io_args{
        getv("misc_io_initial_ddr"), getv("misc_io_analog_enable"), getv("misc_io_initial_latch")});
    emplace<tap_settings>("Ethernet Tap", getv("ae_general"), 0);
}

namespace {
page_registrar const registered{core::device_types::veltessel, &make_page<veltessel_settings>};
}

} // namespace qor::pd
