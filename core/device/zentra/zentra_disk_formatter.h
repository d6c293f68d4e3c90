#pragma once

#include "core/device/components/disk_formatter.h"
#include "qorzen/device/device.h"

#include <chrono>
#include <memory>

namespace qor::core {

// The storage disks of a Zentra-family device.
class zentra_disk_formatter : public disk_formatter {
public:
    explicit zentra_disk_formatter(std::shared_ptr<qorzen::Device> const& device);

    // False, `details` untouched, without a record or when the record's disk
    // count is not the model's.
    bool get_details(disk_details& details) override;
    bool update_config(disk_details const& details) override;
    bool format(disk_details const& details, progress_handler const& progress) override;
    std::uint64_t get_disk_count() const override;

    // How often a running format is asked how far it is; tests shorten it.
    std::chrono::milliseconds poll_interval{500};

private:
    std::shared_ptr<qorzen::Device> device;
};

} // namespace qor::core
