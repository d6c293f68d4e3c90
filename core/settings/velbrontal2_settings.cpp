/*
 * Holds the single instantiation of the velbrontal2_settings serializer, the factory that creates
 * one for a given event_manager, and the registrar that links both to the device type.
 */
#include "core/settings/velbrontal2_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<velbrontal2_settings>;

std::unique_ptr<isettings_serializer> velbrontal2_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velbrontal2_settings>(events);
}

namespace {
layout_registrar const registered{device_types::velbrontal2,
                                  &velbrontal2_settings::make_serializer};
}

} // namespace qor::core
