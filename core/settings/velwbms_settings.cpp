/*
 * Compiles the serializers for the gateway block and three of its nested structs, and registers
 * the factory for the whole block.
 */
#include "core/settings/velwbms_settings.h"

#include "core/model_registry.h"

namespace qor::core {

// The header declares these four extern, which suppresses implicit instantiation elsewhere, so the
// two lists must match.
template class settings_serializer<spi_port_settings>;
template class settings_serializer<wil_connection_settings>;
template class settings_serializer<wbms_gateway_settings>;
template class settings_serializer<velwbms_settings>;

std::unique_ptr<isettings_serializer> velwbms_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velwbms_settings>(events);
}

namespace {
layout_registrar const registered{device_types::velwbms, &velwbms_settings::make_serializer};
}

} // namespace qor::core
