#include "core/settings/glimbus_settings.h"

namespace qor::core {

template class settings_serializer<glimbus_settings>;

std::unique_ptr<isettings_serializer> glimbus_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<glimbus_settings>(events);
}

} // namespace qor::core
