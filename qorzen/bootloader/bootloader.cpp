/*
 * Walks a device's update recipe phase by phase: flashes the chips whose packaged version differs
 * from the reported one, finalizes them or sends them into their application, and checks that the
 * device answers again. update drives all this on the calling thread, while requiresUpdate makes a
 * similar version comparison without touching a chip. The set of chips flashed in this run links
 * the phases, since later steps and the closing connection check depend on it. Protocol objects
 * come from getCommunication unless a replacement factory, kept behind a mutex, is set.
 */
#include "qorzen/bootloader/bootloader.h"

#include "qorzen/bootloader/application.h"
#include "qorzen/bootloader/communication.h"
#include "qorzen/bootloader/handshake_keys.h"
#include "qorzen/bootloader/kxf.h"
#include "qorzen/bootloader/log_error.h"
#include "qorzen/bootloader/teal_communication.h"
#include "qorzen/bootloader/teal_core_communication.h"
#include "qorzen/bootloader/timing.h"
#include "qorzen/bootloader/vel_communication.h"
#include "qorzen/bootloader/vel_multi_chip_communication.h"
#include "qorzen/bootloader/vel_periph_communication.h"
#include "qorzen/message/reset_status_message.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace qorzen::Bootloader {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds ReconnectTimeout = 60000ms;
constexpr std::chrono::milliseconds EnterBootloaderTimeout = 30000ms;
constexpr std::chrono::milliseconds ReconnectInterval = 100ms;
constexpr std::chrono::milliseconds VerifyWindow = 5000ms;
constexpr std::chrono::milliseconds VerifyWait = 100ms;
const std::string StatusText = "Checking that the device is back";

std::mutex factoryLock;
CommunicationFactory factory;

// Copies the factory under the lock and calls the copy after releasing it. A replacement may thus
// call setCommunicationFactory itself without deadlocking on the non-recursive mutex, and one
// swapped out by another thread stays alive for this call.
std::unique_ptr<Communication> MakeCommunication(Device& device, const FlashPhase& phase,
                                                 const ChipInfo& chip) {
    CommunicationFactory replaced;
    {
        std::lock_guard guard(factoryLock);
        replaced = factory;
    }
    return replaced ? replaced(device, phase, chip) : getCommunication(device, phase, chip);
}

bool findInfo(Device& device, ChipID id, ChipInfo& out) {
    const auto& chips = device.getChipInfo();
    const auto it =
        std::find_if(chips.begin(), chips.end(), [id](const ChipInfo& c) { return c.id == id; });
    if (it == chips.end())
        return false;
    out = *it;
    return true;
}

std::string IdText(ChipID id) {
    return std::to_string(static_cast<unsigned>(id));
}

// Finalize and EnterApplication phases name a chip but take protocol kind and flags from that
// chip's first Flash phase. The pointer refers to a phase of the recipe, so the recipe must
// outlive it.
const FlashPhase* FirstFlashPhaseOf(const BootloaderPipeline& recipe, ChipID chip) {
    for (const auto& phase : recipe.phases)
        if (phase->getType() == BootloaderPhase::Flash) {
            const auto& flash = static_cast<const FlashPhase&>(*phase);
            if (flash.chip == chip)
                return &flash;
        }
    return nullptr;
}

// Waits for reset-status reports until one shows the wanted communication
// flag or the window closes; the connection check goes out with each wait.
enum class Watch { Seen, Lagging, Silent, SendFailed };

// Lagging means reports came but none carried the wanted flag; Silent means no report came at all.
// verifyConnection treats the two differently, so they must stay apart. base is where this watch
// starts on the progress scale, of which it covers one half.
Watch WatchFlag(Device& device, bool wanted, double base,
                const Device::OpenStatusHandler& handler) {
    auto& com = *device.getCommunication();
    auto filter = std::make_shared<MessageFilter>(Message::Type::ResetStatus);
    filter->allowInternal = true;
    const auto window = Timing::Reply(VerifyWindow);
    const auto start = std::chrono::steady_clock::now();
    bool anyReport = false;
    while (std::chrono::steady_clock::now() - start < window) {
        // Carries the send's result out of the lambda, so a failed send ends the watch at once
        // instead of counting as a silent wait.
        bool sent = true;
        const auto message = com.waitForMessageSync(
            [&] {
                sent = com.sendCommand(Command::RequestStatusUpdate);
                return sent;
            },
            filter, Timing::Of(VerifyWait));
        if (!sent)
            return Watch::SendFailed;
        if (message) {
            anyReport = true;
            // The cast relies on the filter letting through reset-status messages alone.
            if (std::static_pointer_cast<ResetStatusMessage>(message)->byte4Bit1 == wanted)
                return Watch::Seen;
        }
        // With a 5 s window and 2 s gone, elapsed is 0.4, so a watch with base 0 reports 0.2 and
        // one with base 0.5 reports 0.7. The last wait can run past the window, hence the cap at
        // 1.
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start) /
            std::chrono::duration<double>(window);
        handler(Device::OpenStatusType::Progress, StatusText, base + 0.5 * std::min(elapsed, 1.0));
    }
    return anyReport ? Watch::Lagging : Watch::Silent;
}

} // namespace

