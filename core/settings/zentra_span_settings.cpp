#include "core/settings/zentra_span_settings.h"

namespace qor::core {

template class settings_serializer<zentra_span_settings>;

std::unique_ptr<isettings_serializer> zentra_span_settings::make_serializer(event_manager* events) {
    return make_settings_serializer<zentra_span_settings>(events);
}

} // namespace qor::core
