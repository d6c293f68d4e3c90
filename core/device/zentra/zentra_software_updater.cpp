/*
 * Flashes a firmware package through the library's bootloader, tells whether a package needs
 * flashing, and joins the library's chip data into one list. A flash converts the package,
 * updates, closes, reopens and refreshes the settings in that order, and a failure before the
 * reopen ends the sequence there. All of this works on one shared library device, and the update
 * step is a stored function that a caller can replace.
 */
#include "core/device/zentra/zentra_software_updater.h"

#include "core/firmware/fw_repo.h"
#include "qorzen/device/idevice_settings.h"

#include <algorithm>

namespace qor::core {

namespace {

using qorzen::Device;

// The reopen after a flash must neither check for updates nor re-flash a
// device that does not answer from its recovery firmware: the user asked
// for the package just flashed, and a silent recovery flash would replace
// it. The flags skip the check and make a recovery ask first; the handler
// refuses both questions.
constexpr Device::OpenFlags reopen_flags = qorzen::Bootloader::SkipUpdateCheck;

Device::OpenDirective refuse_questions(Device::OpenStatusType type, std::string const&,
                                       std::optional<double>) {
    // Any status other than the two questions gets Continue, so the handler never holds the reopen
    // up for a mere report.
    switch (type) {
    case Device::OpenStatusType::UpdateQuestion:
    case Device::OpenStatusType::RecoveryQuestion:
        return Device::OpenDirective::Stop;
    default:
        return Device::OpenDirective::Continue;
    }
}

} // namespace

zentra_software_updater::zentra_software_updater(std::shared_ptr<qorzen::Device> const& device)
    : zentra_software_updater(device, &qorzen::Bootloader::update) {}

// In the initialisers the name outside the parentheses is the member and the one inside is the
// parameter.
zentra_software_updater::zentra_software_updater(std::shared_ptr<qorzen::Device> const& device,
                                                 update_function update)
    : device(device), update(std::move(update)) {}

bool zentra_software_updater::flash(fw_repo const& package, status_callback callback) {
    // A package that does not convert fails here, before the device is touched.
    auto const repo = package.to_qorzen_repo();
    if (!repo) {
        return false;
    }
    {
        // The handler borrows `callback` by reference, so it must not outlive this call. It
        // answers Continue whatever the callback does: the callback can watch the flash but not
        // stop it, and an empty one is skipped.
        Device::OpenStatusHandler const handler = [&callback](Device::OpenStatusType type,
                                                              std::string const& text,
                                                              std::optional<double> progress) {
            if (callback) {
                callback(type, text, progress);
            }
            return Device::OpenDirective::Continue;
        };
        if (!update(*device, *repo, handler, false, true)) {
            return false;
        }
    }
    // By now the update has succeeded, so a false result from here on does not mean that nothing
    // was flashed.
    if (!device->close()) {
        return false;
    }
    bool const opened = device->open(reopen_flags, refuse_questions);
    // Runs even when the reopen failed, provided there is a settings object; the refresh does not
    // change the result.
    if (auto const& settings = device->getSettings()) {
        settings->refresh();
    }
    return opened;
}

bool zentra_software_updater::requires_update(fw_repo const& package) const {
    auto const repo = package.to_qorzen_repo();
    // A package that does not convert counts as needing no update, and the test keeps the null
    // from being dereferenced.
    return repo && qorzen::Bootloader::requiresUpdate(*device, *repo);
}

std::vector<chip_info> zentra_software_updater::get_chip_info() {
    auto const reports = device->getChipVersions(true);
    auto const& chips = device->getChipInfo();
    auto const& components = device->getComponentVersions();

    std::vector<chip_info> result;
    result.reserve(reports.size());
    // The reports drive the join: one entry per report, in their order. A chip or component
    // without a report is left out.
    for (auto const& report : reports) {
        chip_info info;
        info.name = report.name;
        info.version.major = report.major;
        info.version.minor = report.minor;
        info.version.patch = report.maintenance;
        info.version.build = report.build;
        info.version.type = fw_build_type::release;
        auto const chip = std::find_if(chips.begin(), chips.end(), [&](qorzen::ChipInfo const& c) {
            return c.id == report.id;
        });
        // Without a matching chip the entry is still returned, with its image name left as
        // constructed.
        if (chip != chips.end()) {
            info.image_name = chip->imageName;
        }
        auto const component =
            std::find_if(components.begin(), components.end(), [&](auto const& c) {
                return c.identifier == static_cast<std::uint32_t>(report.id);
            });
        if (component != components.end()) {
            info.properties["component_info"] =
                value(static_cast<unsigned long>(component->recordByte2));
        }
        result.push_back(std::move(info));
    }
    return result;
}

} // namespace qor::core
