/*
 * Generates the serializer code for tollbus4_2_settings and ties its factory to the tollbus4_2
 * device type through a namespace-scope registrar object.
 */
#include "core/settings/tollbus4_2_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<tollbus4_2_settings>;

std::unique_ptr<isettings_serializer> tollbus4_2_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<tollbus4_2_settings>(events);
}

namespace {
layout_registrar const registered{device_types::tollbus4_2, &tollbus4_2_settings::make_serializer};
}

} // namespace qor::core
