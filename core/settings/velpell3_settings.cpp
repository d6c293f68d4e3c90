/*
 * Provides the block's compiled serializer and registers the function that creates it under the
 * device type.
 */
#include "core/settings/velpell3_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<velpell3_settings>;

std::unique_ptr<isettings_serializer> velpell3_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velpell3_settings>(events);
}

namespace {
// Internal linkage lets other settings sources reuse the name registered.
layout_registrar const registered{device_types::velpell3, &velpell3_settings::make_serializer};
}

} // namespace qor::core
