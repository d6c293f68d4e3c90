#include "core/settings/sfp_settings.h"

namespace qor::core {

std::unique_ptr<isettings_serializer>
sfp_t1_profile_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<sfp_t1_profile_settings>(events);
}

std::unique_ptr<isettings_serializer>
sfp_t1s_profile_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<sfp_t1s_profile_settings>(events);
}

} // namespace qor::core
