#pragma once

#include "qorzen/device/idevice_settings.h"
#include "qorzen/models/settings/layout_settings.h"

#include <cstdint>
#include <optional>

namespace qorzen {

// Settings object of a model without a settings structure: disabled and
// read-only, never holds a block.
class NullSettings : public IDeviceSettings {
public:
    explicit NullSettings(Device* device) : IDeviceSettings(nullptr, device) {}
};

#define QORZEN_LAYOUT_SETTINGS(Name, Base)                                                         \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        explicit Name(Device* device) : Base(device, #Name) {}                                     \
    }

QORZEN_LAYOUT_SETTINGS(ZentraONYXSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(ZentraONYX2Settings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(ZentraONYX3Settings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(ZentraONYX3FlexRaySettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(ZentraONYX3T1SLINSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(ZentraTEAL2Settings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(ZentraSpanSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELTessel2Settings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELDornSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELBrontalSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELBrontal2Settings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELLark2Settings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELPellT1SSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELA2BSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELKite2Settings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELHolmSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELFiskSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELPell2Settings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELPell3Settings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELPellDuoSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELPellmaxSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELNookSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(VELwBMSSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(LanclipSettings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(Tollbus3Settings, LayoutSettings);
QORZEN_LAYOUT_SETTINGS(Tollbus4IndustrialSettings, LayoutSettings);

// Shared base of the Tollbus 4-1 and 4-2 settings; answers nothing itself.
class Tollbus4_1_2Settings : public LayoutSettings {
protected:
    Tollbus4_1_2Settings(Device* device, const char* className)
        : LayoutSettings(device, className) {}
};
// Shared base of the Tollbus 4-4 and 4-2EL settings (CAN, CAN FD and LIN at
// the places both blocks share; each subclass answers from its own layout).
class Tollbus4_4_2ELSettings : public LayoutSettings {
protected:
    Tollbus4_4_2ELSettings(Device* device, const char* className)
        : LayoutSettings(device, className) {}
};
QORZEN_LAYOUT_SETTINGS(Tollbus4_1Settings, Tollbus4_1_2Settings);
QORZEN_LAYOUT_SETTINGS(Tollbus4_2Settings, Tollbus4_1_2Settings);
QORZEN_LAYOUT_SETTINGS(Tollbus4_2ELSettings, Tollbus4_4_2ELSettings);
QORZEN_LAYOUT_SETTINGS(Tollbus4_4Settings, Tollbus4_4_2ELSettings);

#undef QORZEN_LAYOUT_SETTINGS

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
