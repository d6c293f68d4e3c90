/*
 * Generates the serializers for the VEL-A2B block and for the a2b_settings record it embeds twice,
 * then registers the block's factory under device type vela2b.
 */
#include "core/settings/vela2b_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<a2b_settings>;
template class settings_serializer<vela2b_settings>;

std::unique_ptr<isettings_serializer> vela2b_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<vela2b_settings>(events);
}

namespace {
layout_registrar const registered{device_types::vela2b, &vela2b_settings::make_serializer};
}

} // namespace qor::core
