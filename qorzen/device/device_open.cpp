// Opening, closing, online state and liveness of a device.

#include "qorzen/communication/request_attempts.h"
#include "qorzen/device/device.h"
#include "qorzen/device/device_extension.h"
#include "qorzen/device/heartbeat.h"
#include "qorzen/device/idevice_settings.h"
#include "qorzen/device/liveness_timing.h"
#include "qorzen/device/open_timing.h"
#include "qorzen/event/event_manager.h"

#include <cstring>
#include <mutex>
#include <thread>

namespace qorzen {

using namespace std::chrono_literals;

namespace {
// Keeps an online device passing traffic for the given number of ms.
constexpr auto KeepAliveCommand = static_cast<Command>(0x09);

std::mutex openTimingLock;
OpenTiming openTiming;
} // namespace

void SetOpenTiming(const OpenTiming& next) {
    std::lock_guard hold(openTimingLock);
    openTiming = next;
}

OpenTiming GetOpenTiming() {
    std::lock_guard hold(openTimingLock);
    return openTiming;
}

bool Device::open(OpenFlags flags, const OpenStatusHandler& handler) {
    if (!com) {
        raise(APIEvent::Type::Unknown, APIEvent::Severity::Error);
        return false;
    }
    if (!com->open())
        return false;
    // The watch begins once the device has answered: one that stays silent
    // through its begin, the question its recovery asks and the flash is not
    // lost, and a watch that ended the link would cut the recovery off.
    // A failed open leaves no watch, so a device that never opened is never
    // reported lost.
    APIEvent::Type result = attemptToBeginCommunication();
    if (result != APIEvent::Type::NoErrorFound) {
        bool tryAgain = false;
        forEachExtension([&](const std::shared_ptr<DeviceExtension>& ext) {
            if (ext->onDeviceCommunicationDead(flags, handler))
                tryAgain = true;
            return true;
        });
        // A recovery's flash may have left its watch behind.
        stopHeartbeat();
        if (tryAgain)
            result = attemptToBeginCommunication();
        if (result != APIEvent::Type::NoErrorFound) {
            com->close();
            raise(result);
            return false;
        }
    }
    startHeartbeat();

    bool proceed = true;
    forEachExtension([&](const std::shared_ptr<DeviceExtension>& ext) {
        proceed = ext->onDeviceOpen(flags, handler);
        return proceed;
    });
    if (!proceed) {
        stopHeartbeat();
        return false;
    }

    refreshComponentVersions();
    refreshSettingsOnOpen();
    // Subscriptions of an earlier client would otherwise keep sending.
    if (supportsLiveData())
        clearAllLiveData();
    return true;
}

APIEvent::Type Device::attemptToBeginCommunication() {
    versions.clear();
    if (!afterCommunicationOpen())
        return getCommunicationNotEstablishedError();
    if (!enableNetworkCommunication(false, 0))
        return getCommunicationNotEstablishedError();
    std::this_thread::sleep_for(10ms); // resumes after signals by itself

    // Each request goes out again while no reply came, up to eight in all, over
    // thirty reply waits (1.5 s shipped); a reply counts whenever it comes
    // within them, so a loaded machine that delivers it late still opens.
    const auto wait = GetOpenTiming().replyWait;
    const RequestAttempts patient(8);
    auto reply = com->getSerialNumberSync(wait);
    if (!reply)
        return getCommunicationNotEstablishedError();
    if (reply->serial != data.getSerial())
        return APIEvent::Type::IncorrectSerialNumber;

    auto appVersions = com->getVersionsSync(wait);
    if (!appVersions)
        return getCommunicationNotEstablishedError();
    versions = std::move(*appVersions);

    if (supportsComponentVersions()) {
        if (auto components = com->getComponentVersionsSync(wait))
            componentVersions = std::move(*components);
        else
            raise(APIEvent::Type::NotSupported, APIEvent::Severity::Warning);
    }
    return APIEvent::Type::NoErrorFound;
}

APIEvent::Type Device::getCommunicationNotEstablishedError() {
    const bool firmware = firmwareUpdateSupported();
    const bool power = requiresVehiclePower();
    if (firmware)
        return power ? APIEvent::Type::NoSerialNumber12V : APIEvent::Type::NoSerialNumber;
    return power ? APIEvent::Type::NoSerialNumberFW12V : APIEvent::Type::NoSerialNumberFW;
}

bool Device::close() {
    if (!com) {
        raise(APIEvent::Type::Unknown, APIEvent::Severity::Error);
        return false;
    }
    std::lock_guard hold(closeLock);
    // Before the driver's close clears the mark, which the finder reads.
    if (com->isDisconnected())
        lostWhenClosed = true;
    // From here on nothing the close does waits unbounded on a far end that
    // takes nothing or does not answer; the flush keeps its own time.
    if (com->driver && (com->isOpen() || com->isDisconnected()))
        com->driver->announceClose();
    stopHeartbeat();
    if (messagePollingCallbackID != 0)
        disableMessagePolling();
    if (isOnline()) {
        goOffline();
        // A closed device has no watch, whatever going offline left.
        stopHeartbeat();
    }
    if (internalHandlerCallbackID != 0)
        com->removeMessageCallback(internalHandlerCallbackID);
    internalHandlerCallbackID = 0;
    forEachExtension([](const std::shared_ptr<DeviceExtension>& ext) {
        ext->onDeviceClose();
        return true;
    });
    return com->close();
}

bool Device::goOnline() {
    if (!enableNetworkCommunication(true, 5000))
        return false;
    ledState = 0x10;
    updateLEDState();

    static const std::vector<uint8_t> timeoutBytes = {0x88, 0x13, 0x00, 0x00};
    std::weak_ptr<Communication> weakCom = com;
    auto previous =
        std::exchange(keepAlive, std::make_unique<Periodic>(
                                     [weakCom] {
                                         auto c = weakCom.lock();
                                         return c && c->sendCommand(KeepAliveCommand, timeoutBytes);
                                     },
                                     GetLivenessTiming().keepAlive));
    previous.reset();

    if (supportsNetworkMutex) {
        assignedClientId = com->getClientIDSync();
        if (assignedClientId) {
            std::set<Network::NetID> transmitting;
            for (const auto& net : supportedTXNetworks)
                transmitting.insert(net.getNetID());
            // The widest priority and time to live a request can carry.
            constexpr uint32_t Widest = 0xFFFFFFFF;
            networkMutexCallbackHandle = lockNetworks(
                transmitting, Widest, Widest, NetworkMutexType::Shared,
                [this](std::shared_ptr<Message> message) { trackNetworkLock(message); });
        }
    }

    online = true;
    restartHeartbeat();
    forEachExtension([](const std::shared_ptr<DeviceExtension>& ext) {
        ext->onGoOnline();
        return true;
    });
    return true;
}

bool Device::goOffline() {
    online = false;
    keepAlive.reset();
    // Within a close the watch ends here: a closed device has none, and its
    // connection checks would go out among network off and the LED.
    if (com && com->driver && com->driver->closeAnnounced())
        stopHeartbeat();
    else
        restartHeartbeat();
    if (networkMutexCallbackHandle && com)
        com->removeMessageCallback(*networkMutexCallbackHandle);
    forEachExtension([](const std::shared_ptr<DeviceExtension>& ext) {
        ext->onGoOffline();
        return true;
    });
    if (isDisconnected())
        return true;
    if (assignedClientId) {
        unlockAllNetworks();
        assignedClientId.reset();
    }
    if (!enableNetworkCommunication(false, 0))
        return false;
    ledState = latestResetStatus && latestResetStatus->byte4Bit2 ? 8 : 4;
    updateLEDState();
    return true;
}

bool Device::enableNetworkCommunication(bool enable, uint32_t timeout) {
    if (!com || !com->driver)
        return false;
    bool sendMessage = true;
    if (!com->driver->enableCommunication(enable, sendMessage))
        return false;
    if (!sendMessage)
        return true;
    std::vector<uint8_t> args = {static_cast<uint8_t>(enable ? 1 : 0),
                                 0,
                                 0,
                                 0,
                                 static_cast<uint8_t>(timeout),
                                 static_cast<uint8_t>(timeout >> 8),
                                 static_cast<uint8_t>(timeout >> 16),
                                 static_cast<uint8_t>(timeout >> 24)};
    return com->sendCommand(Command::EnableNetworkCommunication, std::move(args));
}

bool Device::reconnect(std::chrono::milliseconds timeout, std::chrono::milliseconds interval) {
    if (isOnline())
        goOffline();
    if (!com)
        return false;
    // The heartbeat writes through the driver replaced below: it rests until
    // this returns (unless this runs on its own thread, which cannot wait for itself).
    struct HeartbeatRest {
        Device& device;
        bool resting;
        ~HeartbeatRest() {
            if (resting)
                device.startHeartbeat();
        }
    } rest{*this, heartbeat && !heartbeat->runsOnThisThread()};
    if (rest.resting)
        stopHeartbeat();
    const bool paused = com->readsArePaused();
    if (!com->close())
        return false;
    auto finder = com->driver->getFinder();
    const auto start = std::chrono::steady_clock::now();
    std::vector<FoundDevice> found;
    while (std::chrono::steady_clock::now() - start < timeout) {
        found.clear();
        finder(found);
        for (const auto& dev : found) {
            if (std::strncmp(dev.serial, data.serial, 6) != 0 || !dev.makeDriver)
                continue;
            // The device may come back under another transport handle.
            data.handle = dev.handle;
            com->driver = dev.makeDriver(report, data);
            bool opened;
            if (paused) {
                com->pauseReads();
                opened = com->open();
                if (!opened)
                    com->resumeReads();
            } else {
                opened = com->open();
            }
            if (opened)
                return true;
        }
        if (interval >= 1ms)
            std::this_thread::sleep_for(interval);
    }
    return false;
}

void Device::refreshSettingsOnOpen() {
    if (!settings || settings->disabled)
        return;
    // A device whose settings cannot be read still opens: the first read
    // reports warnings, not errors.
    auto& events = EventManager::GetInstance();
    if (events.isDowngradingErrorsOnCurrentThread()) {
        settings->refresh();
        return;
    }
    events.downgradeErrorsOnCurrentThread();
    settings->refresh();
    events.cancelErrorDowngradingOnCurrentThread();
}

bool Device::enableLogData() {
    return com && com->sendCommand(Command::EnableLogData, true);
}

bool Device::disableLogData() {
    return com && com->sendCommand(Command::EnableLogData, false);
}

void Device::startHeartbeat() {
    if (!heartbeat && com)
        heartbeat = std::make_unique<Heartbeat>(*this);
}

void Device::stopHeartbeat() {
    auto old = std::move(heartbeat);
    old.reset();
}

void Device::restartHeartbeat() {
    stopHeartbeat();
    startHeartbeat();
}

std::function<void()> Device::suppressDisconnects() {
    stopHeartbeat();
    return [this] {
        startHeartbeat();
    };
}

} // namespace qorzen
