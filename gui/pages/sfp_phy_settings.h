#pragma once

#include "gui/settings/generic_setting.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qor::pd {
class list_setting;
}

// Bits of sfp_phy_settings::features: which rows the page shows.
namespace sfp_phy_feature {
inline constexpr std::uint32_t link_speed = 0x01;
inline constexpr std::uint32_t link_mode = 0x02;
inline constexpr std::uint32_t op_mode = 0x04;
inline constexpr std::uint32_t serdes_link_speed = 0x08;
// The "Link Speed" row shows "Auto Negotiate" while `auto_neg` is set.
inline constexpr std::uint32_t auto_neg = 0x10;
} // namespace sfp_phy_feature

// "Phy Config": the PHY rows of one SFP module's `phy` object under its
// "Enabled" switch. The model decides which rows exist and which link
// speeds are offered. The "Link Speed" row holds a value of its own and
// keeps `link_speed` and `auto_neg` in step with it.
class sfp_phy_settings : public qor::pd::group_settings {
public:
    sfp_phy_settings(qor::core::value* phy, std::vector<std::string> link_speeds,
                     std::uint32_t features);

    value_type get_value_type() const override { return value_type::object; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    std::vector<std::string> const link_speeds;
    std::uint32_t const features;
    // Made by init_ui; owned by the group as its child.
    qor::pd::list_setting* link_speed_row = nullptr;

private:
    void write_link_speed(qor::core::value const& shown);
};
