/*
 * Compiles this block's serializer and ties its factory to the device type through a file-local
 * constant.
 */
#include "core/settings/vellark3_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<vellark3_settings>;

std::unique_ptr<isettings_serializer> vellark3_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<vellark3_settings>(events);
}

namespace {
// Nothing uses this object by name; constructing it is its purpose.
layout_registrar const registered{device_types::vellark3, &vellark3_settings::make_serializer};
}

} // namespace qor::core
