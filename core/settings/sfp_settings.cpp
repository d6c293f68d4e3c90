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

std::unique_ptr<isettings_serializer> make_sfp_profile_serializer(std::uint32_t profile,
                                                                  event_manager* events) {
    switch (profile) {
    case 0:
        return sfp_t1_profile_settings::make_serializer(events);
    case 1:
        return sfp_t1s_profile_settings::make_serializer(events);
    default:
        return nullptr;
    }
}

} // namespace qor::core
