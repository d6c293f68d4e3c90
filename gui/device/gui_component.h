#pragma once

#include "core/device/components/device_component.h"

namespace qor::pd {

class device_view;

// The window's component of a device: the device's view, a page of the main
// window's page stack (not owned).
class gui_component : public core::device_component {
public:
    explicit gui_component(device_view* v) : view(v) {}
    type get_type() const override { return type::gui; }

    device_view* view = nullptr;
};

// The view filed in the device's GUI component, or null.
device_view* view_of(core::device* device);

} // namespace qor::pd
