#pragma once

#include "core/isettings_serializer.h"

namespace qor::core {

// One supported device kind. Records are static and live for the whole run;
// devices and tables refer to them by pointer.
struct device_info {
    device_type type;
    // Name of the kind's firmware package in the firmware store.
    char const* fw_dist_id;
    char const* generic_name;
};

} // namespace qor::core
