/*
 * Builds the form for one PHY object, with the feature bits picking its rows, and keeps the speed
 * row in step with two stored keys. The other rows are bound straight to a key, but one speed
 * choice stands for both a flag and a text, so that row is bridged by hand: update carries the
 * tree into it, and write_link_speed carries its value back.
 */
#include "gui/pages/sfp_phy_settings.h"

#include "core/enums/ethernet_enums.h"
#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"

#include <optional>

namespace {

using qor::pd::check_box_setting;
using qor::pd::enum_setting;
using qor::pd::list_setting;
using node = qor::core::value;

constexpr char const* auto_negotiate = "Auto Negotiate";

} // namespace

sfp_phy_settings::sfp_phy_settings(node* phy, std::vector<std::string> link_speeds_,
                                   std::uint32_t features_)
    : group_settings("Phy Config", value_type::object, phy), link_speeds(std::move(link_speeds_)),
      features(features_) {}

QWidget* sfp_phy_settings::init_ui(QWidget* parent) {
    std::vector<generic_setting*> rows;
    if (features & sfp_phy_feature::link_speed) {
        // The null node gives the row no place in the tree; its callback does the storing.
        link_speed_row = emplace<list_setting>("Link Speed", nullptr, link_speeds);
        link_speed_row->add_callback([this](node const& shown) { write_link_speed(shown); });
        rows.push_back(link_speed_row);
    }
    if (features & sfp_phy_feature::link_mode)
        rows.push_back(bind<enum_setting<qor::core::sfp_link_mode>>("Link Mode", "link_mode"));
    if (features & sfp_phy_feature::op_mode)
        rows.push_back(bind<enum_setting<qor::core::sfp_op_mode>>("Operation Mode", "op_mode"));
    if (features & sfp_phy_feature::serdes_link_speed)
        rows.push_back(bind<enum_setting<qor::core::sfp_serdes_link_speed>>("SerDes Link Speed",
                                                                            "serdes_link_speed"));
    // A key the tree lacks makes no row.
    std::erase(rows, nullptr);
    // Bound after the erase and kept out of the rows, because it goes into the card's header. When
    // it is null, the rows get no write condition.
    auto* enabled = bind<check_box_setting>("Enabled", "phy_enable");

    auto* page = new qor::pd::settings_page(this, parent);
    auto* section = page->make_section();
    auto* card = new qor::pd::card_styled_form(section);
    section->set(card);
    auto* header = card->make_header(QString());
    if (enabled)
        header->add(enabled, false);
    card->add(rows);
    if (enabled)
        add_write_conditions(rows, enabled, [enabled] { return text_of(enabled) == "true"; });
    return page;
}

void sfp_phy_settings::update() {
    if (link_speed_row) {
        auto const shown = read_node([this]() -> std::optional<std::string> {
            // The flag wins over the stored speed: with auto_neg true and link_speed "1Gbps" the
            // row shows "Auto Negotiate".
            if ((features & sfp_phy_feature::auto_neg) != 0) {
                node const* automatic = member_of(value, "auto_neg");
                if (automatic && automatic->conv<bool>())
                    return std::string(auto_negotiate);
            }
            node const* speed = member_of(value, "link_speed");
            if (!speed)
                return std::nullopt;
            return speed->conv<std::string>();
        });
        // Both layers must hold a value; without a link_speed key the inner one is empty and the
        // row keeps what it showed.
        if (shown && *shown)
            *link_speed_row->get_value() = node(**shown);
    }
    group_settings::update();
}

void sfp_phy_settings::write_link_speed(node const& shown) {
    if (!shown.is_string())
        return;
    std::string const& text = shown.get_string();
    // "1Gbps" stores false here and "1Gbps" below; "Auto Negotiate" stores true and its own text
    // as the speed.
    if (node* automatic = member_of(value, "auto_neg"))
        *automatic = node(text == auto_negotiate);
    if (node* speed = member_of(value, "link_speed"))
        *speed = node(text);
}
