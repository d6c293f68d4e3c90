/*
 * Supplies the compiled VEL-Tessel serializer and the factory through which callers obtain one.
 */
#include "core/settings/veltessel_settings.h"

namespace qor::core {

template class settings_serializer<veltessel_settings>;

std::unique_ptr<isettings_serializer> veltessel_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<veltessel_settings>(events);
}

} // namespace qor::core
