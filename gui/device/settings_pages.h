#pragma once

#include "core/isettings_serializer.h"

#include <memory>

namespace qor::core {
class device;
}

namespace qor::pd {

class device_settings;

using settings_page_factory = std::unique_ptr<device_settings> (*)(core::device*);

// The settings page class of a device type code (0 to 32), or null when the
// kind has none yet.
settings_page_factory settings_page_for(core::device_type type);

// Replaces the factory of one type code, for tests that put a page of their
// own in place (and put back the one they found). Codes above 32 are ignored.
void set_settings_page(core::device_type type, settings_page_factory factory);

std::unique_ptr<device_settings> make_settings_page(core::device* device);

} // namespace qor::pd
