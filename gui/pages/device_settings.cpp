/*
 * Ties a device's network pages to their enable bits and keeps built pages in step with the
 * settings tree. The view calls shown_in first, because init_ui answers with the viewer stored
 * there. init_ui then adds the enables page, gives the network pages their boxes, registers those
 * boxes and last pairs the networks that share a pin. Later, update refreshes the page on screen
 * and leaves the other built pages until they are shown.
 */
#include "gui/pages/device_settings.h"

#include "core/device/components/settings.h"
#include "core/device/components/software_updater.h"
#include "core/device/device.h"
#include "gui/pages/net_enables_settings.h"
#include "gui/settings/net_enable_setting.h"
#include "gui/settings/network_settings.h"
#include "gui/viewer/nav_list_view.h"
#include "gui/viewer/page_viewer.h"

#include <QStackedWidget>

namespace qor::pd {

namespace {

using type = core::device_component::type;

core::settings* settings_of(core::device* device) {
    return static_cast<core::settings*>(device->get(type::settings));
}

core::value* tree_of(core::device* device) {
    auto* component = settings_of(device);
    return component ? component->get() : nullptr;
}

// The network a page is named after, or 255.
core::cm_net net_of(generic_setting const& child) {
    return core::network_from_string(child.get_name());
}

std::string last_two(std::string const& text) {
    // "LIN 02" gives "02". Shorter text comes back whole, since size() - 2 would wrap round and
    // make substr throw.
    return text.size() < 2 ? text : text.substr(text.size() - 2);
}

} // namespace

device_settings::device_settings(core::device* device_)
    : group_settings(device_->get_id(), value_type::object, tree_of(device_)), device(device_),
      settings_component(settings_of(device_)),
      software_updater(static_cast<core::software_updater*>(device_->get(type::software_updater))) {
}

void device_settings::shown_in(page_viewer* viewer, page_host* host,
                               std::function<bool()> view_busy) {
    widget = viewer;
    shown_host = host;
    busy = std::move(view_busy);
}

std::vector<core::cm_net> const& device_settings::get_networks() const {
    // Static because a reference is returned, which has to outlive the call.
    static std::vector<core::cm_net> const none;
    return none;
}

core::net_enables* device_settings::get_net_enables() {
    // Null makes init_ui stop before it adds the enables page or pairs any pins.
    return nullptr;
}

page_viewer* device_settings::get_page_viewer() const {
    return qobject_cast<page_viewer*>(widget.data());
}

void device_settings::add_child_net_enables(core::net_enables* enables) {
    for (auto const& child : children) {
        auto* page = dynamic_cast<network_settings*>(child.get());
        core::cm_net const net = net_of(*child);
        // A child can be another kind of page, or a network page whose name is no network; both
        // are passed over.
        if (!page || net == core::cm_net_invalid)
            continue;
        page->add_network_enable(enables, net);
        if (auto* viewer = get_page_viewer())
            viewer->add_net_enable(page->get_name(), page->net_enable);
    }
}

QWidget* device_settings::init_ui(QWidget*) {
    // The links below are made once; a second call only answers the viewer.
    if (initialised)
        return widget;
    // Set ahead of the early return, so a device without enable words is not gone through again
    // either.
    initialised = true;
    core::net_enables* enables = get_net_enables();
    if (!enables || enables->num() == 0)
        return widget;
    core::value* on_boot = member_of(value, "enable_network_on_boot");
    net_enables_page = emplace<net_enables_settings>(get_networks(), enables, on_boot);
    add_child_net_enables(enables);
    for (auto const& child : children) {
        auto* page = dynamic_cast<network_settings*>(child.get());
        if (page && page->net_enable)
            net_enables_page->register_net_enable_setting(page->net, page->net_enable);
    }
    // Comes last: it skips pages without a box and hands its callbacks the enables page.
    pair_shared_pins();
    return widget;
}

void device_settings::update() {
    // A setting asked again from another page is decided once, after every
    // page shows the tree.
    refresh_batch const once;
    // The viewer refreshes a page each time it shows it: one it does not
    // show now waits for that.
    auto const* viewer = get_page_viewer();
    QWidget const* shown = viewer ? viewer->get_stack()->currentWidget() : nullptr;
    for (auto const& child : children) {
        QWidget const* w = child->get_widget();
        if (!w)
            continue;
        // Only children of the page type wait for the viewer; any other child with a widget is
        // refreshed at once.
        if (viewer && child->get_ui_type() == ui_type::page && w != shown)
            child->refresh_when_shown();
        else
            child->refresh();
    }
    // The navigation's boxes show the enable bits of pages shown or not.
    if (viewer)
        viewer->get_nav()->viewport()->update();
}

// Takes K-Line pages in the outer loop and LIN pages in the inner one, so a pair is met once.
// Names match by their last two characters: a K-Line page ending in 01 pairs with the LIN page
// ending in 01, not with 02.
void device_settings::pair_shared_pins() {
    auto* enables_page = net_enables_page;
    for (auto const& a_child : children) {
        auto* a = dynamic_cast<network_settings*>(a_child.get());
        if (!a || !a->net_enable || !core::is_kline(net_of(*a)))
            continue;
        for (auto const& b_child : children) {
            auto* b = dynamic_cast<network_settings*>(b_child.get());
            if (!b || !b->net_enable || !core::is_lin(net_of(*b)))
                continue;
            if (last_two(a->get_name()) != last_two(b->get_name()))
                continue;
            net_enable_setting* a_box = a->net_enable;
            net_enable_setting* b_box = b->net_enable;
            // Each condition holds only while the other network's box is off; with both bits set
            // in the tree, neither holds.
            a->add_write_condition(b_box, [b_box] { return !b_box->is_enabled(); });
            b->add_write_condition(a_box, [a_box] { return !a_box->is_enabled(); });
            core::cm_net const a_net = a->net;
            core::cm_net const b_net = b->net;
            // Only the user's tick clears the other network; showing either
            // page shows both bits as stored.
            b_box->add_tick_callback([enables_page, b_box, a_net] {
                // Turning the box off leaves the other bit alone, so both networks can be off
                // together.
                if (b_box->is_enabled())
                    enables_page->set_and_update(a_net, false);
            });
            a_box->add_tick_callback([enables_page, a_box, b_net] {
                if (a_box->is_enabled())
                    enables_page->set_and_update(b_net, false);
            });
            enables_page->add_exclusion_pair(a_net, b_net);
            b->shared_pin_enable = a_box;
            a->shared_pin_enable = b_box;
        }
    }
}

} // namespace qor::pd
