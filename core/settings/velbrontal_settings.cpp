#include "core/settings/velbrontal_settings.h"

namespace qor::core {

template class settings_serializer<velbrontal_settings>;

std::unique_ptr<isettings_serializer> velbrontal_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velbrontal_settings>(events);
}

} // namespace qor::core
