#pragma once

#include "qorzen/bootloader/firmware_source_version.h"
#include "qorzen/device/device.h"
#include "qorzen/message/version_message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorzen::Bootloader {

class Communication;
class KXF;
struct Chip;

// Open flags the firmware-update extension reads.
constexpr Device::OpenFlags SkipUpdateCheck = 1u << 0; // no check at open; ask before recovery
constexpr Device::OpenFlags ForceUpdate = 1u << 1;     // flash every covered chip, recover unasked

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

// Brings the device's chips to the package by walking the model's update
// recipe on the calling thread, then checks that the device answers again.
// `inBootloader` leaves out the recipe's enter-bootloader phases; `force`
// flashes chips that already run the package's version.
bool update(Device& device, const FWRepo& repo, Device::OpenStatusHandler handler,
            bool inBootloader, bool force);

// True when a chip that carries an application version and for which the
// device reports a version has a package version of another major or minor.
bool requiresUpdate(Device& device, const FWRepo& repo);

// Command 0xA0, then the reconnect to the device in its bootloader.
bool enterBootloader(Device& device);
// One status report; with `verify`, verifyConnection decides.
bool exitBootloader(Device& device, const Device::OpenStatusHandler& handler, bool verify);
// Switches the device's network communication on and off and watches its
// reset-status reports follow. A device that sends none at all has not come
// back and fails.
bool verifyConnection(Device& device, const Device::OpenStatusHandler& handler);

bool isSFPChip(const Chip& chip);
bool isSFPKXF(const KXF& image);

// The protocol object of a flash phase; null for a kind this build cannot flash.
std::unique_ptr<Communication> getCommunication(Device& device, const FlashPhase& phase,
                                                const ChipInfo& chip);
// Replaces getCommunication inside update (an empty function restores it),
// so tests can record what the driver asks of the protocols.
using CommunicationFactory =
    std::function<std::unique_ptr<Communication>(Device&, const FlashPhase&, const ChipInfo&)>;
void setCommunicationFactory(CommunicationFactory factory);

} // namespace qorzen::Bootloader
