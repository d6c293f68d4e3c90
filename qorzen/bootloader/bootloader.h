#pragma once

#include "qorzen/bootloader/firmware_source_version.h"
#include "qorzen/device/device.h"
#include "qorzen/message/version_message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorzen::Bootloader {

// Open flags the firmware-update extension reads.
constexpr Device::OpenFlags SkipUpdateCheck = 1u << 0; // no update check during open
constexpr Device::OpenFlags NoRecoveryFlash = 1u << 1; // never re-flash a silent device

// A firmware package as the updater sees it: one image per chip image name.
class FWRepo {
public:
    virtual ~FWRepo() = default;

    // False, `image` untouched, when the package has no image of that name.
    virtual bool getFW(const std::string& imageName, std::vector<uint8_t>& image) const = 0;
    // Empty when the package has no image of that name.
    virtual std::optional<DeviceAppVersion> getChipVersion(const std::string& imageName) const = 0;
    virtual const FirmwareSourceVersion& getVersion() const = 0;
};

// Runs the device's update pipeline on the calling thread. The chip-level
// flashing protocols are not part of this build: every update reports why it
// could not run, through the handler (type Failure) and as an event, and
// returns false.
bool update(Device& device, FWRepo& repo, const Device::OpenStatusHandler& handler,
            bool inBootloader, bool force);

// True when a chip that carries an application version and for which the
// device reports a version has a package version of another major or minor.
bool requiresUpdate(Device& device, const FWRepo& repo);

} // namespace qorzen::Bootloader
