#pragma once

#include "core/device/components/device_component.h"
#include "core/device/components/disk_details.h"
#include "core/device/components/disk_format_job.h"

#include <atomic>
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

    // The device's running format is the device's own: whoever shows it
    // starts it here, and the window asks here whether one runs.
    void start_format(disk_details details, disk_format_job::hooks h) {
        running = true;
        job.start(this, std::move(details), std::move(h));
    }
    disk_format_job& format_job() { return job; }
    disk_format_job const& format_job() const { return job; }
    // From a format's start until settle_format(): its thread has ended and
    // what it handed its caller has been handled, so the device may go.
    bool format_running() const { return running; }
    void settle_format() { running = false; }

private:
    std::atomic<bool> running{false};
    disk_format_job job;
};

} // namespace qor::core
