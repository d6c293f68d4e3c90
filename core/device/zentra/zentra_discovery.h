#pragma once

#include "core/device/device.h"
#include "core/device/device_info.h"

#include <memory>
#include <vector>

namespace qor::core {

class event_manager;
class fw_bin;

// The kind records of the Zentra-family devices, in the table's order.
std::vector<device_info*> const& get_supported_zentra_devices();
std::vector<device_info*> const& qorzen_get_supported_zentra_devices();

// One core device per supported library device, each with its components.
std::vector<std::unique_ptr<device>> find_zentra_devices(event_manager* em, fw_bin* locked);
std::vector<std::unique_ptr<device>> qorzen_find_zentra_devices(event_manager* em,
                                                                fw_bin* locked);

} // namespace qor::core
