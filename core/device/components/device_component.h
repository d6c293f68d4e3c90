#pragma once

#include <cstdint>

namespace qor::core {

class device;

// Base of every capability a device carries. A device holds at most one
// component per type.
class device_component {
public:
    enum class type : std::uint8_t {
        communication = 0,
        settings = 1,
        software_updater = 2,
        hardware_info = 3,
        runelet_script = 4,
        rtc = 5,
        gui = 6, // the window's own component, defined by the window
        disk_formatter = 7,
        accessory_flasher = 8,
        software_variant_selector = 9,
        mdio_accessor = 10,
        io_accessor = 11,
    };

    device_component() = default;
    virtual ~device_component() = default;
    device_component(device_component const&) = delete;
    device_component& operator=(device_component const&) = delete;

    virtual type get_type() const = 0;

    // The device that holds this component; set when the device files it.
    device* owner = nullptr;
};

} // namespace qor::core
