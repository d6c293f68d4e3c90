/*
 * Gives access to a device's digital signals by name: callers look a signal up in the map and pass
 * its record to read() or write().
 */
#pragma once

#include "core/device/components/device_component.h"

#include <map>
#include <string>

namespace qor::core {

// Digital signals.
class io_accessor : public device_component {
public:
    struct signal {
        int id;
        std::string description;
        bool readable;
        bool writable;
    };

    type get_type() const override { return type::io_accessor; }

    // Signal name to signal.
    virtual std::map<std::string, signal> const& get_signals() const = 0;
    // The level comes back through the reference; the return value is separate from it.
    virtual bool read(signal const& sig, bool& level) const = 0;
    virtual bool write(signal const& sig, bool level) = 0;
};

} // namespace qor::core
