#pragma once
// For tests: while a withheld_layout lives, isettings_serializer::create
// answers nothing for its device type, as it does for a kind without a
// settings layout, so that such a device can be served and opened.

#include "core/isettings_serializer.h"

namespace qor::core {

class withheld_layout {
public:
    explicit withheld_layout(device_type type);
    ~withheld_layout();
    withheld_layout(withheld_layout const&) = delete;
    withheld_layout& operator=(withheld_layout const&) = delete;

private:
    long previous_;
};

} // namespace qor::core
