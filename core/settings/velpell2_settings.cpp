#include "core/settings/velpell2_settings.h"

namespace qor::core {

template class settings_serializer<velpell2_settings>;

std::unique_ptr<isettings_serializer> velpell2_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velpell2_settings>(events);
}

} // namespace qor::core
