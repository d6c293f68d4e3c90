#pragma once

#include "core/device/components/device_component.h"
#include "core/device/components/status_callback.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qor::core {

// Firmware of chips behind the device (PHYs, accessory boards).
class accessory_flasher : public device_component {
public:
    struct accessory_info {
        std::uint32_t size; // largest image in bytes
        std::string name;
    };

    type get_type() const override { return type::accessory_flasher; }

    virtual bool flash(unsigned index, std::vector<std::uint8_t> const& image,
                       status_callback callback) = 0;
    virtual bool ok() = 0;
    virtual std::string get_version(unsigned index) = 0;
    // The accessories by index.
    virtual std::unordered_map<unsigned, accessory_info> const& get_info() = 0;
    virtual bool version_mismatch() = 0;
    // Whether the device's own firmware is shown beside the accessories.
    virtual bool display_main() const { return true; }
};

} // namespace qor::core
