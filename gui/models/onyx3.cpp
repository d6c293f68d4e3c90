/*
 * Builds one settings page for five related device types. The constructor first fills the member
 * network list from the device type through networks_of(), then binds the enable words, then adds
 * pages for the keys the settings tree holds. The termination count and the gPTP, CMP and time
 * sync pages read the list again, so it has to be complete before them. flexray_index() supplies
 * the controller number for the FlexRay page from the software updater's chip information.
 */
#include "gui/models/onyx3.h"

#include "core/device/components/software_updater.h"
#include "core/device/device.h"
#include "core/model_registry.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/cmp_settings.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/flexray_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/linux_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/pages/text_api.h"
#include "gui/pages/time_sync_settings.h"

#include <algorithm>
#include <optional>
#include <string>

namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;

namespace kind = core::device_types;

// A non-negative number of any kind, as an unsigned index.
std::optional<std::uint32_t> index_of(core::value const& v) {
    if (v.is_uint())
        return static_cast<std::uint32_t>(v.get_uint());
    // Without the sign test, -1 would be cast to 4294967295 and pass as a valid index.
    if (v.is_int() && v.get_int() >= 0)
        return static_cast<std::uint32_t>(v.get_int());
    // Converting a double beyond the target's range is undefined in C++, so the value is capped at
    // 4294967295 first. The cast drops fractions, 2.9 giving 2, and NaN fails the >= 0.0 test.
    if (v.is_double() && v.get_double() >= 0.0)
        return static_cast<std::uint32_t>(std::min(v.get_double(), 4294967295.0));
    if (v.is_bool())
        return v.get_bool() ? 1u : 0u;
    return std::nullopt;
}

} // namespace

// Appends the networks kind by kind, so a list runs DW CAN, LIN, K-Line, Ethernet and then the
// extras of that type. An ONYX 3 gets 16 + 8 + 2 + 3 + 4 = 33 entries. There is no default case: a
// new device type needs its own case here or it ends up with no networks.
std::vector<cm_net> onyx3_settings::networks_of(core::device_type type) {
    std::vector<cm_net> list;
    switch (type) {
    case kind::onyx3:
        core::fill_dwcan(list, 1, 16);
        core::fill_lin(list, 1, 8);
        core::fill_kline(list, 1, 2);
        core::fill_ethernet(list, 1, 3);
        list.insert(list.end(), {lsftcan_1, lsftcan_2, swcan_1, swcan_2});
        break;
    case kind::teal2:
        core::fill_dwcan(list, 1, 8);
        core::fill_lin(list, 1, 2);
        core::fill_kline(list, 1, 2);
        core::fill_ethernet(list, 1, 2);
        break;
    case kind::span:
        core::fill_dwcan(list, 1, 8);
        core::fill_lin(list, 1, 2);
        core::fill_kline(list, 1, 2);
        core::fill_ethernet(list, 1, 1);
        break;
    // DW CAN stops at 15 here, and the LSFT CAN and SW CAN networks give way to the six FlexRay
    // ones.
    case kind::onyx3_flexray:
        core::fill_dwcan(list, 1, 15);
        core::fill_lin(list, 1, 4);
        core::fill_kline(list, 1, 4);
        core::fill_ethernet(list, 1, 3);
        list.insert(list.end(),
                    {flexray_01, flexray_02, flexray_1a, flexray_1b, flexray_2a, flexray_2b});
        break;
    // The only type with AE networks, and the only one whose LIN range reaches 10.
    case kind::onyx3_t1s_lin:
        core::fill_dwcan(list, 1, 8);
        core::fill_lin(list, 1, 10);
        core::fill_kline(list, 1, 4);
        core::fill_ethernet(list, 1, 2);
        core::fill_ae(list, 1, 8);
        list.insert(list.end(), {lsftcan_1, lsftcan_2, swcan_1, swcan_2});
        break;
    }
    return list;
}

// Appends without clearing, so a second call would double every entry; the constructor calls it
// once.
void onyx3_settings::fill_networks() {
    auto const list = networks_of(device->get_type());
    networks.insert(networks.end(), list.begin(), list.end());
}

