#pragma once

#include "core/device/cm_net.h"
#include "core/device/net_enables.h"
#include "gui/dialogs/window_host.h"
#include "gui/settings/generic_setting.h"

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace qor::core {
class device;
class settings;
class software_updater;
} // namespace qor::core

namespace qor::pd {

class net_enables_settings;
class page_viewer;

// The root of a connected device's setting tree, named after the device's
// id and bound to its settings tree. A model's subclass adds its network and
// feature pages in its constructor; init_ui then adds "Network Enables",
// gives every network page its enable box beside its navigation entry, and
// ties together the K-Line and LIN networks that share a pin. Its widget is
// the device view's page viewer.
class device_settings : public group_settings {
public:
    explicit device_settings(core::device* device);

    value_type get_value_type() const override { return value_type::object; }
    ui_type get_ui_type() const override { return ui_type::device_root; }
    // Runs once, after the model's constructor; returns the page viewer
    // whatever the parent.
    QWidget* init_ui(QWidget* parent) override;
    // Refreshes the page its viewer shows, as showing it would; the other
    // pages built so far are refreshed when the viewer shows them. Without a
    // viewer, every page built so far.
    void update() override;
    // The model's networks, in the order Network Enables lists them.
    virtual std::vector<core::cm_net> const& get_networks() const;
    // The model's enable words, or null when it has none.
    virtual core::net_enables* get_net_enables();

    // A page of class T for the network, named after it and bound to the
    // root's member `key`; nothing (null) when the tree lacks the key.
    template <class T> T* maybe_add(core::cm_net net, char const* key) {
        return maybe_add<T>(std::string(core::network_to_string(net)), key);
    }
    template <class T> T* maybe_add(std::string const& title, char const* key) {
        core::value* node = member_of(value, key);
        if (!node)
            return nullptr;
        if constexpr (std::is_constructible_v<T, std::string, core::value*, bool, bool>)
            return emplace<T>(title, node, false, false);
        else
            return emplace<T>(title, node, false);
    }
    // Gives every network page among the children its enable box and shows
    // the box in the navigation.
    void add_child_net_enables(core::net_enables* enables);

    // What the device view showing the tree hands it before init_ui: its
    // page viewer, the window it tells (may be null), and whether one of its
    // reads or writes runs.
    void shown_in(page_viewer* viewer, page_host* host, std::function<bool()> busy);
    page_host* host() const override { return shown_host.get(); }
    // Whether a read or write of the view showing the tree runs.
    bool view_busy() const { return busy && busy(); }

    core::device* get_device() const { return device; }
    page_viewer* get_page_viewer() const;
    net_enables_settings* get_net_enables_page() const { return net_enables_page; }

protected:
    core::device* device;
    core::settings* settings_component;
    core::software_updater* software_updater;

private:
    void pair_shared_pins();

    net_enables_settings* net_enables_page = nullptr;
    bool initialised = false;
    host_ref<page_host> shown_host;
    std::function<bool()> busy;
};

} // namespace qor::pd
