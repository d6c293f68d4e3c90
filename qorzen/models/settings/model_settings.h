#pragma once

#include "qorzen/device/idevice_settings.h"
#include "qorzen/models/settings/layout_settings.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace qorzen {

// Settings object of a model without a settings structure: disabled and
// read-only, never holds a block.
class NullSettings : public IDeviceSettings {
public:
    explicit NullSettings(Device* device) : IDeviceSettings(nullptr, device) {}
};

// The settings object a model's row names: the class of that name where its
// answers differ from its layout's (below), NullSettings, else a
// LayoutSettings of the layout of that name. Throws std::logic_error for a
// name without a layout.
std::shared_ptr<IDeviceSettings> MakeSettings(const char* className, Device* device);

// Two analog-capable miscellaneous I/O pins (1 and 2).
class VELTesselSettings : public LayoutSettings {
public:
    explicit VELTesselSettings(Device* device) : LayoutSettings(device, "VELTesselSettings") {}

    bool setMiscIOAnalogOutputEnabled(uint8_t pin, bool enable) override;
    bool setMiscIOAnalogOutput(uint8_t pin, MiscIOAnalogVoltage voltage) override;

    static constexpr size_t InitialDDR = 432;   // 16-bit
    static constexpr size_t InitialLatch = 434; // 16-bit
    static constexpr size_t AnalogEnable = 440; // 16-bit

private:
    // The common refusals; the event is raised here.
    bool refusesMiscIO(uint8_t pin);
};

// Ethernet 01 link modes, and the automotive-Ethernet PHY of AE 01 with its
// link mode and master/slave role.
class VELLark3Settings : public LayoutSettings {
public:
    explicit VELLark3Settings(Device* device) : LayoutSettings(device, "VELLark3Settings") {}

    bool setPhyLinkModeFor(Network net, EthPhyLinkMode mode) override;
    std::optional<EthPhyLinkMode> getPhyLinkModeFor(Network net) const override;
    bool setPhyRoleFor(Network net, AELinkMode role) override;
    std::optional<AELinkMode> getPhyRoleFor(Network net) const override;

    static constexpr size_t Ethernet01 = 332;
    static constexpr size_t AE01Ethernet = 368;
    static constexpr size_t AE01 = 384;

private:
    // The AE 01 record in the editable block, at the offset getAESettingsFor
    // gives; null while disabled, read-only, without a device copy, or for a
    // record that does not fit.
    uint8_t* editableAE01();
};

// Switch ports 0 to 17: role, enable and speed arrays.
class VELMarlSettings : public LayoutSettings {
public:
    explicit VELMarlSettings(Device* device) : LayoutSettings(device, "VELMarlSettings") {}

    bool setPhyMode(uint8_t port, AELinkMode mode) override;
    bool setPhyEnable(uint8_t port, bool enable) override;
    bool setPhySpeed(uint8_t port, EthPhyLinkMode mode) override;
    std::optional<AELinkMode> getPhyMode(uint8_t port) override;
    std::optional<bool> getPhyEnable(uint8_t port) override;
    std::optional<EthPhyLinkMode> getPhySpeed(uint8_t port) override;

    static constexpr size_t PortModes = 288;
    static constexpr size_t PortEnables = 306;
    static constexpr size_t PortSpeeds = 324;
    static constexpr uint8_t LastPort = 17;
    static constexpr size_t PortCount = 18; // one byte per port in each array

private:
    bool portInRange(uint8_t port) const;
};

// The block keeps its termination enables in a 16-bit member; the base
// termination code works on 64-bit words, so the object keeps one word per
// copy and moves it to and from the block around each read and write.
class GlimbusSettings : public LayoutSettings {
public:
    explicit GlimbusSettings(Device* device) : LayoutSettings(device, "GlimbusSettings") {}

    bool refresh() override;
    bool apply(bool temporary = false) override;
    const uint64_t* getTerminationEnables() const override;
    uint64_t* getMutableTerminationEnables() override;

    static constexpr size_t TerminationMember = 58;

private:
    uint64_t editableTermination = 0;
    uint64_t deviceTermination = 0;
};

} // namespace qorzen
