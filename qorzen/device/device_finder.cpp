/*
 * Both queries return empty lists; the supported types are one static, so the reference stays
 * valid.
 */
#include "qorzen/device/device_finder.h"

namespace qorzen {

std::vector<std::shared_ptr<Device>> DeviceFinder::FindAll() {
    return {};
}

const std::vector<DeviceType>& DeviceFinder::GetSupportedDevices() {
    static const std::vector<DeviceType> supported;
    return supported;
}

} // namespace qorzen
