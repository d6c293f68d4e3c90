/*
 * Provides the one compiled copy of the velbrontal_settings serializer and registers the factory
 * that creates it for the velbrontal device type.
 */
#include "core/settings/velbrontal_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<velbrontal_settings>;

std::unique_ptr<isettings_serializer> velbrontal_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velbrontal_settings>(events);
}

namespace {
layout_registrar const registered{device_types::velbrontal, &velbrontal_settings::make_serializer};
}

} // namespace qor::core
