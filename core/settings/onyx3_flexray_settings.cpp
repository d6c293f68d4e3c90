/*
 * Holds the instantiation of the onyx3_flexray_settings serializer and ties its factory to
 * device_types::onyx3_flexray through a registrar constructed during static initialisation.
 */
#include "core/settings/onyx3_flexray_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<onyx3_flexray_settings>;

std::unique_ptr<isettings_serializer>
onyx3_flexray_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<onyx3_flexray_settings>(events);
}

namespace {
layout_registrar const registered{device_types::onyx3_flexray,
                                  &onyx3_flexray_settings::make_serializer};
}

} // namespace qor::core
