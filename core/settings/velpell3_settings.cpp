#include "core/settings/velpell3_settings.h"

namespace qor::core {

template class settings_serializer<velpell3_settings>;

std::unique_ptr<isettings_serializer> velpell3_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velpell3_settings>(events);
}

} // namespace qor::core
