/*
 * Builds the settings page for a device with six CAN channels, two AE ports and two SFP Ethernet
 * ports. The constructor binds the enable words, adds the network pages, and then the pages that
 * combine networks: terminations, gPTP, Ethernet tap, time sync and CMP. Nearly all of them depend
 * on their keys being in the settings tree. sfp_speeds() also serves other models that have the
 * same kind of port.
 */
#include "gui/models/velbrontal.h"

#include "core/model_registry.h"
#include "gui/pages/ae_settings.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/cmp_settings.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/multitap_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/time_sync_settings.h"

namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;

constexpr unsigned ae_page_options = 4;
constexpr unsigned report_temperature_and_fan = 18;

} // namespace

// DW CAN numbers jump from 5 to 8. The CAN pages, termination sets and time sync choices below
// spell out the same six channels, so a change here has to be repeated there.
std::vector<cm_net> const velbrontal_settings::networks = {
    dwcan_1, dwcan_2, dwcan_3,    dwcan_4,    dwcan_5,    dwcan_8,     lin_1,
    ae_1,    ae_2,    ethernet_1, ethernet_2, mdio_1,     mdio_2,      i2c_1,
    i2c_2,   i2c_3,   kline_1,    flexray_1a, flexray_1b, ethernet_daq};

QList<QString> const& velbrontal_settings::sfp_speeds() {
    // A local static is built on the first call and then shared, so the returned reference stays
    // valid.
    static QList<QString> const speeds{"Auto Negotiation", "10Mbps, Full Duplex",
                                       "100Mbps, Full Duplex", "1Gbps, Full Duplex"};
    return speeds;
}

velbrontal_settings::velbrontal_settings(core::device* device_)
    : model_settings(device_, networks) {
    // Four words of 16 bits come first and one of 64 follows, 4 * 16 + 64 = 128 enables in all.
    // The widths differ, so the words take two calls, kept in the order of their key numbers.
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3", "net_enables_4"},
                 core::net_enable_size::bits_16);
    bind_enables({"net_enables_5"}, core::net_enable_size::bits_64);
    add_network_pages<dwcan_settings>({{dwcan_1, "dwcan_1"},
                                       {dwcan_2, "dwcan_2"},
                                       {dwcan_3, "dwcan_3"},
                                       {dwcan_4, "dwcan_4"},
                                       {dwcan_5, "dwcan_5"},
                                       {dwcan_8, "dwcan_8"}});
    add_network_pages<lin_settings>({{lin_1, "lin_1"}});
    add_network_pages<kline_settings>({{kline_1, "kline_1"}});
    int n = 0;
    for (char const* key : {"ae_1", "ae_2"}) {
        // Counted before the key is tested, so "ae_2" stays AE 2 even if "ae_1" is absent.
        cm_net const net = core::get_ae(++n);
        if (auto* node = getv(key))
            emplace<ae_settings>(core::network_to_string(net), node, ae_page_options);
    }
    // add_sfp_port() takes key names rather than a node, so the key is tested here first.
    if (hasv("ethernet_1"))
        add_sfp_port("SFP Ethernet 01", "ethernet_1", "sfp_t1s_1", sfp_speeds(), 31);
    if (hasv("ethernet_2"))
        add_sfp_port("SFP Ethernet 02", "ethernet_2", "sfp_t1s_2", sfp_speeds(), 31);
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    // Six channels in two sets: DW CAN 1 to 4, then 5 and 8.
    if (auto* words = bind_terminations({"can_terminations_1"}, core::net_enable_size::bits_64))
        emplace<dual_set_terminations>(words, std::vector{dwcan_1, dwcan_2, dwcan_3, dwcan_4},
                                       std::vector{dwcan_5, dwcan_8});
    if (auto* node = getv("eth_gptp"))
        emplace<vel_gptp>(core::filter(networks, core::is_ae),
                          core::filter(networks, core::is_ethernet), node);
    using tap = multitap_settings;
    // The first list ties each port label to its settings key, and the second pairs ports by those
    // labels. A label must be spelled the same in both. Only the pair of SFP ports has the TC10
    // option, and the pairs that mix an SFP port with an AE port have no cut-through.
    add_ethernet_tap(
        {{"Ethernet 01", "ethernet_1"},
         {"Ethernet 02", "ethernet_2"},
         {"AE 01", "ae_1", "flags"},
         {"AE 02", "ae_2", "flags"}},
        {{"Ethernet 01", "Ethernet 02", 0, 0,
          tap::tap_option_bridge | tap::tap_option_tc10 | tap::tap_option_cut_through},
         {"AE 01", "AE 02", 0, 0, tap::tap_option_bridge | tap::tap_option_cut_through},
         {"Ethernet 01", "AE 01", 1, 1, tap::tap_option_bridge},
         {"Ethernet 02", "AE 02", 1, 1, tap::tap_option_bridge}});
    // The options object itself is the condition: the page is added only when it converts to true.
    if (performance_options const tests{getv("enable_performance_blast_test"),
                                        flag("enable_latency_test")})
        emplace<performance_tests>(tests);
    if (auto* node = getv("reporting"))
        emplace<vel_reporting>(report_temperature_and_fan, node);
    if (auto* node = getv("logger"))
        emplace<logger_settings>(logger_params{flag("disable_usb_check_on_boot"),
                                               member_of(node, "disable_extraction_timeout"),
                                               nullptr});
    add_storage_disk();
    if (auto* node = getv("time_sync"))
        emplace<time_sync_settings>(
            std::vector{dwcan_1, dwcan_2, dwcan_3, dwcan_4, dwcan_5, dwcan_8}, node);
    // Both CMP groups must be present, since the page is given the two nodes together.
    if (hasv("cmp_global") && hasv("cmp_stream_data"))
        emplace<cmp_protocol>(networks, std::vector<std::string>{"Ethernet 01", "Ethernet 02"},
                              getv("cmp_global"), getv("cmp_stream_data"), nullptr);
}

namespace {
page_registrar const registered{core::device_types::velbrontal, &make_page<velbrontal_settings>};
}

} // namespace qor::pd
