/*
 * Updates one component of a device through the running application's update commands, which `app`
 * carries, and keeps the raw VEL link for the probe and for a second way to authenticate. open has
 * to come first: it finds the component, creates `app`, and probes with the read thread paused.
 * flash then looks up the package's version, authenticates, has the version checked, sends the
 * image and finalizes, stopping at the first step that fails. enterApplication reboots the device
 * through the same `app`.
 */
#include "qorzen/bootloader/vel_multi_chip_communication.h"

#include "qorzen/bootloader/kxf.h"
#include "qorzen/bootloader/log_error.h"
#include "qorzen/bootloader/timing.h"

#include <algorithm>

namespace qorzen::Bootloader {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds RebootPause = 5000ms;
constexpr int32_t ZipImages = 1;

} // namespace

VELMultiChipCommunication::VELMultiChipCommunication(Device& device, const ChipInfo& info,
                                                     bool authenticationRequired)
    : VELCommunication(device, info), authenticationRequired(authenticationRequired) {}

VELMultiChipCommunication::~VELMultiChipCommunication() {
    app.reset();
}

bool VELMultiChipCommunication::open() {
    const std::vector<ComponentVersion> components = device.getComponentVersions();
    // Identifiers are compared by their low byte alone and the first match wins. Its record
    // supplies the target byte for `app`; with no match, open fails before it pauses the reads.
    const auto it = std::find_if(components.begin(), components.end(), [this](const auto& c) {
        return static_cast<uint8_t>(c.identifier) == static_cast<uint8_t>(chip.info.id);
    });
    if (it == components.end())
        return false;
    app = std::make_unique<Application>(device, chip.info, false, false);
    app->setTarget(it->recordByte1);
    link().pauseReads();
    const bool probed = initialize();
    link().resumeReads();
    opened = true;
    return probed;
}

// `app` is kept, so enterApplication can still reboot the device after close.
bool VELMultiChipCommunication::close() {
    opened = false;
    return true;
}

bool VELMultiChipCommunication::authenticate() {
    if (!authenticationRequired)
        return true;
    if (app->authenticate())
        return true;
    // The fallback talks over the raw link, so reads stay paused until both the link check and the
    // handshake are over. The second sanityCheck runs only if the first fails.
    link().pauseReads();
    const bool linked = sanityCheck() || sanityCheck();
    // The call must name the base class; a plain authenticate() would dispatch back to this
    // override and recurse.
    const bool ok = linked && VELCommunication::authenticate();
    link().resumeReads();
    return ok;
}

bool VELMultiChipCommunication::flash(const FWRepo& repo, const StatusCallback& callback) {
    if (!app)
        return false;
    const auto version = repo.getChipVersion(chip.info.imageName);
    if (!version)
        return false;
    if (!authenticate())
        return false;
    if (!app->validateFirmware(*version)) {
        callback(Device::OpenStatusType::Failure,
                 std::string("The device refused the firmware version for ") + chip.info.name,
                 std::nullopt);
        return false;
    }
    if (!sendImage(repo, callback) || !app->finalize())
        return false;
    callback(Device::OpenStatusType::Progress, std::string(chip.info.name) + " updated",
             std::nullopt);
    return true;
}

bool VELMultiChipCommunication::sendImage(const FWRepo& repo, const StatusCallback& callback) {
    if (chip.info.imageKind == ZipImages) {
        std::vector<uint8_t> bytes;
        return loadZips(repo, bytes) && app->sendSoftware(bytes, callback);
    }
    KXF image;
    if (!readImage(repo, chip, image))
        return false;
    // An SFP image is accepted whatever its product id, but the chip id must match in both cases.
    const bool productFits = image.productId() == device.getProductID() || isSFPKXF(image);
    if (!productFits || image.chipId() != static_cast<uint8_t>(chip.info.id)) {
        LogError("The firmware image is for another product or chip");
        return false;
    }
    const auto& sectors = image.getSectors();
    if (sectors.empty())
        return false;
    return app->sendSoftware(sectors, static_cast<uint32_t>(sectors.front().second.length),
                             callback);
}

bool VELMultiChipCommunication::enterApplication() {
    if (!app || !app->rebootDevice())
        return false;
    Timing::Sleep(RebootPause);
    return true;
}

} // namespace qorzen::Bootloader
