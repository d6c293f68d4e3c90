#pragma once

// A library device wired to a simulated device over the loopback driver,
// reporting into an EventRecorder, with knobs for the model answers the
// device object asks about.

#include "qorzen/device/device.h"
#include "qorzen/device/device_extension.h"
#include "qorzen/device/idevice_settings.h"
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
    bool vehiclePower = true;
    bool componentVersions = false; // forces the component-versions request at open
    bool reboot = false;
    bool allMACAddresses = true;
    bool afterOpen = true;
    bool libraryEvents = false; // report through the event manager, not the recorder
    size_t settingsSize = 0;    // 0: a disabled settings object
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

class TestDevice : public Device {
public:
    // A settings class as the models have one: made from the device alone.
    struct Settings : IDeviceSettings {
        explicit Settings(Device* device)
            : IDeviceSettings(device, static_cast<TestDevice*>(device)->model.settingsSize) {}
    };
    struct NoSettings : IDeviceSettings {
        explicit NoSettings(Device* device) : IDeviceSettings(nullptr, device) {}
    };

    using Model = TestModel;

    // The serial of the record is the simulated device's unless given.
    TestDevice(std::shared_ptr<SimulatedDevice> sim, std::shared_ptr<EventRecorder> recorder,
               Model model = {}, const char* serialText = nullptr, DriverFactory factory = {})
        : Device(RecordFor(*sim, serialText, model.type)), model(std::move(model)), sim(sim),
          recorder(std::move(recorder)) {
        supportsNetworkMutex = this->model.networkMutex;
        if (!factory)
            factory = [sim](const ReportFunction& r, zendevice_t&) {
                return std::make_unique<LoopbackDriver>(r, sim);
            };
        if (this->model.settingsSize) {
            initialize<Settings, Disk::NullDriver, Disk::NullDriver>(factory);
        } else {
            initialize<NoSettings, Disk::NullDriver, Disk::NullDriver>(factory);
        }
    }

    static std::shared_ptr<TestDevice> Make(std::shared_ptr<SimulatedDevice> sim,
                                            std::shared_ptr<EventRecorder> recorder,
                                            Model model = {}) {
        return std::make_shared<TestDevice>(std::move(sim), std::move(recorder), std::move(model));
    }

    ProductID getProductID() const override { return 0x42; }
    std::string getProductName() const override { return "Test Device"; }
    const std::vector<ChipInfo>& getChipInfo() const override { return model.chips; }
    bool supportsComponentVersions() const override {
        return model.componentVersions || Device::supportsComponentVersions();
    }
    bool supportsReboot() const override { return model.reboot; }
    size_t getEthernetActivationLineCount() const override { return model.ethernetActivationLines; }
    size_t getUSBHostPowerCount() const override { return model.usbHostPower; }
    bool getBackupPowerSupported() const override { return model.backupPower; }
    std::vector<MiscIOPin> getMiscIO() const override { return model.misc; }
    std::vector<MiscIOPin> getEMiscIO() const override { return model.emisc; }
    bool supportsLiveData() const override { return model.liveData; }
    bool supportsTC10() const override { return model.tc10; }
    bool supportsGPTP() const override { return model.gptp; }
    bool getEthPhyRegControlSupported() const override { return model.ethPhyRegControl; }
    bool supportsAirtap() const override { return model.airtap; }

    ReportFunction makeEventHandler() override {
        return model.libraryEvents ? Device::makeEventHandler() : recorder->reporter();
    }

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

protected:
    bool requiresVehiclePower() const override { return model.vehiclePower; }
    bool afterCommunicationOpen() override { return model.afterOpen; }
    bool supportsGetAllMACAddresses() const override { return model.allMACAddresses; }
    void handleDeviceStatus(const std::shared_ptr<RawMessage>&) override { ++deviceStatusCalls; }
    void setupSupportedRXNetworks(std::vector<Network>& nets) override {
        nets.insert(nets.end(), model.networks.begin(), model.networks.end());
    }
    void setupSupportedTXNetworks(std::vector<Network>& nets) override {
        nets.insert(nets.end(), model.networks.begin(), model.networks.end());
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

    Model model;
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

} // namespace qorzen::sim