// The authenticate and encrypt flags reach just the protocols whose constructors take them; for
// the other kinds they have no effect. The null for an unlisted kind makes update stop with an
// error.
std::unique_ptr<Communication> getCommunication(Device& device, const FlashPhase& phase,
                                                const ChipInfo& chip) {
    switch (phase.communication) {
    case BootloaderCommunication::VEL:
        return std::make_unique<VELCommunication>(device, chip);
    case BootloaderCommunication::TEAL:
        return std::make_unique<TEALCommunication>(device, chip, phase.authenticate, phase.encrypt);
    case BootloaderCommunication::TEALCore:
        return std::make_unique<TEALCoreCommunication>(device, chip);
    case BootloaderCommunication::VELPeriph:
        return std::make_unique<VELPeriphCommunication>(device, chip);
    case BootloaderCommunication::VELMultiChip:
        return std::make_unique<VELMultiChipCommunication>(device, chip, phase.authenticate);
    case BootloaderCommunication::Application:
        return std::make_unique<Application>(device, chip, phase.authenticate, phase.encrypt);
    default:
        return nullptr;
    }
}

void setCommunicationFactory(CommunicationFactory replacement) {
    std::lock_guard guard(factoryLock);
    factory = std::move(replacement);
}

bool update(Device& device, const FWRepo& repo, Device::OpenStatusHandler handler,
            bool inBootloader, bool force) {
    // Calling an empty std::function throws, so the handler is made callable before it is used
    // here or passed to a protocol.
    if (!handler)
        handler = Device::IgnoreOpenStatus;
    const BootloaderPipeline recipe = device.getBootloader();
    if (recipe.phases.empty())
        return false;
    // Keys that do not match the device's would fail the flash halfway, or
    // write an image it cannot read: a key file named and unusable stops
    // every flash before it begins.
    if (const auto& problem = HandshakeKeys::FileProblem(); !problem.empty()) {
        LogError(problem);
        handler(Device::OpenStatusType::Failure, problem, std::nullopt);
        return false;
    }
    // Runs the callback from suppressDisconnects on every later way out of update, failures
    // included. The final return evaluates exitBootloader before locals are destroyed, so the
    // connection check still runs under the suppression. The test for an empty function matters
    // because an exception leaving a destructor ends the program.
    struct Resume {
        std::function<void()> fn;
        ~Resume() {
            if (fn)
                fn();
        }
    } resume{device.suppressDisconnects()};

    // Read once before any phase runs. Later phases compare with this snapshot, so a second Flash
    // phase for the same chip still sees the old version and flashes it again.
    const auto reports = device.getChipVersions(true);
    bool updateAll = false;
    if (const auto it = recipe.settings.find(BootloaderSetting::AlwaysFlash);
        it != recipe.settings.end())
        if (const bool* flag = std::get_if<bool>(&it->second))
            updateAll = *flag;
    const bool skipCheck = !(updateAll || force);
    std::set<ChipID> flashed;

    for (const auto& phase : recipe.phases) {
        switch (phase->getType()) {
        case BootloaderPhase::Flash: {
            const auto& flash = static_cast<const FlashPhase&>(*phase);
            ChipInfo info;
            if (!findInfo(device, flash.chip, info)) {
                LogError("Failed to find chip info for chip id: " + IdText(flash.chip));
                return false;
            }
            // The break below leaves the switch, not the loop: a chip without a packaged version
            // is skipped and the walk goes on.
            const auto packaged = repo.getChipVersion(info.imageName);
            if (!packaged)
                break;
            const auto reported =
                std::find_if(reports.begin(), reports.end(),
                             [&](const VersionReport& r) { return r.id == flash.chip; });
            // Major and minor alone decide. A device at 2.5 is skipped for package 2.5 but flashed
            // for 2.6 and also for the older 2.4. A chip that reported no version is flashed even
            // without force.
            if (skipCheck && reported != reports.end() && reported->major == packaged->major &&
                reported->minor == packaged->minor)
                break;
            auto protocol = MakeCommunication(device, flash, info);
            if (!protocol) {
                LogError("No flashing protocol of kind " +
                         std::to_string(static_cast<uint32_t>(flash.communication)) +
                         " in this build for chip " + info.name + " (chip id " +
                         IdText(flash.chip) + ")");
                return false;
            }
            if (!protocol->open()) {
                LogError("Failed to open communication while flashing chip id: " +
                         IdText(flash.chip));
                return false;
            }
            if (!protocol->flash(repo, handler)) {
                LogError("Failed to flash chip id: " + IdText(flash.chip));
                return false;
            }
            if (!protocol->close()) {
                LogError("Failed to close communication while flashing chip id: " +
                         IdText(flash.chip));
                return false;
            }
            // Recorded once open, flash and close have all succeeded; Finalize and
            // EnterApplication phases act on chips in this set alone.
            flashed.insert(flash.chip);
            break;
        }
        case BootloaderPhase::Finalize:
        case BootloaderPhase::EnterApplication: {
            const bool finalize = phase->getType() == BootloaderPhase::Finalize;
            const ChipID chip = finalize ? static_cast<const FinalizePhase&>(*phase).chip
                                         : static_cast<const EnterApplicationPhase&>(*phase).chip;
            // Looked up before the flashed test, so a recipe that names a chip without a Flash
            // phase fails even when nothing was flashed.
            const FlashPhase* flash = FirstFlashPhaseOf(recipe, chip);
            ChipInfo info;
            if (!flash || !findInfo(device, chip, info))
                return false;
            if (!flashed.count(chip))
                break;
            auto protocol = MakeCommunication(device, *flash, info);
            if (!protocol)
                return false;
            if (finalize && !protocol->hasFinalizationStep())
                break;
            if (!protocol->open() ||
                !(finalize ? protocol->finalize() : protocol->enterApplication()) ||
                !protocol->close())
                return false;
            break;
        }
        case BootloaderPhase::Reconnect:
            if (!device.reconnect(Timing::Of(ReconnectTimeout), Timing::Of(ReconnectInterval))) {
                LogError("Failed to reconnect to comm");
                return false;
            }
            break;
        case BootloaderPhase::EnterBootloader:
            if (!inBootloader)
                enterBootloader(device);
            break;
        case BootloaderPhase::Wait: {
            const auto duration = static_cast<const WaitPhase&>(*phase).duration;
            if (duration.count() > 0)
                Timing::Sleep(duration);
            break;
        }
        default:
            break;
        }
    }
    // With nothing flashed, the connection check is left out and the update succeeds.
    return exitBootloader(device, handler, !flashed.empty());
}

