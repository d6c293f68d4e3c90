/*
 * Builds the settings page for two devices that share one layout. The device type selects the
 * network list, then either two more CAN pages or the LIN, K-Line and Ethernet pages, and lastly
 * the form of the termination page. Pages tied to optional keys are added only when the tree holds
 * them.
 */
#include "gui/models/tollbus4_4.h"

#include "core/device/device.h"
#include "core/enums/device_enums.h"
#include "core/model_registry.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/settings/form_settings.h"
#include "gui/settings/leaf_settings.h"

namespace qor::pd {

namespace {

using core::cm_net, core::get_dwcan;

} // namespace

std::vector<cm_net> const tollbus4_4_settings::tbus4_4_networks = {get_dwcan(1), get_dwcan(2),
                                                                   get_dwcan(3), get_dwcan(4)};
std::vector<cm_net> const tollbus4_4_settings::tbus4_2_el_networks = {
    get_dwcan(1), get_dwcan(2), core::get_lin(1), core::get_kline(1), core::get_ethernet(1)};

// The list is chosen by testing for the 4-2EL, while four_channels tests for the 4-4. The two
// agree for these two types only, so a third type has to be added to both tests.
tollbus4_4_settings::tollbus4_4_settings(core::device* device_)
    : model_settings(device_, device_->get_type() == core::device_types::tollbus4_2el
                                  ? tbus4_2_el_networks
                                  : tbus4_4_networks) {
    bool const four_channels = device->get_type() == core::device_types::tollbus4_4;
    // Networks 0 to 31 in the first word, 32 to 47 in the second.
    bind_enables({"net_enables_1"}, core::net_enable_size::bits_32);
    // The two words differ in width and so need separate calls, in this order: network 40 belongs
    // to the second word, at 40 - 32 = 8.
    bind_enables({"net_enables_2"}, core::net_enable_size::bits_16);
    add_network_pages<dwcan_settings>({{get_dwcan(1), "dwcan_1"}, {get_dwcan(2), "dwcan_2"}});
    if (four_channels) {
        add_network_pages<dwcan_settings>({{get_dwcan(3), "dwcan_3"}, {get_dwcan(4), "dwcan_4"}});
    } else {
        maybe_add<lin_settings>(core::get_lin(1), "lin_1");
        maybe_add<kline_settings>(core::get_kline(1), "kline_1");
        if (auto* node = getv("ethernet_2"))
            emplace<ethernet2_settings>(core::network_to_string(core::get_ethernet(1)), node, 0);
    }
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    if (auto* words = bind_terminations({"can_terminations"}, core::net_enable_size::bits_64)) {
        // The 4-4 groups its channels as 1 with 3 and 2 with 4, not as neighbours. The 4-2EL has
        // just two channels and uses the plain page.
        if (four_channels)
            emplace<dual_set_terminations>(words, std::vector{get_dwcan(1), get_dwcan(3)},
                                           std::vector{get_dwcan(2), get_dwcan(4)});
        else
            emplace<can_terminations>(words, 2);
    }
    add_performance_tests_if_any();
    // Only written back with the tree: nothing on the page follows it.
    if (device->get_type() == core::device_types::tollbus4_2el && hasv("flags")) {
        auto* page = emplace<form_settings>("Communication Settings", nullptr, false);
        page->emplace<enum_setting<core::tollbus4_4_interface>>("Device Interface",
                                                                flag("interface_type"));
    }
}

namespace {
page_registrar const registered{core::device_types::tollbus4_4, &make_page<tollbus4_4_settings>};
}

} // namespace qor::pd
