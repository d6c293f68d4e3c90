/*
 * Builds a device from its parts, takes it down again and answers questions about its networks,
 * extensions and chip versions. The model's constructor calls initialize, which makes the event
 * reporter first, then the codec parts and the driver, joins them in the communication object, and
 * adds settings, disk drivers, networks and extensions. The destructor ends polling, closes the
 * link and then stops the threads. Most queries only read what these steps left behind, whereas
 * refreshing the component versions sends a request. The extension list has a lock of its own; the
 * network and version lists are read here without one.
 */
#include "qorzen/device/device.h"

#include "qorzen/device/device_extension.h"
#include "qorzen/device/heartbeat.h"
#include "qorzen/device/open_timing.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/codec/transmit_message.h"
#include "qorzen/message/main51_message.h"

#include <cstdlib>
#include <thread>

namespace qorzen {

using namespace std::chrono_literals;

const Device::OpenStatusHandler Device::IgnoreOpenStatus = [](OpenStatusType, const std::string&,
                                                              std::optional<double>) {
    return OpenDirective::Continue;
};

Device::Device(const zendevice_t& record) : data(record), serial(record.getSerial()) {
    // The record is the device's own copy, so the caller's record does not get this pointer.
    data.device = this;
}

Device::Device(const zendevice_t& record, std::string_view serialText)
    : data(record), serial(serialText) {
    data.device = this;
    data.setSerial(serialText);
}

// Runs from the model's constructor, not from Device's, because virtual calls during construction
// reach only the class being constructed: from Device's constructor the hooks would be the base
// versions. Overrides in a class derived further from the model are not reached either.
void Device::initialize(const DriverFactory& makeDriver, SettingsMaker makeSettings,
                        DiskReadMaker makeDiskRead, DiskWriteMaker makeDiskWrite) {
    // Comes first because the default packetizer, encoder, decoder and communication object are
    // all constructed with `report`, and the driver maker receives it too.
    report = makeEventHandler();
    auto encoder = makeEncoder();
    setupEncoder(*encoder);
    auto decoder = makeDecoder();
    setupDecoder(*decoder);
    // A factory instead of a finished object, so that a new packetizer can be made later with the
    // model's setup already applied. It captures the device by plain pointer and must not be
    // called once the device is gone.
    Communication::PacketizerFactory packetizerFactory = [this] {
        auto packetizer = makePacketizer();
        setupPacketizer(*packetizer);
        return packetizer;
    };
    auto driver = makeDriver(report, data);
    com = makeCommunication(std::move(driver), packetizerFactory, std::move(encoder),
                            std::move(decoder));
    setupCommunication(*com);
    settings = makeSettings(this);
    setupSettings(*settings);
    diskReadDriver = makeDiskRead();
    diskWriteDriver = makeDiskWrite();
    setupSupportedRXNetworks(supportedRXNetworks);
    setupSupportedTXNetworks(supportedTXNetworks);
    // The device's own network is added after the model's hooks, so models need not list it. It
    // stands last in both lists and counts in the lookups by type.
    supportedRXNetworks.emplace_back(Network::NetID::Device);
    supportedTXNetworks.emplace_back(Network::NetID::Device);
    // Last, so that the hook finds the communication object, settings, disk drivers and network
    // lists in place.
    setupExtensions();
}

Device::~Device() {
    if (messagePollingCallbackID != 0)
        disableMessagePolling();
    if (com && com->isOpen())
        Device::close();
    // A failed open or a lost device can leave threads running on a closed
    // communication object; none may outlive the members it uses.
    stopThreads();
}

void Device::stopThreads() {
    stopHeartbeat();
    keepAlive.reset();
    stopAirtap();
    stopScriptStatus();
}

const std::vector<ChipInfo>& Device::getChipInfo() const {
    // A static empty list, because the method returns a reference that must stay valid after the
    // call.
    static const std::vector<ChipInfo> none;
    return none;
}

BootloaderPipeline Device::getBootloader() {
    // A pipeline without phases converts to false, which is how a model without an update
    // procedure shows.
    return {};
}

std::string Device::getProductName() const {
    return DeviceType::GetGenericProductName(static_cast<DeviceType::Enum>(data.type));
}

bool Device::isOpen() const {
    return com && com->isOpen();
}

bool Device::isDisconnected() const {
    return com && com->isDisconnected();
}

void Device::raise(APIEvent::Type type, APIEvent::Severity severity) const {
    if (report)
        report(type, severity);
}

// The function holds a plain pointer to the device, so it must not be called after the device is
// destroyed.
ReportFunction Device::makeEventHandler() {
    // The weak self-reference is read at each call: during construction it
    // is not set yet.
    return [this](APIEvent::Type type, APIEvent::Severity severity) {
        EventManager::GetInstance().add(type, severity, weak_from_this());
    };
}

std::unique_ptr<Packetizer> Device::makePacketizer() {
    return std::make_unique<Packetizer>(report);
}

std::unique_ptr<Encoder> Device::makeEncoder() {
    return std::make_unique<Encoder>(report);
}

std::unique_ptr<Decoder> Device::makeDecoder() {
    return std::make_unique<Decoder>(report);
}

std::shared_ptr<Communication>
Device::makeCommunication(std::unique_ptr<Driver> driver,
                          Communication::PacketizerFactory packetizerFactory,
                          std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder) {
    return std::make_shared<Communication>(report, std::move(driver), std::move(packetizerFactory),
                                           std::move(encoder), std::move(decoder));
}

void Device::setupCommunication(Communication& communication) {
    communication.packetizer = communication.packetizerFactory();
}

// Extensions ---------------------------------------------------------------

void Device::addExtension(std::shared_ptr<DeviceExtension>&& extension) {
    std::lock_guard lk(extensionsLock);
    extensions.push_back(std::move(extension));
}

// The shared pointer keeps the extension alive after the lock is released. getName runs with the
// lock held and so must not come back to the extension list, since the mutex is not recursive.
std::shared_ptr<DeviceExtension> Device::getExtension(const std::string& name) const {
    std::lock_guard lk(extensionsLock);
    for (const auto& ext : extensions)
        if (name == ext->getName())
            return ext;
    return nullptr;
}

void Device::forEachExtension(
    const std::function<bool(const std::shared_ptr<DeviceExtension>&)>& fn) {
    std::vector<std::shared_ptr<DeviceExtension>> copy;
    {
        // Held for the copy alone: with the lock still held, a getExtension call inside `fn` would
        // deadlock. An extension added during the walk is first visited by the next one.
        std::lock_guard lk(extensionsLock);
        copy = extensions;
    }
    for (const auto& ext : copy)
        if (!fn(ext))
            break;
}

bool Device::firmwareUpdateSupported() {
    bool supported = false;
    forEachExtension([&supported](const std::shared_ptr<DeviceExtension>& ext) {
        // Overwritten at each step, but the walk stops at the first true, so the final value tells
        // whether some extension provides firmware. Without extensions it stays false.
        supported = ext->providesFirmware();
        return !supported;
    });
    return supported;
}

// Identity, networks and versions ------------------------------------------

std::string Device::describe() const {
    std::string text = getProductName();
    text += ' ';
    text += serial;
    return text;
}

bool Device::isSupportedRXNetwork(const Network& net) const {
    // Only the network ids are compared; the type plays no part.
    for (const auto& n : supportedRXNetworks)
        if (n.getNetID() == net.getNetID())
            return true;
    return false;
}

bool Device::isSupportedTXNetwork(const Network& net) const {
    for (const auto& n : supportedTXNetworks)
        if (n.getNetID() == net.getNetID())
            return true;
    return false;
}

size_t Device::getNetworkCountByType(Network::Type type) const {
    size_t count = 0;
    for (const auto& n : supportedRXNetworks)
        if (n.getType() == type)
            ++count;
    return count;
}

Network Device::getNetworkByNumber(Network::Type type, size_t number) const {
    size_t count = 0;
    // The count rises only on a type match, because && skips the increment otherwise. With types
    // A, B, A and number 2 the third entry is returned; number 0 finds nothing, as the count is at
    // least 1 when compared.
    for (const auto& n : supportedRXNetworks)
        if (n.getType() == type && ++count == number)
            return n;
    return Network();
}

uint16_t Device::getTimestampResolution() const {
    if (!com || !com->decoder)
        return 0;
    return com->decoder->timestampResolution;
}

bool Device::refreshComponentVersions() {
    if (!com)
        return false;
    // The open's reply wait (50 ms shipped), so tests can lengthen both.
    auto reply = com->getComponentVersionsSync(GetOpenTiming().replyWait);
    // On failure the versions from an earlier refresh are kept.
    if (!reply)
        return false;
    componentVersions = std::move(*reply);
    return true;
}

std::vector<VersionReport> Device::getChipVersions(bool refreshComponents) {
    // The result is ignored, so after a failed refresh the report uses the last known versions. It
    // must come before the support check below, whose default answer depends on the list being
    // non-empty.
    if (refreshComponents)
        refreshComponentVersions();
    std::vector<VersionReport> out;
    const auto& chips = getChipInfo();
    if (supportsComponentVersions()) {
        // Reports follow the order of the chip list. A chip without a valid matching component
        // gets none, and one with two matches gets two.
        for (const auto& chip : chips) {
            for (const auto& component : componentVersions) {
                if (!component.valid || component.identifier != static_cast<uint32_t>(chip.id))
                    continue;
                const uint32_t v = component.dotVersion;
                auto byte = [v](int shift) {
                    return static_cast<uint8_t>(v >> shift);
                };
                VersionReport r{chip.id, chip.name};
                if (v >= 0x1000000) {
                    r.major = byte(24), r.minor = byte(16), r.maintenance = byte(8),
                    r.build = byte(0);
                } else if ((v & 0xFF0000) != 0) {
                    r.major = byte(16), r.minor = byte(8), r.maintenance = byte(0);
                } else {
                    r.major = byte(8), r.minor = byte(0);
                }
                out.push_back(std::move(r));
            }
        }
        return out;
    }
    for (const auto& chip : chips) {
        // The list can be shorter than the chips' indexes, for instance when it holds the main
        // chip alone; chips beyond its end are left out.
        if (!chip.hasAppVersion || chip.appVersionIndex >= versions.size())
            continue;
        const auto& version = versions[chip.appVersionIndex];
        if (!version)
            continue;
        VersionReport r{chip.id, chip.name};
        r.major = version->major;
        r.minor = version->minor;
        out.push_back(std::move(r));
    }
    return out;
}

void Device::setWriteBlocks(bool blocking) {
    // Without a driver the call does nothing, and the value is not kept for later.
    if (com && com->driver)
        com->driver->blockWhenFull = blocking;
}

} // namespace qorzen
