/*
 * Compiles the serializer and passes its factory, not a finished serializer, to the registrar, so
 * instances are made per call.
 */
#include "core/settings/velpellt1s_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<velpellt1s_settings>;

std::unique_ptr<isettings_serializer> velpellt1s_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velpellt1s_settings>(events);
}

namespace {
layout_registrar const registered{device_types::velpellt1s, &velpellt1s_settings::make_serializer};
}

} // namespace qor::core
