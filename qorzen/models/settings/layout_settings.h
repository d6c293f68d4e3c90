#pragma once

#include "qorzen/device/idevice_settings.h"
#include "qorzen/models/settings/settings_layout.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qorzen {

// A model's settings object whose typed accessors follow its block layout.
// A slot the layout has nothing for keeps the base answer; a record, flag or
// word that does not lie wholly inside the copy it needs is treated as absent
// (null, or the empty-block answer), since a device may send a block shorter
// than the model's structure.
class LayoutSettings : public IDeviceSettings {
public:
    // Throws std::logic_error for a class without a layout.
    LayoutSettings(Device* device, const char* className);

    const SettingsLayout& layout() const { return places; }

    const CANSettings* getCANSettingsFor(Network net) const override;
    const CANFDSettings* getCANFDSettingsFor(Network net) const override;
    const CANSettings* getLSFTCANSettingsFor(Network net) const override;
    const SWCANSettings* getSWCANSettingsFor(Network net) const override;
    const LINSettings* getLINSettingsFor(Network net) const override;
    const EthernetSettings* getEthernetSettingsFor(Network net) const override;
    const AESettings* getAESettingsFor(Network net) const override;
    std::vector<std::vector<Network>> getTerminationGroups() const override;

    bool setPhyEnableFor(Network net, bool enable) override;
    std::optional<bool> getPhyEnableFor(Network net) const override;
    std::vector<EthPhyLinkMode> getSupportedPhyLinkModesFor(Network net) const override;
    bool setPhyLinkModeFor(Network net, EthPhyLinkMode mode) override;
    std::optional<EthPhyLinkMode> getPhyLinkModeFor(Network net) const override;

    std::optional<bool> isT1SPLCAEnabledFor(Network net) const override;
    bool setT1SPLCAFor(Network net, bool enable) override;
    std::optional<uint8_t> getT1SLocalIDFor(Network net) const override;
    bool setT1SLocalIDFor(Network net, uint8_t id) override;
    std::optional<uint8_t> getT1SMaxNodesFor(Network net) const override;
    bool setT1SMaxNodesFor(Network net, uint8_t nodes) override;
    std::optional<uint8_t> getT1STxOppTimerFor(Network net) const override;
    bool setT1STxOppTimerFor(Network net, uint8_t timer) override;
    std::optional<uint8_t> getT1SMaxBurstFor(Network net) const override;
    bool setT1SMaxBurstFor(Network net, uint8_t burst) override;
    std::optional<uint8_t> getT1SBurstTimerFor(Network net) const override;
    bool setT1SBurstTimerFor(Network net, uint8_t timer) override;
    std::optional<uint8_t> getT1SLocalIDAlternateFor(Network net) const override;
    bool setT1SLocalIDAlternateFor(Network net, uint8_t id) override;
    std::optional<bool> isT1STerminationEnabledFor(Network net) const override;
    bool setT1STerminationFor(Network net, bool enable) override;
    std::optional<bool> isT1SBusDecodingBeaconsEnabledFor(Network net) const override;
    bool setT1SBusDecodingBeaconsFor(Network net, bool enable) override;
    std::optional<bool> isT1SBusDecodingAllEnabledFor(Network net) const override;
    bool setT1SBusDecodingAllFor(Network net, bool enable) override;
    std::optional<uint8_t> getT1SMultiIDEnableMaskFor(Network net) const override;
    bool setT1SMultiIDEnableMaskFor(Network net, uint8_t mask) override;
    std::optional<uint8_t> getT1SMultiIDFor(Network net, uint8_t index) const override;
    bool setT1SMultiIDFor(Network net, uint8_t index, uint8_t id) override;

    std::optional<bool> isPerfTestEnabled() const override;
    bool setPerfTestEnable(bool enable) override;

    const GPTPSettings* getGPTPSettings() const override;
    GPTPSettings* getMutableGPTPSettings() override;
    const LinuxSettings* getLinuxSettings() const override;
    std::optional<LinuxSettings*> getMutableLinuxSettings() override;
    const uint64_t* getTerminationEnables() const override;

protected:
    std::span<const uint8_t> deviceCopy() const { return deviceBlock; }
    std::span<uint8_t> editableCopy() { return editableBlock; }
    void raise(APIEvent::Type type, APIEvent::Severity severity = APIEvent::Severity::Error) const;

    // The Ethernet record of a network in the editable block, at the offset
    // its const accessor gives in the device copy; null when either copy
    // lacks it or the object is disabled or read-only.
    uint8_t* editableEthernetRecord(Network net);
    // Writes a link mode into an Ethernet record (flags byte 0, speed byte 1).
    static void WriteEthernetLinkMode(uint8_t* record, EthPhyLinkMode mode);
    // The link mode an Ethernet record holds; empty (after 0x1004) for a
    // speed code without a mode.
    std::optional<EthPhyLinkMode> readEthernetLinkMode(const uint8_t* record) const;

private:
    // 0xFF stands for the PLCA bytes and flag every 10BASE-T1S class answers.
    bool answersT1S(uint8_t slot) const {
        return !places.t1sPorts.empty() && (slot == 0xFF || (places.t1sSlots & slot) != 0);
    }
    // The byte of the PHY enable set that holds bit `bit`, when it fits `size`.
    std::optional<size_t> phyEnableByte(unsigned bit, size_t size, uint8_t& mask) const;
    std::optional<unsigned> phyEnableBit(Network net) const;

    const SettingsLayout& places;
};

} // namespace qorzen
