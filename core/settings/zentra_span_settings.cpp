/*
 * Instantiates the settings serializer for zentra_span_settings and, during static initialisation,
 * hands its factory to a layout registrar under the span device type.
 */
#include "core/settings/zentra_span_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<zentra_span_settings>;

std::unique_ptr<isettings_serializer> zentra_span_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<zentra_span_settings>(events);
}

namespace {
layout_registrar const registered{device_types::span, &zentra_span_settings::make_serializer};
}

} // namespace qor::core
