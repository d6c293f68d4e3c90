#pragma once

#include "core/device/device.h"
#include "core/device/device_info.h"

#include <memory>
#include <vector>

namespace qor::core {

class event_manager;

// The SFP modules found in QK-SFP carriers. Refreshes the carrier map;
// no module device is made yet, so nothing is found.
std::vector<std::unique_ptr<device>> find_qksfp_devices(event_manager* em);

// The kind records of the SFP modules (codes 28 to 32).
std::vector<device_info*> const& get_supported_sfp_devices();

} // namespace qor::core
