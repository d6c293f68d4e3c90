#pragma once

#include "core/isettings_serializer.h"
#include "gui/models/model_settings.h"

#include <cstdint>

namespace qor::pd {

// The Zentra ONYX 3, TEAL 2, Span, ONYX3 FlexRay and ONYX3 T1S/LIN (device
// types 1, 2, 20, 21, 22): one page over the keys each tree holds, with the
// network list and a few channels and pages following the device type.
class onyx3_settings : public model_settings {
public:
    explicit onyx3_settings(core::device* device);

    // The device type's network list; empty for a type this page does not know.
    static std::vector<core::cm_net> networks_of(core::device_type type);
    // The FlexRay controller's "component_info" of the "XPM-02-F" chip when
    // it is a non-negative number, else 1.
    std::uint32_t flexray_index() const;

private:
    void fill_networks();

    std::vector<core::cm_net> networks;
};

} // namespace qor::pd