// Any difference counts, so a package older than the device also asks for an update. Chips without
// a report are passed over here, while update flashes them if the package has a version for them.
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

bool enterBootloader(Device& device) {
    device.getCommunication()->sendCommand(Command::EnterBootloader);
    return device.reconnect(Timing::Of(EnterBootloaderTimeout), Timing::Of(ReconnectInterval));
}

bool exitBootloader(Device& device, const Device::OpenStatusHandler& handler, bool verify) {
    const auto& report = handler ? handler : Device::IgnoreOpenStatus;
    report(Device::OpenStatusType::Progress, StatusText, std::nullopt);
    return verify ? verifyConnection(device, report) : true;
}

// Turns network communication on and watches for the flag, then does the same for off. On the
// first watch Silent fails but Lagging passes; on the second only a failed send fails, so a flag
// that is slow to drop does not spoil the update.
bool verifyConnection(Device& device, const Device::OpenStatusHandler& given) {
    const auto& handler = given ? given : Device::IgnoreOpenStatus;
    auto& com = *device.getCommunication();
    if (!com.sendCommand(Command::EnableNetworkCommunication, std::vector<uint8_t>{1}))
        return false;
    com.sendCommand(Command::UpdateLEDState, std::vector<uint8_t>{0x10});
    const Watch on = WatchFlag(device, true, 0.0, handler);
    if (on == Watch::SendFailed)
        return false;
    if (on == Watch::Silent) {
        handler(Device::OpenStatusType::Failure, "The device did not report back after the update",
                std::nullopt);
        return false;
    }
    // The first watch may end early on Seen; this moves the progress to the half where the second
    // one starts.
    handler(Device::OpenStatusType::Progress, StatusText, 0.5);
    if (!com.sendCommand(Command::EnableNetworkCommunication, std::vector<uint8_t>{0}))
        return false;
    com.sendCommand(Command::UpdateLEDState, std::vector<uint8_t>{0x04});
    if (WatchFlag(device, false, 0.5, handler) == Watch::SendFailed)
        return false;
    handler(Device::OpenStatusType::Progress, StatusText, 1.0);
    return true;
}

// The id is cut to its low byte before the lookup, as in Chip::address.
bool isSFPChip(const Chip& chip) {
    static const std::set<uint8_t> sfpChipIDs{97, 122, 124, 127, 132};
    return sfpChipIDs.count(static_cast<uint8_t>(chip.info.id)) > 0;
}

bool isSFPKXF(const KXF& image) {
    static const std::set<uint8_t> sfpProductIDs{41, 52, 53, 55, 58};
    // The length test comes first so that productId is not read from an image too short to hold
    // it.
    return image.bytes().size() > KXF::ProductOffset && sfpProductIDs.count(image.productId()) > 0;
}

} // namespace qorzen::Bootloader
