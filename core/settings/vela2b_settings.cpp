#include "core/settings/vela2b_settings.h"

namespace qor::core {

template class settings_serializer<a2b_settings>;
template class settings_serializer<vela2b_settings>;

std::unique_ptr<isettings_serializer> vela2b_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<vela2b_settings>(events);
}

} // namespace qor::core
