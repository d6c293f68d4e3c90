/*
 * Instantiates the serializer for onyx3_settings and defines the factory that returns it through
 * the common interface.
 */
#include "core/settings/onyx3_settings.h"

namespace qor::core {

template class settings_serializer<onyx3_settings>;

std::unique_ptr<isettings_serializer> onyx3_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<onyx3_settings>(events);
}

} // namespace qor::core
