/*
 * Builds the settings page for a device whose networks depend on its hardware variant as well as
 * its type. fill_networks() reads the variant and builds the list, and the constructor then
 * branches on the same variant to add either more LIN pages or more CAN and T1S pages. The
 * termination count and the time sync, gPTP and CMP choices are taken from the list, so they
 * follow the variant without tests of their own.
 */
#include "gui/models/velbrontal2.h"

#include "core/device/components/software_variant_selector.h"
#include "core/device/device.h"
#include "core/model_registry.h"
#include "gui/models/velbrontal.h"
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
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/time_sync_settings.h"

#include <algorithm>
#include <string>

namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;
constexpr unsigned report_temperature_and_fan = 18;

// The pages of the keys `<prefix>1` to `<prefix>last`, from `first` on.
template <class T>
void add_numbered(model_settings& root, cm_net (*net)(int), char const* prefix, int first,
                  int last) {
    // Both ends are included: 7 to 16 covers ten keys. The key string is a temporary that lasts
    // only for the call.
    for (int i = first; i <= last; ++i)
        root.maybe_add<T>(net(i), (prefix + std::to_string(i)).c_str());
}

} // namespace

// Stores the variant for the constructor and rebuilds the list from empty, so repeated calls do
// not add duplicates. Without a variant selector the variant is 0, which means the LIN variant.
// That one has 1 + 16 + 8 + 4 + 2 + 8 + 4 = 43 networks, the other 4 + 6 + 10 + 4 + 2 + 8 + 4 =
// 38.
void velbrontal2_settings::fill_networks() {
    networks.clear();
    auto* selector = static_cast<core::software_variant_selector*>(
        device->get(core::device_component::type::software_variant_selector));
    hardware_variant = selector ? static_cast<std::int32_t>(selector->current_variant()) : 0;
    bool const lin_variant = hardware_variant == 0;
    core::fill_dwcan(networks, 1, lin_variant ? 1 : 4);
    core::fill_lin(networks, 1, lin_variant ? 16 : 6);
    core::fill_ae(networks, 1, lin_variant ? 8 : 10);
    core::fill_kline(networks, 1, 4);
    core::fill_ethernet(networks, 1, 2);
    core::fill_spi(networks, 1, 8);
    networks.insert(networks.end(), {mdio_1, mdio_2, core::get_i2c(1), core::get_i2c(2)});
}

