#pragma once

#include "core/isettings_serializer.h"
#include "gui/pages/page_registry.h"

#include <memory>

namespace qor::pd {

// The settings page class of a device type code, or null for a code without
// a model.
settings_page_factory settings_page_for(core::device_type type);

// Replaces the factory of one type code, for tests that put a page of their
// own in place (and put back the one they found). Codes past every model are
// ignored.
void set_settings_page(core::device_type type, settings_page_factory factory);

std::unique_ptr<device_settings> make_settings_page(core::device* device);

} // namespace qor::pd
