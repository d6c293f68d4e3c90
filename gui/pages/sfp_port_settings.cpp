/*
 * Fits an Ethernet page to the module the device reports in the port. refresh_state reads the
 * device's settings and derives the module type, the editable state and the speed list from them;
 * init runs it before the base class builds the page, update after the base class has refreshed.
 * check_speed runs from the speed row's callback and shows one of two warnings or none. While the
 * device view is busy, the state of the last read stays.
 */
#include "gui/pages/sfp_port_settings.h"

#include "core/device/components/settings.h"
#include "core/enums/ethernet_enums.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/ethernet_link_settings.h"
#include "gui/settings/form.h"

#include <QLabel>

namespace qor::pd {

namespace {

// A truth read from the device's answer; anything unreadable counts as false.
bool truth(core::value const* node) {
    // can_conv is asked before conv, so a value of another kind gives false instead of a failed
    // conversion.
    return node && node->can_conv<bool>() && node->conv<bool>();
}

} // namespace

sfp_port_settings::sfp_port_settings(std::string const& name_, core::settings* device_settings_,
                                     std::string port_key_, QList<QString> device_options_,
                                     core::value* node)
    : ethernet2_settings(name_, node, device_hosting | status_rows),
      device_settings(device_settings_), port_key(std::move(port_key_)),
      device_options(std::move(device_options_)) {}

QList<QString> sfp_port_settings::module_options(std::uint8_t type) {
    // The byte may hold a number with no enumerator; default catches it. The texts must match what
    // check_speed composes, down to the comma and space.
    switch (static_cast<core::sfp_id>(type)) {
    case core::sfp_id::tarna2:
    case core::sfp_id::briskb1:
        return {"Auto Negotiation", "100Mbps, Full Duplex", "1Gbps, Full Duplex"};
    case core::sfp_id::crag:
        return {"2.5Gbps, Full Duplex", "5Gbps, Full Duplex", "10Gbps, Full Duplex"};
    case core::sfp_id::dune:
        return {"10Mbps, Half Duplex"};
    case core::sfp_id::esk:
        return {"1Gbps, Full Duplex", "2.5Gbps, Full Duplex", "5Gbps, Full Duplex",
                "10Gbps, Full Duplex"};
    default:
        return {};
    }
}

QWidget* sfp_port_settings::init(QWidget* parent) {
    // Comes first so that the option list and the editable state are set before the page is built.
    // The rows may not exist yet, hence the null checks in refresh_state.
    refresh_state(false);
    QWidget* made = ethernet2_settings::init(parent);
    if (link_speed)
        link_speed->add_callback([this](core::value const& speed) { check_speed(speed); });
    return made;
}

void sfp_port_settings::update() {
    ethernet2_settings::update();
    refresh_state(true);
    // The write conditions ask is_editable(): let them see the new state.
    update_callbacks();
}

bool sfp_port_settings::view_busy() const {
    // The nearest device_settings ancestor decides; a page without one counts as not busy.
    for (auto* p = get_parent(); p; p = p->get_parent())
        if (auto* root = dynamic_cast<pd::device_settings const*>(p))
            return root->view_busy();
    return false;
}

void sfp_port_settings::refresh_state(bool show) {
    // A read or write of the view runs on the pool over the same device: keep
    // the last state rather than read beside it.
    if (!device_settings || view_busy())
        return;
    core::value tree = device_settings->read_settings();
    if (!tree.is_object() || !tree.has(port_key))
        return;
    auto* node = member_of(&tree, port_key);
    auto* port_id = member_of(member_of(node, "extended_flags"), "sfp_port_id");
    std::string module;
    if (port_id && port_id->can_conv<std::string>())
        module = port_id->conv<std::string>();
    // A name without a code gives 0, and a code without speeds is set back to 0 below, so a
    // nonzero module_type means a non-empty list.
    auto const code = core::sfp_id_mp.code_of(module);
    module_type = code ? static_cast<std::uint8_t>(*code) : 0;

    auto* flags = member_of(node, "flags");
    // Locked only when disable_config is true and comm_in_use is not. Missing flags read as false,
    // which leaves the page editable.
    editable = !truth(member_of(flags, "disable_config")) || truth(member_of(flags, "comm_in_use"));

    auto const options = module_options(module_type);
    if (options.empty())
        module_type = 0;
    has_t1s = module_type == static_cast<std::uint8_t>(core::sfp_id::dune);
    if (show && status_label) {
        if (editable) {
            status_label->hide();
        } else {
            status_label->setText(not_found_text());
            status_label->show();
        }
    }
    for (auto* row : {t1s_row, frame_priority_row})
        if (row)
            row->setVisible(has_t1s);
    // Without a known module the page offers the device's own speeds.
    link_speed_options = module_type ? options : device_options;
    if (auto* speed = static_cast<ethernet_link_speed_setting*>(link_speed)) {
        speed->options = link_speed_options;
        speed->update();
    }
}

void sfp_port_settings::check_speed(core::value const& speed) {
    // Not null here: init adds the callback only when the row exists.
    auto* setting = static_cast<ethernet_link_speed_setting*>(link_speed);
    // "1Gbps" with the full-duplex node true becomes "1Gbps, Full Duplex", the form used in the
    // option lists. Auto-negotiation replaces the whole text, whatever the speed and duplex.
    QString text = QString::fromStdString(speed.is_string() ? speed.get_string() : std::string()) +
                   (truth(setting->full_duplex_node) ? ", Full Duplex" : ", Half Duplex");
    if (truth(setting->auto_negotiate_node))
        text = "Auto Negotiation";
    if (!speed_label)
        return;
    // The module's list is asked first, then the device's. "10Gbps, Full Duplex" on a module that
    // offers it passes here, and gets the SFP-only note below if device_options lacks it. A locked
    // page shows neither warning.
    if (!setting->options.contains(text) && editable) {
        speed_label->setText(invalid_speed_text());
        speed_label->show();
        return;
    }
    if (device_options.contains(text) || !editable) {
        speed_label->hide();
        return;
    }
    speed_label->setText(sfp_only_text());
    speed_label->show();
}

} // namespace qor::pd
