/*
 * Sets up the settings root of an SFP module by looking its device type up in a table of member
 * functions. The matching function describes the module's link speeds and features to add_phy(),
 * and one of them also calls add_t1s(). Both helpers add a page only if the settings tree has the
 * group, and a type without a row gets no pages.
 */
#include "gui/models/sfp.h"

#include "core/device/device.h"
#include "core/model_registry.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/sfp_phy_settings.h"
#include "gui/pages/sfp_t1s_settings.h"

namespace qor::pd {

namespace {

using namespace sfp_phy_feature;

struct model_row {
    core::device_type type;
    void (sfp_settings::*init)();
};

// A new module needs a row here as well as its init method.
constexpr model_row models[] = {
    {core::device_types::sfp_tarn_a2, &sfp_settings::sfp_tarn_a2_init},
    {core::device_types::sfp_brisk, &sfp_settings::sfp_brisk_init},
    {core::device_types::sfp_crag, &sfp_settings::sfp_crag_init},
    {core::device_types::sfp_dune, &sfp_settings::sfp_dune_init},
    {core::device_types::sfp_esker, &sfp_settings::sfp_esker_init},
};

} // namespace

sfp_settings::sfp_settings(core::device* device_) : device_settings(device_) {
    auto const type = device->get_type();
    // The loop does not stop at a match, so a type must have one row only; a second would add its
    // pages again.
    for (auto const& m : models)
        if (m.type == type)
            (this->*m.init)();
}

std::vector<core::cm_net> const& sfp_settings::get_networks() const {
    // Static, so the returned reference stays valid after the call.
    static std::vector<core::cm_net> const networks;
    return networks;
}

core::net_enables* sfp_settings::get_net_enables() {
    return nullptr;
}

void sfp_settings::sfp_tarn_a2_init() {
    static std::vector<std::string> const link_speeds{"Auto Negotiate", "100Mbps", "1Gbps"};
    // The speed list is static in each of these methods, so it outlives the page it is given to.
    add_phy(link_speeds, link_speed | link_mode | op_mode | auto_neg);
}

void sfp_settings::sfp_brisk_init() {
    static std::vector<std::string> const link_speeds{"Auto Negotiate", "100Mbps", "1Gbps"};
    add_phy(link_speeds, link_speed | link_mode | auto_neg);
}

void sfp_settings::sfp_crag_init() {
    static std::vector<std::string> const link_speeds{"2.5Gbps", "5Gbps", "10Gbps"};
    add_phy(link_speeds, link_speed | link_mode | serdes_link_speed);
}

void sfp_settings::sfp_dune_init() {
    // Empty to match the features below, which leave out link_speed.
    static std::vector<std::string> const link_speeds;
    add_phy(link_speeds, link_mode | serdes_link_speed);
    add_t1s();
}

void sfp_settings::sfp_esker_init() {
    static std::vector<std::string> const link_speeds{"1Gbps", "2.5Gbps", "5Gbps", "10Gbps"};
    add_phy(link_speeds, link_speed | link_mode);
}

void sfp_settings::add_phy(std::vector<std::string> const& link_speeds, std::uint32_t features) {
    if (auto* phy = member_of(value, "phy"))
        emplace<::sfp_phy_settings>(phy, link_speeds, features);
}

void sfp_settings::add_t1s() {
    if (auto* t1s = member_of(value, "t1s"))
        emplace<::sfp_t1s_settings>(t1s);
}

namespace {
// The page tree of every SFP module: the other modules' rows name this one.
page_registrar const registered{core::device_types::sfp_tarn_a2, &make_page<sfp_settings>};
} // namespace

} // namespace qor::pd
