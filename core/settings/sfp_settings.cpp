#include "core/settings/sfp_settings.h"

#include "core/model_registry.h"

namespace qor::core {

std::unique_ptr<isettings_serializer>
sfp_t1_profile_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<sfp_t1_profile_settings>(events);
}

std::unique_ptr<isettings_serializer>
sfp_t1s_profile_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<sfp_t1s_profile_settings>(events);
}

namespace {
// Profile 0 is the T1 layout, 1 the T1S one. A module found on a carrier
// takes its profile's layout; its device type takes the T1S layout, kept
// under the SFP-TARN-A2 row that the other modules' rows name.
layout_registrar const t1{layout_registrar::sfp_profile{0},
                          &sfp_t1_profile_settings::make_serializer};
layout_registrar const t1s{layout_registrar::sfp_profile{1},
                           &sfp_t1s_profile_settings::make_serializer};
layout_registrar const modules{device_types::sfp_tarn_a2,
                               &sfp_t1s_profile_settings::make_serializer};
} // namespace

} // namespace qor::core
