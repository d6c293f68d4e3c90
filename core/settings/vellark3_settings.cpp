#include "core/settings/vellark3_settings.h"

namespace qor::core {

template class settings_serializer<vellark3_settings>;

std::unique_ptr<isettings_serializer> vellark3_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<vellark3_settings>(events);
}

} // namespace qor::core
