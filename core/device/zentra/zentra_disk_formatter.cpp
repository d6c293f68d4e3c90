#include "core/device/zentra/zentra_disk_formatter.h"

#include <chrono>

namespace qor::core {

namespace {

using namespace std::chrono_literals;

std::shared_ptr<qorzen::DiskDetails> to_qorzen_disk_details(disk_details const& details) {
    auto out = std::make_shared<qorzen::DiskDetails>();
    out->layout = details.layout;
    out->options = details.format_options;
    out->disks.reserve(details.disks.size());
    for (auto const& disk : details.disks) {
        qorzen::DiskInfo info;
        info.present = disk.present;
        info.initialized = disk.initialized;
        info.formatted = disk.in_mask;
        info.sectors = disk.sectors;
        info.bytesPerSector = disk.bytes_per_sector;
        out->disks.push_back(info);
    }
    return out;
}

} // namespace

zentra_disk_formatter::zentra_disk_formatter(std::shared_ptr<qorzen::Device> const& device)
    : device(device) {}

bool zentra_disk_formatter::get_details(disk_details& details) {
    try {
        auto const record = device->getDiskDetails(100ms);
        if (!record || get_disk_count() != record->disks.size()) {
            return false;
        }
        details.layout = record->layout;
        details.format_options = record->options;
        details.disks.resize(record->disks.size());
        for (std::size_t i = 0; i < record->disks.size(); ++i) {
            auto const& from = record->disks[i];
            auto& to = details.disks[i];
            to.present = from.present;
            to.initialized = from.initialized;
            to.in_mask = from.formatted;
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
        auto const handler = [&progress](std::uint64_t done, std::uint64_t total) {
            return progress(done, total) ? qorzen::Device::DiskFormatDirective::Continue
                                         : qorzen::Device::DiskFormatDirective::Stop;
        };
        return device->formatDisk(to_qorzen_disk_details(details), handler, 500ms);
    } catch (std::exception const&) {
        return false;
    }
}

std::uint64_t zentra_disk_formatter::get_disk_count() const {
    return device->getDiskCount();
}

} // namespace qor::core
