#pragma once

// A library device wired to a simulated device over the loopback driver,
// with knobs for the model answers the device object asks about. It reports
// into an EventRecorder, or through the event manager when it has none.

#include "qorzen/device/device.h"
#include "qorzen/device/device_extension.h"
#include "qorzen/device/idevice_settings.h"
#include "qorzen/models/selectable_variant.h"
#include "sim/device_link.h"
#include "sim/loopback_driver.h"
#include "sim/simulated_device.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorzen::sim {

// The answers of the model the device object asks about.
struct TestModel {
    uint32_t type = 0; // the record's device type
    std::string productName = "Test Device";
    uint8_t productId = 0x42;
    bool vehiclePower = true;
    // Unset: as the library decides (the versions it holds); set: this answer.
    std::optional<bool> componentVersions;
    bool reboot = false;
    bool allMACAddresses = true;
    bool afterOpen = true;
    bool libraryEvents = false; // report through the event manager, not the recorder
    size_t settingsSize = 0;    // 0: a disabled settings object
    bool diskDrivers = true;    // false: wired without disk drivers
    size_t disks = 0;
    std::optional<uint64_t> scriptFlash, scriptSD; // the script start addresses
    BootloaderPipeline bootloader;
    bool answerConnectionChecks = false; // installs AnswerConnectionChecks at construction
    bool closeOnDestroy = false;         // closes before the model's members go
    std::vector<ChipInfo> chips;
    std::vector<Network> networks; // both lists, before NetID 0
    // Auxiliary lines.
    size_t ethernetActivationLines = 0;
    size_t usbHostPower = 0;
    bool backupPower = false;
    std::vector<MiscIOPin> misc, emisc;
    // Services.
    bool liveData = false;
    bool networkMutex = false;
    bool tc10 = false;
    bool gptp = false;
    bool ethPhyRegControl = false;
    bool airtap = false;
};

// A reset-status report as the device sends it.
inline DevicePacket ResetStatusReport(uint8_t byte4 = 0) {
    std::vector<uint8_t> payload(22);
    payload[4] = byte4;
    return DevicePacket{Network::NetID::ResetStatus, std::move(payload)};
}

// Answers each connection check with a status report, so an open device
// stays alive while a test looks at something else.
inline void AnswerConnectionChecks(SimulatedDevice& sim) {
    sim.on(Command::RequestStatusUpdate,
           [](const HostFrame&) { return std::vector{ResetStatusReport()}; });
}

// The one library device double over a link. It keeps a selected variant
// as the variant models do (the core's variant selector looks for one),
// starting where they start: 2, "unknown", for the VEL-Brontal 2.
class TestDevice : public Device, public SelectableVariant {
public:
    // A settings class as the models have one: made from the device alone.
    struct Settings : IDeviceSettings {
        explicit Settings(Device* device)
            : IDeviceSettings(device, static_cast<TestDevice*>(device)->answers.settingsSize) {}
    };
    struct NoSettings : IDeviceSettings {
        explicit NoSettings(Device* device) : IDeviceSettings(nullptr, device) {}
    };

    using Model = TestModel;

    // The answers of a plain model of a type, for what sits on top of a
    // device: its own name and product, a settings object the size of the
    // simulated block, connection checks answered, no disk drivers, events
    // through the event manager, and component versions only when told.
    static Model Plain(DeviceType::Enum type, const SimulatedDevice& sim) {
        Model model;
        model.type = type;
        model.productName = "Sim Model";
        model.productId = 0x21;
        model.componentVersions = false;
        model.libraryEvents = true;
        model.settingsSize = sim.state().settingsBlock.size();
        model.diskDrivers = false;
        model.answerConnectionChecks = true;
        model.closeOnDestroy = true;
        return model;
    }

