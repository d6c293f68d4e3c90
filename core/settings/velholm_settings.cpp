/*
 * Generates serializers for three nested levels, the PTP parameters inside the switch settings
 * inside the whole block, and registers only the outermost one's factory, for device type velholm.
 */
#include "core/settings/velholm_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<velholm_ptp_params>;
template class settings_serializer<velholm_switch_settings>;
template class settings_serializer<velholm_settings>;

std::unique_ptr<isettings_serializer> velholm_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velholm_settings>(events);
}

namespace {
layout_registrar const registered{device_types::velholm, &velholm_settings::make_serializer};
}

} // namespace qor::core
