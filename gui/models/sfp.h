#pragma once

#include "gui/pages/device_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qor::pd {

// The root of an SFP module's settings: no networks, no enable words, and
// the groups its model has ("Phy Config", and "T1S Config" on the SFP-DUNE),
// each a navigation entry of its own.
class sfp_settings : public device_settings {
public:
    explicit sfp_settings(core::device* device);

    std::vector<core::cm_net> const& get_networks() const override;
    core::net_enables* get_net_enables() override;

    void sfp_tarn_a2_init();
    void sfp_brisk_init();
    void sfp_crag_init();
    void sfp_dune_init();
    void sfp_esker_init();

private:
    // "Phy Config" over the tree's `phy`, when the tree has one.
    void add_phy(std::vector<std::string> const& link_speeds, std::uint32_t features);
    // "T1S Config" over the tree's `t1s`, when the tree has one.
    void add_t1s();
};

} // namespace qor::pd
