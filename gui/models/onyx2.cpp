/*
 * Declares the page tree of the onyx2 device type and ties its factory to that type through a
 * static object. The constructor binds the enable words, then adds pages one after another. Some
 * are added only when their node is in the tree, while others are added regardless and may be
 * handed null nodes.
 */
#include "gui/models/onyx2.h"

#include "core/model_registry.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/pages/text_api.h"
#include "gui/pages/time_sync_settings.h"

#include <string>

namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;

} // namespace

std::vector<cm_net> const onyx2_settings::networks = {
    dwcan_1, dwcan_2, dwcan_3, dwcan_4,   dwcan_5,   dwcan_6, dwcan_7,
    dwcan_8, swcan_1, swcan_2, lsftcan_1, lsftcan_2, lin_1,   lin_2,
    lin_3,   lin_4,   kline_1, kline_2,   kline_3,   kline_4, ethernet_1};

onyx2_settings::onyx2_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3"},
                 core::net_enable_size::bits_16);
    emplace<logger_settings>(
        logger_params{flag("disable_usb_check_on_boot"), nullptr, flag("enable_default_logger")});
    // dwcan_6 and dwcan_7 are left out because their pages sit inside the selectable switch below.
    add_network_pages<dwcan_settings>({{dwcan_1, "dwcan_1"},
                                       {dwcan_2, "dwcan_2"},
                                       {dwcan_3, "dwcan_3"},
                                       {dwcan_4, "dwcan_4"},
                                       {dwcan_5, "dwcan_5"},
                                       {dwcan_8, "dwcan_8"}});
    add_network_pages<lin_settings>(
        {{lin_1, "lin_1"}, {lin_2, "lin_2"}, {lin_3, "lin_3"}, {lin_4, "lin_4"}});
    // The tester resistor and parity of a K-Line sit beside its object.
    int n = 0;
    for (cm_net net : {kline_1, kline_2, kline_3, kline_4}) {
        // The counter advances even when a K-Line gets no page, so the keys stay in step with the
        // network: the third pass uses kline_3, iso_enable_tester_resistor_3 and iso_parity_3.
        std::string const i = std::to_string(++n);
        if (auto* page = maybe_add<kline_settings>(net, ("kline_" + i).c_str())) {
            page->add_tester_resistor(getv("iso_enable_tester_resistor_" + i));
            page->add_parity(getv("iso_parity_" + i));
        }
    }
    // The key and the network differ in number: the node ethernet_2 is shown under the name of
    // ethernet_1, the entry in the networks list.
    if (auto* node = getv("ethernet_2"))
        emplace<ethernet2_settings>(core::network_to_string(ethernet_1), node, 0);
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    // After the mode node, the six nodes run in the same order as the list of networks. Both must
    // change together, as names go by position: container 2 is named after lsftcan_1.
    name_inner_pages(emplace<onyx2_selectable_network_switch>(
                         "Selectable Network", getv("can_switch_mode"), getv("dwcan_6"),
                         getv("dwcan_7"), getv("lsftcan_1"), getv("lsftcan_2"), getv("swcan_1"),
                         getv("swcan_2")),
                     {dwcan_6, dwcan_7, lsftcan_1, lsftcan_2, swcan_1, swcan_2});
    // The first set holds the odd-numbered DW CAN channels and the second the even-numbered ones,
    // so each of the eight is in exactly one set.
    if (auto* words = bind_terminations({"can_terminations"}, core::net_enable_size::bits_64))
        emplace<dual_multiset_terminations>(words, std::vector{dwcan_1, dwcan_3, dwcan_5, dwcan_7},
                                            std::vector{dwcan_2, dwcan_4, dwcan_6, dwcan_8}, 2ul);
    if (auto* node = getv("text_api"))
        emplace<text_api>(std::vector{uart_1, uart_2, dwcan_1, dwcan_2, dwcan_3, dwcan_8}, node);
    add_storage_disk();
    // Unlike add_performance_tests_if_any, this adds the page even when both nodes are null.
    emplace<performance_tests>(
        performance_options{getv("enable_performance_blast_test"), flag("enable_latency_test")});
    // All eight DW CAN channels are passed, including the two whose pages are in the switch.
    emplace<time_sync_settings>(
        std::vector{dwcan_1, dwcan_2, dwcan_3, dwcan_4, dwcan_5, dwcan_6, dwcan_7, dwcan_8},
        getv("time_sync"));
    emplace<onyx2_misc_io>(onyx_misc_io_nodes());
}

namespace {
page_registrar const registered{core::device_types::onyx2, &make_page<onyx2_settings>};
}

} // namespace qor::pd
