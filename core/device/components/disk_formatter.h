#pragma once

#include "core/device/components/device_component.h"
#include "core/device/components/disk_details.h"

#include <cstdint>
#include <functional>

namespace qor::core {

// The device's storage disk.
class disk_formatter : public device_component {
public:
    // Sectors done and total; true to go on.
    using progress_handler = std::function<bool(std::uint64_t done, std::uint64_t total)>;

    type get_type() const override { return type::disk_formatter; }

    virtual bool get_details(disk_details& details) = 0;
    virtual bool update_config(disk_details const& details) = 0;
    virtual bool format(disk_details const& details, progress_handler const& progress) = 0;
    virtual std::uint64_t get_disk_count() const = 0;
};

} // namespace qor::core
