/*
 * Ties a network's editors to its enable bit and, when embedded, puts the enable box into the
 * form's header before the form is filled.
 */
#include "gui/settings/network_settings.h"

#include "gui/settings/form.h"
#include "gui/settings/net_enable_setting.h"

namespace qor::pd {

network_settings::network_settings(std::string const& name_, core::value* node, bool container_)
    : form_settings(name_, node, container_) {}

void network_settings::add_network_enable(core::net_enables* enables_, core::cm_net net_) {
    // Without enables the word is null: the box reads clear, so the write condition stays false.
    auto* word = enables_ ? enables_->find_enable(net_) : nullptr;
    net_enable = emplace<net_enable_setting>(net_, word);
    enables = enables_;
    net = net_;
    auto* box = net_enable;
    add_write_condition(box, [box] { return box->is_enabled(); });
}

void network_settings::fill(form* f) {
    if (container && net_enable)
        f->get_header()->add(net_enable, false);
    form_settings::fill(f);
}

} // namespace qor::pd
