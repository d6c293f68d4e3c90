/*
 * Holds the one compiled copy of this block's serializer and the factory that hands out instances.
 */
#include "core/settings/velkite2_settings.h"

namespace qor::core {

template class settings_serializer<velkite2_settings>;

std::unique_ptr<isettings_serializer> velkite2_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velkite2_settings>(events);
}

} // namespace qor::core
