#pragma once
// The page tree of every model, each page class registered from its own
// source under the model that owns it (core/model_registry.h).

#include "core/isettings_serializer.h"

#include <memory>
#include <string>

namespace qor::core {
class device;
}

namespace qor::pd {

class device_settings;

using settings_page_factory = std::unique_ptr<device_settings> (*)(core::device*);

// A page class's registration, at namespace scope in its own source: `model`
// is the row that owns the class; rows that name it take it too.
class page_registrar {
public:
    page_registrar(core::device_type model, settings_page_factory make);
};

template <class Page> std::unique_ptr<device_settings> make_page(core::device* device) {
    return std::make_unique<Page>(device);
}

// The page class registered for a code, through its row; null for a code
// without a row or a class.
settings_page_factory registered_settings_page(core::device_type type);

// What the registered page classes are short of: a row whose page tree is
// missing, a class registered twice, or under a code that owns none; empty
// when whole.
std::string settings_page_faults();

} // namespace qor::pd
