/*
 * Compiles the serializers of the block and its nested switch settings, and registers the block's
 * factory.
 */
#include "core/settings/velmarl_settings.h"

#include "core/model_registry.h"

namespace qor::core {

// The header declares both templates extern, so without these definitions their users may fail to
// link.
template class settings_serializer<velmarl_switch_settings>;
template class settings_serializer<velmarl_settings>;

std::unique_ptr<isettings_serializer> velmarl_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velmarl_settings>(events);
}

namespace {
layout_registrar const registered{device_types::velmarl, &velmarl_settings::make_serializer};
}

} // namespace qor::core
