/*
 * Compiles the serializer and pairs its factory with the device type.
 */
#include "core/settings/velpell2_settings.h"

#include "core/model_registry.h"

namespace qor::core {

template class settings_serializer<velpell2_settings>;

// Being static, it has an ordinary function address, which the registrar below takes.
std::unique_ptr<isettings_serializer> velpell2_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velpell2_settings>(events);
}

namespace {
layout_registrar const registered{device_types::velpell2, &velpell2_settings::make_serializer};
}

} // namespace qor::core
