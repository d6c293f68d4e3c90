#pragma once

#include "qorzen/base/command.h"
#include "qorzen/base/network.h"
#include "qorzen/device/settings_enums.h"
#include "qorzen/device/settings_records.h"
#include "qorzen/event/api_event.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace qorzen {

class Device;

// The read wait a settings object starts with (50 ms as shipped).
// Process-wide; tests of served devices lengthen it, since the block ends
// the wait at once.
void SetSettingsReadWait(std::chrono::milliseconds wait);
std::chrono::milliseconds GetSettingsReadWait();

// The device's settings block: the copy last read from the device and the
// copy being edited, read and written with the block's checksum. Models
// derive from it and point the record getters into the block.
class IDeviceSettings {
public:
    IDeviceSettings(Device* device, size_t structureSize);
    // Settings are not available for this device.
    IDeviceSettings(void* unused, Device* device);
    virtual ~IDeviceSettings();

    IDeviceSettings(const IDeviceSettings&) = delete;
    IDeviceSettings& operator=(const IDeviceSettings&) = delete;

    virtual bool refresh();
    virtual bool apply(bool temporary = false);

    virtual int64_t getBaudrateFor(Network net) const;
    virtual bool setBaudrateFor(Network net, int64_t baudrate);
    virtual int64_t getFDBaudrateFor(Network net) const;
    virtual bool setFDBaudrateFor(Network net, int64_t baudrate);

    virtual const CANSettings* getCANSettingsFor(Network) const { return nullptr; }
    virtual const CANFDSettings* getCANFDSettingsFor(Network) const { return nullptr; }
    virtual const CANSettings* getLSFTCANSettingsFor(Network) const { return nullptr; }
    virtual const SWCANSettings* getSWCANSettingsFor(Network) const { return nullptr; }
    virtual const LINSettings* getLINSettingsFor(Network) const { return nullptr; }
    virtual const EthernetSettings* getEthernetSettingsFor(Network) const { return nullptr; }
    virtual const AESettings* getAESettingsFor(Network) const { return nullptr; }
    virtual std::vector<std::vector<Network>> getTerminationGroups() const { return {}; }

    virtual bool setPhyMode(uint8_t index, AELinkMode mode);
    virtual bool setPhyEnable(uint8_t index, bool enable);
    virtual bool setPhySpeed(uint8_t index, EthPhyLinkMode mode);
    virtual std::optional<AELinkMode> getPhyMode(uint8_t index);
    virtual std::optional<bool> getPhyEnable(uint8_t index);
    virtual std::optional<EthPhyLinkMode> getPhySpeed(uint8_t index);
    virtual bool setPhyRoleFor(Network net, AELinkMode mode);
    virtual bool setPhyEnableFor(Network net, bool enable);
    virtual std::optional<AELinkMode> getPhyRoleFor(Network net) const;
    virtual std::optional<bool> getPhyEnableFor(Network net) const;
    virtual std::vector<EthPhyLinkMode> getSupportedPhyLinkModesFor(Network net) const;
    virtual bool setPhyLinkModeFor(Network net, EthPhyLinkMode mode);
    virtual std::optional<EthPhyLinkMode> getPhyLinkModeFor(Network net) const;

    virtual std::optional<bool> isT1SPLCAEnabledFor(Network net) const;
    virtual bool setT1SPLCAFor(Network net, bool enable);
    virtual std::optional<uint8_t> getT1SLocalIDFor(Network net) const;
    virtual bool setT1SLocalIDFor(Network net, uint8_t id);
    virtual std::optional<uint8_t> getT1SMaxNodesFor(Network net) const;
    virtual bool setT1SMaxNodesFor(Network net, uint8_t nodes);
    virtual std::optional<uint8_t> getT1STxOppTimerFor(Network net) const;
    virtual bool setT1STxOppTimerFor(Network net, uint8_t timer);
    virtual std::optional<uint8_t> getT1SMaxBurstFor(Network net) const;
    virtual bool setT1SMaxBurstFor(Network net, uint8_t burst);
    virtual std::optional<uint8_t> getT1SBurstTimerFor(Network net) const;
    virtual bool setT1SBurstTimerFor(Network net, uint8_t timer);
    virtual std::optional<uint8_t> getT1SLocalIDAlternateFor(Network net) const;
    virtual bool setT1SLocalIDAlternateFor(Network net, uint8_t id);
    virtual std::optional<bool> isT1STerminationEnabledFor(Network net) const;
    virtual bool setT1STerminationFor(Network net, bool enable);
    virtual std::optional<bool> isT1SBusDecodingBeaconsEnabledFor(Network net) const;
    virtual bool setT1SBusDecodingBeaconsFor(Network net, bool enable);
    virtual std::optional<bool> isT1SBusDecodingAllEnabledFor(Network net) const;
    virtual bool setT1SBusDecodingAllFor(Network net, bool enable);
    virtual std::optional<uint8_t> getT1SMultiIDEnableMaskFor(Network net) const;
    virtual bool setT1SMultiIDEnableMaskFor(Network net, uint8_t mask);
    virtual std::optional<uint8_t> getT1SMultiIDFor(Network net, uint8_t index) const;
    virtual bool setT1SMultiIDFor(Network net, uint8_t index, uint8_t id);