    // The serial of the record is the simulated device's unless given; with
    // no recorder the device reports through the event manager.
    TestDevice(std::shared_ptr<SimulatedDevice> sim, std::shared_ptr<EventRecorder> recorder,
               Model model = {}, const char* serialText = nullptr, DriverFactory factory = {})
        : Device(RecordFor(*sim, serialText, model.type)),
          SelectableVariant(model.type == DeviceType::VELBrontal2 ? 2 : 0),
          answers(std::move(model)), sim(sim), recorder(std::move(recorder)) {
        supportsNetworkMutex = answers.networkMutex;
        if (answers.answerConnectionChecks)
            AnswerConnectionChecks(*sim);
        if (!factory)
            factory = [sim](const ReportFunction& r, zendevice_t&) {
                return std::make_unique<LoopbackDriver>(r, sim);
            };
        if (answers.settingsSize) {
            initialize<Settings, Disk::NullDriver, Disk::NullDriver>(factory);
        } else {
            initialize<NoSettings, Disk::NullDriver, Disk::NullDriver>(factory);
        }
        if (!answers.diskDrivers) {
            diskReadDriver.reset();
            diskWriteDriver.reset();
        }
    }
    // A plain model of a type (see Plain).
    TestDevice(DeviceType::Enum type, std::shared_ptr<SimulatedDevice> sim)
        : TestDevice(sim, nullptr, Plain(type, *sim)) {}
    ~TestDevice() override {
        if (answers.closeOnDestroy && isOpen())
            close();
    }

    static std::shared_ptr<TestDevice> Make(std::shared_ptr<SimulatedDevice> sim,
                                            std::shared_ptr<EventRecorder> recorder = nullptr,
                                            Model model = {}) {
        return std::make_shared<TestDevice>(std::move(sim), std::move(recorder), std::move(model));
    }
    // On a simulated device of its own, reporting through the event manager.
    static std::shared_ptr<TestDevice> Make(Model model = {}) {
        return Make(std::make_shared<SimulatedDevice>(), nullptr, std::move(model));
    }

    ProductID getProductID() const override { return answers.productId; }
    std::string getProductName() const override { return answers.productName; }
    const std::vector<ChipInfo>& getChipInfo() const override { return answers.chips; }
    bool supportsComponentVersions() const override {
        return answers.componentVersions.value_or(Device::supportsComponentVersions());
    }
    bool supportsReboot() const override { return answers.reboot; }
    size_t getDiskCount() const override { return answers.disks; }
    std::optional<uint64_t> getRuneletStartAddressFlash() const override {
        return answers.scriptFlash;
    }
    std::optional<uint64_t> getRuneletStartAddressSD() const override { return answers.scriptSD; }
    BootloaderPipeline getBootloader() override { return answers.bootloader; }
    size_t getEthernetActivationLineCount() const override {
        return answers.ethernetActivationLines;
    }
    size_t getUSBHostPowerCount() const override { return answers.usbHostPower; }
    bool getBackupPowerSupported() const override { return answers.backupPower; }
    std::vector<MiscIOPin> getMiscIO() const override { return answers.misc; }
    std::vector<MiscIOPin> getEMiscIO() const override { return answers.emisc; }
    bool supportsLiveData() const override { return answers.liveData; }
    bool supportsTC10() const override { return answers.tc10; }
    bool supportsGPTP() const override { return answers.gptp; }
    bool getEthPhyRegControlSupported() const override { return answers.ethPhyRegControl; }
    bool supportsAirtap() const override { return answers.airtap; }

    ReportFunction makeEventHandler() override {
        return answers.libraryEvents || !recorder ? Device::makeEventHandler()
                                                  : recorder->reporter();
    }

    // Adds a settings object of the test's own after the wiring.
    template <class S> void addSettings() { settings = std::make_shared<S>(this); }

    SimulatedDevice& simulated() { return *sim; }
    LoopbackDriver& driver() { return static_cast<LoopbackDriver&>(*com->driver); }
    bool hasHeartbeat() const { return heartbeat != nullptr; }
    bool hasKeepAlive() const { return keepAlive != nullptr; }
    void setPollingLimit(size_t limit) { pollingMessageLimit = limit; }
    void limitReplyWaits(std::chrono::milliseconds limit) { replyWaitLimit = limit; }
    void pollAirtapNow() { requestAirtapPoll(); }
    void setClientId(std::optional<uint32_t> id) { assignedClientId = id; }
    void setVersions(std::vector<std::optional<DeviceAppVersion>> v) { versions = std::move(v); }
    void setComponentVersions(std::vector<ComponentVersion> v) { componentVersions = std::move(v); }
    // The line states as a status intake would keep them.
    struct IOStates {
        std::optional<bool> ethActivation, usbHostPower, backupPowerEnabled, backupPowerGood;
        std::array<std::optional<bool>, 6> digital;
        std::array<std::optional<double>, 2> analog;
    };
    void keepIO(const IOStates& states) {
        std::lock_guard lk(ioMutex);
        ethActivationStatus = states.ethActivation;
        usbHostPowerStatus = states.usbHostPower;
        backupPowerEnabled = states.backupPowerEnabled;
        backupPowerGood = states.backupPowerGood;
        miscDigital = states.digital;
        miscAnalog = states.analog;
    }
    std::optional<bool> miscDigitalPin(size_t index) const {
        std::lock_guard lk(ioMutex);
        return miscDigital.at(index);
    }
    std::optional<double> miscAnalogInput(size_t index) const {
        std::lock_guard lk(ioMutex);
        return miscAnalog.at(index);
    }
    const std::shared_ptr<ResetStatusMessage>& resetStatus() const { return latestResetStatus; }
    uint8_t led() const { return ledState; }

