/*
 * Declares the link editors of two Ethernet port forms; the second also copies its flags and link
 * speed into a mirror structure through edit callbacks.
 */
#include "gui/pages/velpell_ethernet.h"

#include "gui/pages/ethernet_link_settings.h"

namespace qor::pd {

velpell2_ethernet::velpell2_ethernet(std::string const& name_, core::value* node)
    : form_settings(name_, node, false) {}

void velpell2_ethernet::declare() {
    auto* flags = member_of(value, "flags");
    bind<enum_setting<core::ae_mode>>("Link Mode", "mode");
    bind_in<enum_setting<core::ae_link_speed>>(flags, "Link Speed", "link_speed");
    bind_in<enum_setting<core::ae_phy_mode>>(flags, "PHY Mode", "phy_mode");
}

velpell3_ethernet::velpell3_ethernet(std::string const& name_, core::value* mirror,
                                     core::value* node)
    : form_settings(name_, node, false), mirror_node(mirror) {}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
std::vector<std::string> const& velpell3_ethernet::link_speeds() {
    static std::vector<std::string> const speeds{"2.5Gbps", "5Gbps", "10Gbps"};
    return speeds;
}

void velpell3_ethernet::declare() {
    auto* flags = member_of(value, "flags");
    auto* speed = bind<list_setting>("Link Speed (Full Duplex)", "link_speed", link_speeds());
    // "mode" is this structure's automatic master/slave bit.
    link_mode = emplace<link_mode_setting>(member_of(flags, "link_mode"), member_of(flags, "mode"));
    // The second port follows an edit of the first; a refresh only shows.
    link_mode->add_edit_callback([this, flags](core::value const&) {
        // Takes the flags as a whole, not the edited value, so it relies on the edit already being
        // stored there; without flags on either side nothing is copied.
        if (auto* copy = member_of(mirror_node, "flags"); copy && flags)
            *copy = *flags;
    });
    if (speed)
        speed->add_edit_callback([this](core::value const& v) {
            // Here the new value itself is enough, as the speed is a single member.
            if (auto* copy = member_of(mirror_node, "link_speed"))
                *copy = v;
        });
}

} // namespace qor::pd
