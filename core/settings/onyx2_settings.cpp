/*
 * Defines the ONYX 2 serializer factory and ties it to device_types::onyx2 through a registrar
 * constructed during static initialisation.
 */
#include "core/settings/onyx2_settings.h"

#include "core/model_registry.h"
#include "core/settings/settings_serializer.h"

namespace qor::core {

std::unique_ptr<isettings_serializer> onyx2_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<onyx2_settings>(events);
}

namespace {
layout_registrar const registered{device_types::onyx2, &onyx2_settings::make_serializer};
}

} // namespace qor::core