    std::atomic<int> deviceStatusCalls{0};

    static std::string SerialOf(const SimulatedDevice& sim) {
        return Device::SerialNumToString(sim.state().serial);
    }

    // Set before the device opens; read by the device object as it works.
    Model answers;

protected:
    bool requiresVehiclePower() const override { return answers.vehiclePower; }
    bool afterCommunicationOpen() override { return answers.afterOpen; }
    bool supportsGetAllMACAddresses() const override { return answers.allMACAddresses; }
    void handleDeviceStatus(const std::shared_ptr<RawMessage>&) override { ++deviceStatusCalls; }
    void setupSupportedRXNetworks(std::vector<Network>& nets) override {
        nets.insert(nets.end(), answers.networks.begin(), answers.networks.end());
    }
    void setupSupportedTXNetworks(std::vector<Network>& nets) override {
        nets.insert(nets.end(), answers.networks.begin(), answers.networks.end());
    }

private:
    static zendevice_t RecordFor(const SimulatedDevice& sim, const char* serialText,
                                 uint32_t type) {
        zendevice_t record;
        record.handle = 7;
        record.type = type;
        record.setSerial(serialText ? std::string(serialText) : SerialOf(sim));
        return record;
    }

    std::shared_ptr<SimulatedDevice> sim;
    std::shared_ptr<EventRecorder> recorder;
};

// An extension that records its hooks and answers as told.
class RecordingExtension : public DeviceExtension {
public:
    explicit RecordingExtension(Device& device, std::string name = "Recorder")
        : DeviceExtension(device), name(std::move(name)) {}

    const char* getName() const override { return name.c_str(); }
    bool onDeviceOpen(Device::OpenFlags flags, const Device::OpenStatusHandler&) override {
        log("open");
        seenFlags = flags;
        if (onOpen)
            onOpen();
        return allowOpen;
    }
    bool onDeviceCommunicationDead(Device::OpenFlags, const Device::OpenStatusHandler&) override {
        log("dead");
        if (onDead)
            onDead();
        return retry;
    }
    void onGoOnline() override { log("online"); }
    void onGoOffline() override { log("offline"); }
    void onDeviceClose() override { log("close"); }
    void handleMessage(const std::shared_ptr<Message>&) override { ++messages; }
    bool transmitHook(const std::shared_ptr<Frame>&, bool& success) override {
        log("transmit");
        if (takeOver)
            success = takeOverResult;
        return !takeOver;
    }

    std::vector<std::string> hooks() const {
        std::lock_guard lk(lock);
        return calls;
    }

    bool allowOpen = true;
    bool retry = false;
    std::function<void()> onDead;
    std::function<void()> onOpen;
    bool takeOver = false;
    bool takeOverResult = false;
    Device::OpenFlags seenFlags = 0;
    std::atomic<int> messages{0};

private:
    void log(const char* what) {
        std::lock_guard lk(lock);
        calls.emplace_back(what);
    }

    std::string name;
    mutable std::mutex lock;
    std::vector<std::string> calls;
};

// The commands the host sent, in order, without the heartbeat's
// connection checks; extended commands appear as 0xF0.
inline std::vector<uint8_t> CommandsSent(const SimulatedDevice& sim) {
    std::vector<uint8_t> out;
    for (const auto& frame : sim.frames())
        if (auto cmd = frame.command(); cmd && *cmd != Command::RequestStatusUpdate)
            out.push_back(static_cast<uint8_t>(*cmd));
    return out;
}

// The frames of one command, heartbeat included.
inline std::vector<HostFrame> FramesOf(const SimulatedDevice& sim, Command cmd) {
    std::vector<HostFrame> out;
    for (const auto& frame : sim.frames())
        if (frame.command() == cmd)
            out.push_back(frame);
    return out;
}

} // namespace qorzen::sim
