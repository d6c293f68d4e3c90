/*
 * Builds the settings page for a CAN device with one or two channels. The device type picks the
 * network list for the base class and then decides which pages the second channel adds. The
 * remaining pages depend on whether their keys are in the settings tree.
 */
#include "gui/models/tollbus4_2.h"

#include "core/device/device.h"
#include "core/model_registry.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/text_api.h"

namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;

} // namespace

std::vector<cm_net> const tollbus4_2_settings::tbus4_1_networks = {core::get_dwcan(1)};
std::vector<cm_net> const tollbus4_2_settings::tbus4_2_networks = {core::get_dwcan(1),
                                                                   core::get_dwcan(2)};

// The base's list is chosen from the parameter, as the `device` member is not set until the base
// is built. Any type other than the 4-2 gets the one-channel list.
tollbus4_2_settings::tollbus4_2_settings(core::device* device_)
    : model_settings(device_, device_->get_type() == core::device_types::tollbus4_2
                                  ? tbus4_2_networks
                                  : tbus4_1_networks) {
    bool const two_channels = device->get_type() == core::device_types::tollbus4_2;
    bind_enables({"net_enables"}, core::net_enable_size::bits_64);
    maybe_add<dwcan_settings>(core::get_dwcan(1), "dwcan_1");
    if (two_channels)
        maybe_add<dwcan_settings>(core::get_dwcan(2), "dwcan_2");
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    // The 4-1's layout holds the word too, but the 4-1 has no such page.
    if (auto* words = bind_terminations({"can_terminations"}, core::net_enable_size::bits_64);
        words && two_channels)
        emplace<can_terminations>(words, 2);
    if (auto* node = getv("text_api")) {
        // Three entries on the 4-1, four on the 4-2, so DW CAN 2 is never offered where it does
        // not exist.
        std::vector<cm_net> offered{uart_1, uart_2, core::get_dwcan(1)};
        if (two_channels)
            offered.push_back(core::get_dwcan(2));
        emplace<text_api>(offered, node);
    }
    add_performance_tests_if_any();
}

namespace {
page_registrar const registered{core::device_types::tollbus4_2, &make_page<tollbus4_2_settings>};
}

} // namespace qor::pd