velbrontal2_settings::velbrontal2_settings(core::device* device_)
    : model_settings(device_, networks) {
    // Has to come first: hardware_variant and the list are both read below.
    fill_networks();
    bool const lin_variant = hardware_variant == 0;
    bind_enables({"net_enables_1", "net_enables_2"}, core::net_enable_size::bits_64);
    add_network_pages<dwcan_settings>({{core::get_dwcan(1), "dwcan_1"}});
    // LIN 1 to 6 exist in both variants; the rest follow after the T1S ports.
    add_numbered<lin_settings>(*this, core::get_lin, "lin_", 1, 6);

    // "AE 01" and "AE 02" are 1 Gbit/s ports; "AE 03" on carry 10BASE-T1S.
    int n = 0;
    for (char const* key : {"eth_t1_1", "eth_t1_2"}) {
        // Counting before the key test keeps the AE number tied to the key, so "eth_t1_2" is AE 2
        // even without "eth_t1_1".
        std::string const ae = "ae_" + std::to_string(++n);
        if (auto* node = getv(key)) {
            auto* page = emplace<ethernet2_settings>(
                core::network_to_string(core::get_ae(n)),
                QList<QString>{"Auto Negotiation", "100Mbps, Full Duplex", "1Gbps, Full Duplex"},
                node, 0);
            // The spoofed address is stored apart from the port's own settings, under "ae_1" or
            // "ae_2", so it is looked up separately and added to the page just made.
            if (auto* spoofing = getv(ae))
                page->add_spoof_mac_addr(
                    member_of(spoofing, "spoof_addr"),
                    member_of(member_of(spoofing, "flags"), "mac_spoofing_enabled"));
        }
    }
    // T1S ports start after the two AE ports above, hence the offset of 2: "eth_t1s_1" is AE 3 and
    // "eth_t1s_6" is AE 8. Ports 7 and 8 become AE 9 and 10, which only the non-LIN variant has in
    // its list.
    auto const add_t1s_ports = [this](int first, int last) {
        for (int i = first; i <= last; ++i) {
            std::string const number = std::to_string(i);
            if (hasv("eth_t1s_" + number))
                add_t1s_port(core::network_to_string(core::get_ae(i + 2)),
                             ("eth_t1s_" + number).c_str(), ("t1s_" + number).c_str(), 127);
        }
    };
    add_t1s_ports(1, 6);
    // These ranges must agree with the ones in fill_networks(): LIN up to 16 for the LIN variant,
    // DW CAN up to 4 and AE up to 10 for the other.
    if (lin_variant) {
        add_numbered<lin_settings>(*this, core::get_lin, "lin_", 7, 16);
    } else {
        add_numbered<dwcan_settings>(*this, core::get_dwcan, "dwcan_", 2, 4);
        add_t1s_ports(7, 8);
    }

    if (hasv("ethernet_1"))
        add_sfp_port("SFP Ethernet 01", "ethernet_1", "sfp_t1s_1",
                     velbrontal_settings::sfp_speeds(), 31);
    if (hasv("ethernet_2"))
        add_sfp_port("SFP Ethernet 02", "ethernet_2", "sfp_t1s_2",
                     velbrontal_settings::sfp_speeds(), 31);
    add_numbered<kline_settings>(*this, core::get_kline, "kline_", 1, 4);
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);

    // One channel in the LIN variant, four in the other. The time sync page offers these and the
    // termination page uses their number.
    auto const dwcan = core::filter(networks, core::is_dwcan);
    if (auto* node = getv("time_sync"))
        emplace<time_sync_settings>(dwcan, node);
    if (auto* words = bind_terminations({"can_terminations_1"}, core::net_enable_size::bits_64))
        emplace<can_terminations>(words, static_cast<int>(dwcan.size()));
    if (auto* node = getv("eth_gptp"))
        emplace<vel_gptp>(core::filter(networks, core::is_ae),
                          core::filter(networks, core::is_ethernet), node);
    add_storage_disk();
    // The page appears only if the options object converts to true.
    if (performance_options const tests{getv("enable_performance_blast_test"),
                                        flag("enable_latency_test")})
        emplace<performance_tests>(tests);
    if (auto* node = getv("logger"))
        emplace<logger_settings>(logger_params{flag("disable_usb_check_on_boot"),
                                               member_of(node, "disable_extraction_timeout"),
                                               nullptr});
    if (auto* node = getv("reporting"))
        emplace<vel_reporting>(report_temperature_and_fan, node);

    using tap = multitap_settings;
    // Three option sets cover the eight pairs below: like ports joined directly, an SFP port with
    // a T1 port, and a tap onto a T1S port, which shows transmitted frames instead of bridging.
    unsigned const tap_tc10_cut =
        tap::tap_option_bridge | tap::tap_option_tc10 | tap::tap_option_cut_through;
    unsigned const bridge_tc10 = tap::tap_option_bridge | tap::tap_option_tc10;
    unsigned const t1s_tap = tap::tap_option_show_tx | tap::tap_option_tc10;
    // Pairs refer to ports by the labels of the first list, so both must use the same spelling.
    // The AE labels follow the network numbers, not the key numbers: "AE 03" is "eth_t1s_1".
    add_ethernet_tap({{"Ethernet 01", "ethernet_1"},
                      {"Ethernet 02", "ethernet_2"},
                      {"AE 01", "eth_t1_1"},
                      {"AE 02", "eth_t1_2"},
                      {"AE 03", "eth_t1s_1"},
                      {"AE 04", "eth_t1s_2"}},
                     {{"Ethernet 01", "Ethernet 02", 0, 0, tap_tc10_cut},
                      {"AE 01", "AE 02", 0, 0, tap_tc10_cut},
                      {"Ethernet 01", "AE 01", 1, 1, bridge_tc10},
                      {"Ethernet 02", "AE 02", 1, 1, bridge_tc10},
                      {"Ethernet 01", "AE 03", 2, 0, t1s_tap},
                      {"Ethernet 02", "AE 04", 2, 0, t1s_tap},
                      {"AE 01", "AE 03", 2, 1, t1s_tap},
                      {"AE 02", "AE 04", 2, 1, t1s_tap}});
    if (hasv("cmp_global") && hasv("cmp_stream_data"))
        emplace<cmp_protocol>(networks, std::vector<std::string>{"Ethernet 01", "Ethernet 02"},
                              getv("cmp_global"), getv("cmp_stream_data"), nullptr);
}

namespace {
// One registration serves both hardware variants, as the constructor tells them apart itself.
page_registrar const registered{core::device_types::velbrontal2, &make_page<velbrontal2_settings>};
}

} // namespace qor::pd
