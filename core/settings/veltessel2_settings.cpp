/*
 * Compiles the VEL-Tessel 2 serializer once and gives callers owning pointers to new instances.
 */
#include "core/settings/veltessel2_settings.h"

namespace qor::core {

template class settings_serializer<veltessel2_settings>;

std::unique_ptr<isettings_serializer> veltessel2_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<veltessel2_settings>(events);
}

} // namespace qor::core
