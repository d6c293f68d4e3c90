/*
 * Builds the form of one automotive Ethernet port, with page_flags choosing which fields appear
 * and the MAC spoofing switch deciding whether the address fields can be edited.
 */
#include "gui/pages/ae_settings.h"

#include "gui/pages/ethernet_link_settings.h"

namespace qor::pd {

ae_settings::ae_settings(std::string const& name_, core::value* node, unsigned page_flags_)
    : ae_settings(name_, default_link_speed_options(), node, page_flags_) {}

ae_settings::ae_settings(std::string const& name_, QList<QString> const& options, core::value* node,
                         unsigned page_flags_)
    : network_settings(name_, node, false), page_flags(page_flags_), link_speed_options(options) {}

void ae_settings::declare() {
    // Some fields are in this nested member and others directly in the port's node, so bind and
    // bind_in cannot be swapped.
    auto* flags = member_of(value, "flags");
    bind<enum_setting<core::ae_mode>>("Link Mode", "mode");
    // With page_flags at 2 (no_phy_mode), 2 & 1 is 0 and Link Speed is shown, 2 & 2 is not 0 and
    // PHY Mode is left out, and 2 & 4 is 0, so direction and original address are shown.
    if (!(page_flags & no_link_speed))
        bind_in<ae_link_speed_setting>(flags, "Link Speed", "link_speed", link_speed_options);
    if (!(page_flags & no_phy_mode))
        bind_in<enum_setting<core::ae_phy_mode>>(flags, "PHY Mode", "phy_mode");
    auto* preemption = bind<check_box_setting>("Preemption Support (IEEE802.3br)", "preemption_en");
    auto* spoofing =
        bind_in<check_box_setting>(flags, "Enable MAC Spoofing", "mac_spoofing_enabled");
    shape.header = {preemption, spoofing};

    std::vector<generic_setting*> spoof_fields;
    if (!(page_flags & no_spoofing_direction)) {
        spoof_fields.push_back(bind_in<enum_setting<core::ae_spoofing_direction>>(
            flags, "Spoofing Direction", "spoofing_direction"));
        spoof_fields.push_back(bind<mac_address_setting>("Original MAC Address", "original_addr"));
    }
    spoof_fields.push_back(bind<mac_address_setting>("Spoof MAC Address", "spoof_addr"));
    // Without the switch the addresses are never in use: keep them locked.
    add_write_conditions(spoof_fields, spoofing,
                         [spoofing] { return spoofing && spoofing->get(); });
}

} // namespace qor::pd
