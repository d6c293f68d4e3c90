/*
 * Compiles the VEL-Lark 2 serializer for other translation units to link to, and creates instances
 * of it.
 */
#include "core/settings/vellark2_settings.h"

namespace qor::core {

template class settings_serializer<vellark2_settings>;

std::unique_ptr<isettings_serializer> vellark2_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<vellark2_settings>(events);
}

} // namespace qor::core
