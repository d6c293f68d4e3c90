/*
 * Translates between the core's disk records and the library's, and lets the library do the
 * reading, updating and formatting. The two directions mirror each other field by field, so a new
 * field has to be added in both. Standard exceptions from the library's disk operations end here
 * and become a plain false, which the caller cannot tell from a refusal.
 */
#include "core/device/zentra/zentra_disk_formatter.h"

#include <chrono>

namespace qor::core {

namespace {

using namespace std::chrono_literals;

qorzen::DiskDetails to_qorzen_disk_details(disk_details const& details) {
    qorzen::DiskDetails out;
    out.layout = details.layout;
    // Only the lowest bit counts: options 1 and 3 ask for a full format, 0 and 2 do not.
    out.fullFormat = details.format_options & 1;
    out.disks.reserve(details.disks.size());
    for (auto const& disk : details.disks) {
        qorzen::DiskInfo info;
        info.present = disk.present;
        info.initialized = disk.initialized;
        info.enabled = disk.in_mask;
        info.sectors = disk.sectors;
        info.bytesPerSector = disk.bytes_per_sector;
        out.disks.push_back(info);
    }
    return out;
}

} // namespace

zentra_disk_formatter::zentra_disk_formatter(std::shared_ptr<qorzen::Device> const& device)
    : device(device) {}

bool zentra_disk_formatter::get_details(disk_details& details) {
    try {
        auto const record = device->getDiskDetails(100ms);
        // Checked before the first write to the caller's record, which later code fills by the
        // record's own disk count.
        if (!record || get_disk_count() != record->disks.size()) {
            return false;
        }
        details.layout = record->layout;
        // Gives back only 0 or 1, so other option bits the caller had set are lost on a read.
        details.format_options = record->fullFormat ? 1 : 0;
        details.disks.resize(record->disks.size());
        for (std::size_t i = 0; i < record->disks.size(); ++i) {
            auto const& from = record->disks[i];
            auto& to = details.disks[i];
            to.present = from.present;
            to.initialized = from.initialized;
            to.in_mask = from.enabled;
            to.sectors = from.sectors;
            to.bytes_per_sector = from.bytesPerSector;
        }
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

bool zentra_disk_formatter::update_config(disk_details const& details) {
    try {
        return device->forceDiskConfigUpdate(to_qorzen_disk_details(details));
    } catch (std::exception const&) {
        return false;
    }
}

bool zentra_disk_formatter::format(disk_details const& details, progress_handler const& progress) {
    try {
        // Holds the caller's handler by reference, so it may be used only while this call runs. A
        // false from the handler becomes Stop, a true Continue.
        auto const handler = [&progress](std::uint64_t done, std::uint64_t total) {
            return progress(done, total) ? qorzen::Device::DiskFormatDirective::Continue
                                         : qorzen::Device::DiskFormatDirective::Stop;
        };
        return device->formatDisk(to_qorzen_disk_details(details), handler, poll_interval);
    } catch (std::exception const&) {
        return false;
    }
}

std::uint64_t zentra_disk_formatter::get_disk_count() const {
    return device->getDiskCount();
}

} // namespace qor::core
