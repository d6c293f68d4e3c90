#include "qorzen/bootloader/bootloader.h"

#include <algorithm>

namespace qorzen::Bootloader {

bool update(Device& device, FWRepo&, const Device::OpenStatusHandler& handler, bool, bool) {
    const char* why = device.getBootloader() ? "Firmware flashing is not available in this build"
                                             : "This device has no firmware update procedure";
    if (handler)
        handler(Device::OpenStatusType::Failure, why, std::nullopt);
    if (const auto& report = device.getReportFunction())
        report(APIEvent::Type::NotSupported, APIEvent::Severity::Error);
    return false;
}

bool requiresUpdate(Device& device, const FWRepo& repo) {
    const auto reports = device.getChipVersions(true);
    for (const auto& chip : device.getChipInfo()) {
        if (!chip.hasAppVersion)
            continue;
        const auto reported = std::find_if(reports.begin(), reports.end(),
                                           [&](const VersionReport& r) { return r.id == chip.id; });
        if (reported == reports.end())
            continue;
        const auto packaged = repo.getChipVersion(chip.imageName);
        if (packaged && (packaged->major != reported->major || packaged->minor != reported->minor))
            return true;
    }
    return false;
}

} // namespace qorzen::Bootloader
