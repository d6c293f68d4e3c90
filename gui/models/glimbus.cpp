/*
 * Declares the page tree of the Glimbus and ties its factory to the device type through a static
 * object. The enable word is bound first because naming the switch's inner pages reads that view.
 */
#include "gui/models/glimbus.h"

#include "core/model_registry.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/pages/sleep_mode_settings.h"

namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;

} // namespace

std::vector<cm_net> const glimbus_settings::networks = {core::get_dwcan(1), lsftcan_1, swcan_1};

glimbus_settings::glimbus_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables"}, core::net_enable_size::bits_16);
    if (auto* words = bind_terminations({"can_terminations"}, core::net_enable_size::bits_16))
        emplace<can_terminations>(words, 1);
    // This list has to follow the order of the switch's containers, since position alone pairs a
    // network's name and enable box with a page.
    name_inner_pages(emplace<glimbus_selectable_network_switch>(
                         "Selectable Network", getv("selectable_network"), getv("dwcan_1"),
                         getv("lsftcan_1"), getv("swcan_1")),
                     {core::get_dwcan(1), lsftcan_1, swcan_1});
    emplace<sleep_mode_settings>(getv("pwr_man_enable"), getv("pwr_man_timeout"));
}

namespace {
page_registrar const registered{core::device_types::glimbus, &make_page<glimbus_settings>};
}

} // namespace qor::pd
