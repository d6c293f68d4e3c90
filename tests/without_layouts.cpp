// Stands in for the serializer factory of core/settings/ in programs built
// without the settings layouts (the ThreadSanitizer build and the fuzz
// targets that name none): no device type has a serializer there, so devices
// are found without a settings component, and SFP modules without a tree.

#include "core/isettings_serializer.h"
#include "core/settings/sfp_settings.h"

namespace qor::core {

std::unique_ptr<isettings_serializer> isettings_serializer::create(device_type, event_manager*) {
    return nullptr;
}

std::unique_ptr<isettings_serializer> make_sfp_profile_serializer(std::uint32_t, event_manager*) {
    return nullptr;
}

} // namespace qor::core
