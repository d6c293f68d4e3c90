#pragma once

#include "core/device/net_enables.h"
#include "gui/settings/generic_setting.h"

#include <QPointer>
#include <map>
#include <utility>
#include <vector>

class QCheckBox;

namespace qor::pd {

class net_enable_setting;

// The "Network Enables" page: a check box per network of the model, an
// optional "Enable On Boot" box, and a question before enabling a network
// that shares a physical pin with an enabled one.
class net_enables_settings : public generic_setting {
public:
    net_enables_settings(std::vector<core::cm_net> const& networks, core::net_enables* enables,
                         core::value* on_boot);

    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    // Shows the bits; a refresh asks nothing and writes nothing.
    void update() override;

    // The network page's enable box, refreshed whenever this page changes
    // the network's bit. A later registration replaces an earlier one.
    void register_net_enable_setting(core::cm_net net, net_enable_setting* setting);
    // Two networks of which enabling one here asks to disable the other.
    void add_exclusion_pair(core::cm_net a, core::cm_net b);
    using generic_setting::get;
    bool get(core::cm_net net);
    void set(core::cm_net net, bool enabled);
    // Changes the bit, shows it in this page's box without running its
    // handler, and refreshes the network's registered enable box.
    void set_and_update(core::cm_net net, bool enabled);

    std::vector<std::pair<core::cm_net, core::cm_net>> const& get_exclusion_pairs() const {
        return exclusion_pairs;
    }
    QCheckBox* box_of(core::cm_net net) const;
    QWidget* get_on_boot_box() const { return on_boot_box; }

private:
    struct box_entry {
        QPointer<QCheckBox> box;
        core::cm_net net;
    };
    void on_box(core::cm_net net, QCheckBox* box, QWidget* page, int state);

    core::net_enables* enables;
    std::vector<core::cm_net> networks;
    std::vector<box_entry> boxes;
    core::value* on_boot;
    QPointer<QWidget> on_boot_box;
    std::map<core::cm_net, net_enable_setting*> registered;
    std::vector<std::pair<core::cm_net, core::cm_net>> exclusion_pairs;
};

} // namespace qor::pd
