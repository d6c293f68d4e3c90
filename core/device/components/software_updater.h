#pragma once

#include "core/device/components/chip_info.h"
#include "core/device/components/device_component.h"
#include "core/device/components/status_callback.h"

#include <vector>

namespace qor::core {

class fw_repo;

// Firmware of the device itself.
class software_updater : public device_component {
public:
    type get_type() const override { return type::software_updater; }

    virtual bool flash(fw_repo const& package, status_callback callback) = 0;
    virtual bool requires_update(fw_repo const& package) const = 0;
    // One record per firmware chip.
    virtual std::vector<chip_info> get_chip_info() = 0;
};

} // namespace qor::core
