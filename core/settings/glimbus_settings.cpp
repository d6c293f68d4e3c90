/*
 * Holds the single instantiation of the Glimbus serializer and ties its factory to
 * device_types::glimbus through a registrar constructed during static initialisation.
 */
#include "core/settings/glimbus_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<glimbus_settings>;

std::unique_ptr<isettings_serializer> glimbus_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<glimbus_settings>(events);
}

namespace {
layout_registrar const registered{device_types::glimbus, &glimbus_settings::make_serializer};
}

} // namespace qor::core
