#pragma once

#include "core/device/components/device_component.h"
#include "core/device/components/status_callback.h"

#include <functional>

namespace qor::core {

// Opening, closing and loss of a device.
class communication : public device_component {
public:
    type get_type() const override { return type::communication; }

    // The window passes flags 0.
    virtual bool open(status_callback callback, unsigned long flags) = 0;
    virtual bool is_open() const = 0;
    // Opened, then lost: not open, yet close() still has the open to undo.
    virtual bool is_lost() const { return false; }
    // The window is about to show an already open device again: false when
    // its connection cannot be used.
    virtual bool notify_reopen() = 0;
    virtual bool close() = 0;
    // Called on whatever thread notices that the device is lost.
    virtual void add_disconnect_handle(std::function<void()> const& handle) = 0;
};

} // namespace qor::core