    virtual std::optional<bool> isPerfTestEnabled() const;
    virtual bool setPerfTestEnable(bool enable);
    virtual bool setMiscIOAnalogOutputEnabled(uint8_t pin, bool enable);
    virtual bool setMiscIOAnalogOutput(uint8_t pin, MiscIOAnalogVoltage voltage);

    virtual const GPTPSettings* getGPTPSettings() const { return nullptr; }
    virtual GPTPSettings* getMutableGPTPSettings() { return nullptr; }
    virtual const LinuxSettings* getLinuxSettings() const { return nullptr; }
    virtual std::optional<LinuxSettings*> getMutableLinuxSettings() { return std::nullopt; }
    // The 64-bit word whose bit n means termination on for script network n.
    virtual const uint64_t* getTerminationEnables() const { return nullptr; }
    virtual uint64_t* getMutableTerminationEnables();

    bool applyDefaults(bool temporary = false);

    // Empty for a block of odd length.
    static std::optional<uint16_t> CalculateGSChecksum(const std::vector<uint8_t>& block);

    // -1 for codes outside the table / bit rates without a code.
    static int64_t GetBaudrateValueForEnum(CANBaudrate code);
    static int32_t GetEnumValueForBaudrate(int64_t baudrate);
    static bool ValidateLINBaudrate(int64_t baudrate);

    std::optional<bool> isCommanderResistorEnabledFor(Network net) const;
    bool setCommanderResistorFor(Network net, bool on);
    std::optional<LINMode> getLINModeFor(Network net) const;
    bool setLINModeFor(Network net, LINMode mode);
    std::optional<uint8_t> getLINCommanderResponseTimeFor(Network net) const;
    bool setLINCommanderResponseTimeFor(Network net, uint8_t time);

    bool isTerminationSupportedFor(Network net) const;
    bool canTerminationBeEnabledFor(Network net) const;
    std::optional<bool> isTerminationEnabledFor(Network net) const;
    bool setTerminationFor(Network net, bool on);

    std::optional<VELGPTPProfile> getGPTPProfile() const;
    bool setGPTPProfile(VELGPTPProfile profile);
    std::optional<VELGPTPRole> getGPTPRole() const;
    bool setGPTPRole(VELGPTPRole role);
    std::optional<uint8_t> getGPTPEnabledPort() const;
    bool setGPTPEnabledPort(uint8_t port);
    std::optional<bool> isGPTPClockSyntonizationEnabled() const;
    bool setGPTPClockSyntonizationEnabled(bool enable);

    std::optional<bool> getLinuxBootEnabled();
    bool setLinuxBootEnabled(bool enable);
    std::optional<bool> getExternalWifiAntennaEnabled();
    bool setExternalWifiAntennaEnabled(bool enable);
    std::optional<LinuxConfigurationPort> getLinuxConfigurationPort();
    bool setLinuxConfigurationPort(LinuxConfigurationPort port);

    bool disabled = false;
    bool readOnly = false;
    Device* device = nullptr;
    ReportFunction report;
    size_t structureSize = 0;
    bool blockLoaded = false;
    std::vector<uint8_t> editableBlock;
    std::vector<uint8_t> deviceBlock;

protected:
    // How long a read waits for the block, and a write for its answer.
    std::chrono::milliseconds readTimeout = GetSettingsReadWait();
    std::chrono::milliseconds writeTimeout{5000};

    // The offset of `record` in the device copy when all `size` bytes of it
    // lie inside the device copy (and, for writing, inside the editable copy).
    std::optional<size_t> offsetInDevice(const void* record, size_t size, bool forWriting) const;
    // The device copy's bytes of a record wholly inside it, or null.
    const uint8_t* deviceAt(const void* record, size_t size) const;
    // The editable copy's bytes of a record that was found in the device copy.
    uint8_t* editableAt(const void* record, size_t size);
    // A record that a mutable getter found in the editable copy, when wholly
    // inside it.
    uint8_t* insideEditable(void* record, size_t size);

private:
    enum class Check : uint8_t { Disabled, Loaded, ReadOnly };
    bool passes(std::initializer_list<Check> checks) const;
    void raise(APIEvent::Type type, APIEvent::Severity severity = APIEvent::Severity::Error) const;

    // The settings write block for `editableBlock`, empty after an event.
    std::optional<std::vector<uint8_t>> makeWriteBlock() const;
    // Sends one write command and waits for its answer; true when accepted.
    bool writeCommand(Command cmd, const std::vector<uint8_t>& arguments);
    // The device has no liveness thread while a block is being written.
    void stopHeartbeat();
    void startHeartbeat();
    // A write the device did not take: read the block again and say so.
    void reportRefusedWrite();

    const uint8_t* gptpField(size_t offset) const;
    uint8_t* mutableGptpField(size_t offset);
    const uint8_t* linuxField(size_t offset) const;
    uint8_t* mutableLinuxField(size_t offset);
    // A LIN record's byte, for the LIN accessors (read or write form).
    const uint8_t* linField(Network net, size_t offset) const;
    uint8_t* mutableLinField(Network net, size_t offset);
};

} // namespace qorzen
