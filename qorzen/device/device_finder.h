#pragma once

#include "qorzen/device/device.h"
#include "qorzen/device/device_type.h"

#include <memory>
#include <vector>

namespace qorzen {

// Turns what the transports report into device objects. No transport or
// model class is wired in yet, so it finds nothing and supports no type.
class DeviceFinder {
public:
    static std::vector<std::shared_ptr<Device>> FindAll();
    static const std::vector<DeviceType>& GetSupportedDevices();
};

} // namespace qorzen
