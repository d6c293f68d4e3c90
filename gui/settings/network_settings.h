#pragma once

#include "core/device/net_enables.h"
#include "gui/settings/form_settings.h"
#include "gui/settings/net_enable_setting.h"

namespace qor::pd {

// The base of every page that edits one network. It owns the network's
// enable check box, and its editors are writable only while the network's
// enable bit is set. As a page of its own the box sits beside the
// navigation entry and in the first row; embedded (container), first in the
// form's header.
class network_settings : public form_settings {
public:
    network_settings(std::string const& name, core::value* node, bool container);

    // Gives the page its enable check box over the word holding `net`.
    void add_network_enable(core::net_enables* enables, core::cm_net net);

    // The page's enable check box (a child of the page); null until
    // add_network_enable.
    net_enable_setting* net_enable = nullptr;
    // The enable box of the network that shares a physical pin with this
    // one; set by the device root.
    net_enable_setting* shared_pin_enable = nullptr;
    core::net_enables* enables = nullptr;
    core::cm_net net = core::cm_net_invalid;

protected:
    void fill(form* f) override;
};

} // namespace qor::pd
