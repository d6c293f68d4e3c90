#pragma once

#include "core/device/device_component.h"
#include "core/value.h"

#include <cstdint>

namespace qor::core {

// The settings block of a device and its settings tree. `temporary` true
// leaves out the device's final save step.
class settings : public device_component {
public:
    type get_type() const override { return type::settings; }

    // The editable settings block.
    virtual std::uint8_t* get_serial() = 0;
    virtual std::uint8_t const* get_serial() const = 0;
    virtual std::uint32_t get_serial_size() const = 0;
    // Reads the block and updates the cached tree in place.
    virtual bool refresh() = 0;
    // Has the device restore its defaults, then refreshes.
    virtual bool apply_defaults(bool temporary) = 0;
    // Writes the cached tree to the device.
    virtual bool apply(bool temporary) = 0;
    // Reads the block and returns a freshly decoded tree.
    virtual value read_settings() = 0;
    // Writes the given tree to the device.
    virtual bool apply(value const& tree, bool temporary) = 0;
    // The cached tree, or null.
    virtual value* get() = 0;
    // The block is loaded and usable.
    virtual bool ok() const = 0;
};

} // namespace qor::core
