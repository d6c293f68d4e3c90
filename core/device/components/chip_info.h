#pragma once

#include "core/fw_version.h"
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

    // Major and minor, then the patch and the build each only when not 0:
    // 1.2, 1.2.3, 1.2.3.4, and 1.2.5 for 1.2.0.5.
    std::string get_version() const {
        std::string out = std::to_string(version.major) + "." + std::to_string(version.minor);
        for (std::uint8_t part : {version.patch, version.build})
            if (part != 0)
                out += "." + std::to_string(part);
        return out;
    }
};

} // namespace qor::core
