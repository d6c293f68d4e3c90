#pragma once

#include "core/firmware/fw_version.h"
#include "core/value.h"

#include <map>
#include <string>

namespace qor::core {

// One firmware chip of a device, as the software updaters report it.
struct chip_info {
    std::string name;
    std::string image_name;
    fw_version version;
    std::map<std::string, value> properties;
};

} // namespace qor::core
