#pragma once

#include "core/device/device.h"
#include "core/device/device_info.h"

#include <memory>
#include <vector>

namespace qorzen {
class Device;
}

namespace qor::core {

class event_manager;
class fw_bin;

// The kind records of the Zentra-family devices, in the table's order.
std::vector<device_info*> const& get_supported_zentra_devices();
std::vector<device_info*> const& qorzen_get_supported_zentra_devices();

// The components of a library device of that kind, in the order the device
// receives them.
std::vector<std::unique_ptr<device_component>>
make_zentra_components(std::shared_ptr<qorzen::Device> const& library, device_info const& info,
                       event_manager* em);

// The core device over one library device with its components; null for a
// library type the program does not support.
std::unique_ptr<device> wrap_zentra_device(std::shared_ptr<qorzen::Device> const& library,
                                           event_manager* em, fw_bin* locked);

// One core device per supported library device, each with its components.
std::vector<std::unique_ptr<device>> find_zentra_devices(event_manager* em, fw_bin* locked);
std::vector<std::unique_ptr<device>> qorzen_find_zentra_devices(event_manager* em, fw_bin* locked);

} // namespace qor::core
