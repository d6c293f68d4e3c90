#pragma once

#include "core/device/device.h"
#include "core/device/device_info.h"
#include "core/sfp/sfp_msa.h"

#include <memory>
#include <vector>

namespace qor::core {

class event_manager;
class i2c_comm;

// The SFP modules of every QK-SFP carrier as devices: carrier by carrier in
// serial order, slot 1 before slot 2, leaving out a module being updated.
// Refreshes the carrier map first.
std::vector<std::unique_ptr<device>> find_qksfp_devices(event_manager* em);
std::vector<std::unique_ptr<device>> sfp_find_qksfp_devices(event_manager* em);

// The device of the module in that slot with its components, or null when
// no supported module is identified there.
std::unique_ptr<device> create_sfp_device(std::shared_ptr<i2c_comm>& carrier, event_manager* em,
                                          sfp_slot slot);

// The kind records of the SFP modules (codes 28 to 32).
std::vector<device_info*> const& get_supported_sfp_devices();

} // namespace qor::core
