#pragma once

#include "core/device/cm_net.h"
#include "gui/settings/form_settings.h"

#include <cstdint>
#include <map>
#include <vector>

namespace qor::pd {

class check_box_setting;
class list_setting;

// The page "Time Sync QOR Hardware": whether the device is time-sync master
// and slave, and the network of each role. The block stores a network as its
// index in `net_map`, not as its code.
class time_sync_settings : public form_settings {
public:
    // Index 1 is DW CAN 08: the devices number the networks so.
    static std::map<core::cm_net, std::uint64_t> const net_map;

    time_sync_settings(std::vector<core::cm_net> networks, core::value* node);

    void update() override;

    std::vector<core::cm_net> const networks;
    check_box_setting* master_enable = nullptr;
    check_box_setting* slave_enable = nullptr;
    list_setting* master_network = nullptr;
    list_setting* slave_network = nullptr;

protected:
    void declare() override;
    void fill(form* f) override;

private:
    list_setting* network_row(char const* label, char const* key);
    void show_network(list_setting* row, char const* key);
};

} // namespace qor::pd
