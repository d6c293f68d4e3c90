#include "core/settings/velbrontal2_settings.h"

namespace qor::core {

template class settings_serializer<velbrontal2_settings>;

std::unique_ptr<isettings_serializer> velbrontal2_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<velbrontal2_settings>(events);
}

} // namespace qor::core
