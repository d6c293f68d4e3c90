#pragma once

#include "qorzen/base/device_type.h"
#include "qorzen/device/device.h"

#include <memory>
#include <vector>

namespace qorzen {

// Turns what the transports report into device objects of their models and
// keeps one object per attached device across calls.
class DeviceFinder {
public:
    // Every device seen in this call: those known from earlier calls first,
    // in their earlier order, then the new ones in discovery order. Calls
    // come from one thread at a time.
    static std::vector<std::shared_ptr<Device>> FindAll();
    static const std::vector<DeviceType>& GetSupportedDevices();
};

} // namespace qorzen
