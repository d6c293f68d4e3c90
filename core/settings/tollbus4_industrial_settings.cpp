/*
 * Generates the serializer code that the header declares extern, and defines the factory that
 * returns it.
 */
#include "core/settings/tollbus4_industrial_settings.h"

namespace qor::core {

template class settings_serializer<tollbus4_industrial_settings>;

std::unique_ptr<isettings_serializer>
tollbus4_industrial_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<tollbus4_industrial_settings>(events);
}

} // namespace qor::core