// Takes the first chip with exactly this name. Each missing piece falls back to 1: no updater, no
// such chip, no property, or a value index_of() refuses, such as -3. A stored 0 is a real result
// and stays 0, because value_or() replaces only an empty optional.
std::uint32_t onyx3_settings::flexray_index() const {
    if (!software_updater)
        return 1;
    auto const chips = software_updater->get_chip_info();
    auto const chip = std::find_if(chips.begin(), chips.end(),
                                   [](core::chip_info const& c) { return c.name == "XPM-02-F"; });
    if (chip == chips.end())
        return 1;
    auto const info = chip->properties.find("component_info");
    if (info == chip->properties.end())
        return 1;
    return index_of(info->second).value_or(1);
}

// The base class is handed `networks` before that member has been constructed, so the list can
// only be filled in the body, ahead of everything that reads it.
onyx3_settings::onyx3_settings(core::device* device_) : model_settings(device_, networks) {
    fill_networks();
    core::device_type const type = device->get_type();
    bind_enables({"net_enables_1", "net_enables_2"}, core::net_enable_size::bits_64);

    using core::get_dwcan, core::get_lin, core::get_kline, core::get_ethernet;
    add_network_pages<dwcan_settings>({{get_dwcan(1), "dwcan_1"},
                                       {get_dwcan(2), "dwcan_2"},
                                       {get_dwcan(3), "dwcan_3"},
                                       {get_dwcan(4), "dwcan_4"},
                                       {get_dwcan(5), "dwcan_5"},
                                       {get_dwcan(6), "dwcan_6"},
                                       {get_dwcan(7), "dwcan_7"},
                                       {get_dwcan(8), "dwcan_8"},
                                       {get_dwcan(9), "dwcan_9"},
                                       {get_dwcan(10), "dwcan_10"},
                                       {get_dwcan(11), "dwcan_11"},
                                       {get_dwcan(12), "dwcan_12"},
                                       {get_dwcan(13), "dwcan_13"}});
    // Elsewhere DW CAN 14 and 15 are channels of the selectable networks.
    if (type == kind::onyx3_flexray)
        add_network_pages<dwcan_settings>(
            {{get_dwcan(14), "dwcan_14"}, {get_dwcan(15), "dwcan_15"}});
    add_network_pages<dwcan_settings>({{get_dwcan(16), "dwcan_16"}});

    add_network_pages<lin_settings>({{get_lin(1), "lin_1"},
                                     {get_lin(2), "lin_2"},
                                     {get_lin(3), "lin_3"},
                                     {get_lin(4), "lin_4"},
                                     {get_lin(5), "lin_5"},
                                     {get_lin(6), "lin_6"}});
    // On types with selectable networks LIN 7 and 8 are reached through the switches below, as DW
    // CAN 14 and 15 are; LIN 9 and 10 are in this type's list alone.
    if (type == kind::onyx3_t1s_lin)
        add_network_pages<lin_settings>({{get_lin(7), "lin_7"},
                                         {get_lin(8), "lin_8"},
                                         {get_lin(9), "lin_9"},
                                         {get_lin(10), "lin_10"}});

    add_network_pages<kline_settings>({{get_kline(1), "kline_1"}, {get_kline(2), "kline_2"}});
    if (type == kind::onyx3_flexray || type == kind::onyx3_t1s_lin)
        add_network_pages<kline_settings>({{get_kline(3), "kline_3"}, {get_kline(4), "kline_4"}});

    if (type == kind::onyx3_flexray && hasv("flex_mode") && hasv("flex_termination"))
        emplace<flexray_settings>(flexray_index(), get_net_enables(), getv("flex_mode"),
                                  getv("flex_termination"));

    // The counter advances even when a key is absent, so "ethernet_2_3" is still Ethernet 3 on a
    // tree without "ethernet_2_2".
    int n = 0;
    for (char const* key : {"ethernet_2_1", "ethernet_2_2", "ethernet_2_3"}) {
        cm_net const net = get_ethernet(++n);
        if (auto* node = getv(key))
            emplace<ethernet2_settings>(core::network_to_string(net), node, 0);
    }

    // The T1S/LIN layout holds all sixteen keys, so no key is tested.
    if (type == kind::onyx3_t1s_lin)
        for (int i = 1; i <= 8; ++i) {
            // One number ties the three together: for 3, AE 3 is edited through "eth_t1s_3" and
            // "t1s_3". The c_str() pointers into the joined strings last only until the call
            // returns.
            std::string const number = std::to_string(i);
            add_t1s_port(core::network_to_string(core::get_ae(i)), ("eth_t1s_" + number).c_str(),
                         ("t1s_" + number).c_str(), 0x7B);
        }

    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);

    // The channel numbers do not follow the switch number: the first switch holds SW CAN 2 and LIN
    // 8, the second SW CAN 1 and LIN 7. The networks for the inner pages are listed in the same
    // order as the nodes.
    if (hasv("selectable_network_1"))
        name_inner_pages(emplace<onyx3_selectable_network_switch>(
                             "Selectable Network 01", getv("selectable_network_1"),
                             getv("dwcan_14"), getv("lsftcan_1"), getv("swcan_2"), getv("lin_8")),
                         {get_dwcan(14), lsftcan_1, swcan_2, get_lin(8)});
    if (hasv("selectable_network_2"))
        name_inner_pages(emplace<onyx3_selectable_network_switch>(
                             "Selectable Network 02", getv("selectable_network_2"),
                             getv("dwcan_15"), getv("lsftcan_2"), getv("swcan_1"), getv("lin_7")),
                         {get_dwcan(15), lsftcan_2, swcan_1, get_lin(7)});

    // The channel count comes from the network list: 16 on the ONYX 3, 15 on the FlexRay type and
    // 8 on the other three.
    if (auto* words = bind_terminations({"can_terminations_1", "can_terminations_2"},
                                        core::net_enable_size::bits_64))
        emplace<can_terminations>(
            words, static_cast<int>(std::count_if(networks.begin(), networks.end(),
                                                  [](cm_net net) { return core::is_dwcan(net); })));

    // Outside the T1S/LIN type the list has no AE networks, so the first argument is empty there.
    if (auto* node = getv("eth_gptp"))
        emplace<vel_gptp>(core::filter(networks, [](cm_net net) { return core::is_ae(net); }),
                          std::vector{get_ethernet(1), get_ethernet(2)}, node);
    if (auto* node = getv("text_api"))
        emplace<text_api>(
            std::vector{uart_1, uart_2, get_dwcan(1), get_dwcan(2), get_dwcan(3), get_dwcan(8)},
            node);
    // Both CMP keys are needed. The Span has a single Ethernet network, so it is offered a single
    // port.
    if (hasv("cmp_global") && hasv("cmp_stream_data"))
        emplace<cmp_protocol>(networks,
                              type == kind::span
                                  ? std::vector<std::string>{"Ethernet 01"}
                                  : std::vector<std::string>{"Ethernet 01", "Ethernet 02"},
                              getv("cmp_global"), getv("cmp_stream_data"),
                              member_of(getv("linux_settings"), "ethernet_config_port"));
    if (auto* node = getv("linux_settings"))
        emplace<onyx3_linux>(node, software_updater, getv("network_time_sync"));
    add_storage_disk();
    add_performance_tests_if_any();
    if (auto* node = getv("time_sync")) {
        // Caps the choice at DW CAN 1 to 8 even where the list goes to 16. All five known types
        // list those eight; an unknown type, with its empty list, would be offered none.
        std::vector<cm_net> offered;
        for (int i = 1; i <= 8; ++i)
            if (std::find(networks.begin(), networks.end(), get_dwcan(i)) != networks.end())
                offered.push_back(get_dwcan(i));
        emplace<time_sync_settings>(offered, node);
    }
    emplace<onyx3_misc_io>(onyx_misc_io_nodes());
}

namespace {
// Registered under the ONYX 3 type alone; the constructor does the branching for the other four
// from the device's own type.
page_registrar const registered{core::device_types::onyx3, &make_page<onyx3_settings>};
}

} // namespace qor::pd
