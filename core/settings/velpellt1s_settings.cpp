#include "core/settings/velpellt1s_settings.h"

namespace qor::core {

template class settings_serializer<velpellt1s_settings>;

std::unique_ptr<isettings_serializer> velpellt1s_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velpellt1s_settings>(events);
}

} // namespace qor::core
