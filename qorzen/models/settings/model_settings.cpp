/*
 * Holds the settings classes whose blocks need more than the generic layout accessors, and the
 * factory that picks a settings object by class name. The VEL-Tessel, VEL-Lark 3 and VEL-Marl
 * setters check their input and the length of the editable block, then patch bytes at fixed
 * offsets; their getters read the same places in the device copy. Glimbus instead keeps its
 * termination word in members beside the block: refresh loads them, and apply writes the edited
 * one back before the base class applies the block. MakeSettings tries these classes first and
 * falls back to a plain LayoutSettings.
 */
#include "qorzen/models/settings/model_settings.h"

#include <algorithm>
#include <cstring>

namespace qorzen {

namespace {

using L = SettingsLayout;
using T = APIEvent::Type;

// Bits 2-3 of byte 14 of an AE record: 0 10, 1 100, 2 1000 Mbit/s, 3 auto.
constexpr size_t AESpeedByte = 14;
// The field is two bits wide: a byte of 0x08 shifted right by 2 gives 2, which is 1000 Mbit/s.
constexpr unsigned AESpeedShift = 2;
// Byte 14 of an Ethernet record: bit 0 slave, bit 2 role chosen automatically.
constexpr size_t EthExtendedFlags = 14;
constexpr uint8_t EthSlave = 0x01;
constexpr uint8_t EthAutoRole = 0x04;
// Unlike the two flags above, this one is tested in byte 0 of an Ethernet record, where
// WriteEthernetLinkMode sets it.
constexpr uint8_t EthAutoNegotiate = 0x02;

} // namespace

// ---- VEL-Tessel ----

bool VELTesselSettings::refusesMiscIO(uint8_t pin) {
    // Returns true when the call must stop, after raising one event for the first condition that
    // fails. The order decides which event the caller sees: a wrong pin on a read-only object is
    // reported as read-only.
    if (!blockLoaded)
        raise(T::SettingsReadError);
    else if (disabled)
        raise(T::SettingsNotAvailable);
    else if (readOnly)
        raise(T::SettingsReadOnly);
    else if (pin != 1 && pin != 2)
        raise(T::ParameterOutOfRange);
    else if (editableBlock.empty())
        raise(T::SettingNotAvailable);
    else
        return false;
    return true;
}

bool VELTesselSettings::setMiscIOAnalogOutputEnabled(uint8_t pin, bool enable) {
    if (refusesMiscIO(pin))
        return false;
    // Words cut off by a short block count as no block.
    const size_t size = editableBlock.size();
    // Both words are checked before either is written, so a short block cannot leave the change
    // half done. Disabling does not touch the DDR word and so does not need it to fit.
    if (!L::Fits(size, AnalogEnable, 2) || (enable && !L::Fits(size, InitialDDR, 2))) {
        raise(T::SettingNotAvailable);
        return false;
    }
    // Pins count from 1 and bits from 0: pin 2 gives mask 0x0002.
    const uint16_t mask = uint16_t(1u << (pin - 1));
    uint8_t* analog = editableBlock.data() + AnalogEnable;
    uint16_t word = uint16_t(L::ReadLE(analog, 2));
    if (enable) {
        uint8_t* ddr = editableBlock.data() + InitialDDR;
        // Enabling also sets the pin's bit in the DDR word. Disabling leaves that bit as it is, so
        // the two words need not match afterwards.
        L::WriteLE(ddr, 2, L::ReadLE(ddr, 2) | mask);
        word |= mask;
    } else {
        word &= uint16_t(~mask);
    }
    L::WriteLE(analog, 2, word);
    return true;
}

bool VELTesselSettings::setMiscIOAnalogOutput(uint8_t pin, MiscIOAnalogVoltage voltage) {
    if (refusesMiscIO(pin))
        return false;
    // Besides refusing unknown voltages, this limit keeps the value within the four bits it gets
    // in the latch word.
    if (uint8_t(voltage) > 5) {
        raise(T::ParameterOutOfRange);
        return false;
    }
    if (!L::Fits(editableBlock.size(), InitialLatch, 2)) {
        raise(T::SettingNotAvailable);
        return false;
    }
    uint8_t* latch = editableBlock.data() + InitialLatch;
    uint16_t word = uint16_t(L::ReadLE(latch, 2));
    // Pin 1 uses bits 8 to 11 and pin 2 bits 12 to 15. Setting value 3 for pin 2 in a word of
    // 0x0512 clears the top four bits and gives 0x3512; pin 1's value 5 and the low byte stay.
    const unsigned shift = pin == 1 ? 8 : 12;
    word = uint16_t((word & ~(0xFu << shift)) | (unsigned(voltage) << shift));
    L::WriteLE(latch, 2, word);
    return true;
}

// ---- VEL-Lark 3 ----

uint8_t* VELLark3Settings::editableAE01() {
    if (disabled || readOnly)
        return nullptr;
    const AESettings* record = getAESettingsFor(Network(Network::NetID::AE_01));
    if (!record)
        return nullptr;
    // The getter's pointer lies in the device copy; its offset is carried over to the editable
    // copy, which is checked separately because it may be shorter.
    const size_t offset = size_t(record->bytes - deviceBlock.data());
    if (!L::Fits(editableBlock.size(), offset, sizeof(AESettings)))
        return nullptr;
    return editableBlock.data() + offset;
}

// The supported list decides first, so the branches below see modes that the network offers. AE 01
// is stored twice, in its AE record and in an Ethernet record of its own, and both must be written
// together because getPhyLinkModeFor looks at both.
bool VELLark3Settings::setPhyLinkModeFor(Network net, EthPhyLinkMode mode) {
    const auto modes = getSupportedPhyLinkModesFor(net);
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) {
        raise(T::ParameterOutOfRange);
        return false;
    }
    if (editableBlock.empty())
        return false;
    const auto id = net.getNetID();
    if (id == Network::NetID::Ethernet_01) {
        if (!L::Fits(editableBlock.size(), Ethernet01, sizeof(EthernetSettings)))
            return false;
        WriteEthernetLinkMode(editableBlock.data() + Ethernet01, mode);
        return true;
    }
    if (id == Network::NetID::AE_01) {
        uint8_t* ae = editableAE01();
        // Both places are checked before the first write, so the two records cannot end up
        // disagreeing because one was cut off.
        if (!ae || !L::Fits(editableBlock.size(), AE01Ethernet, sizeof(EthernetSettings))) {
            raise(T::ParameterOutOfRange);
            return false;
        }
        // Any supported mode other than AutoNegotiation and Speed100Full is stored as code 2,
        // which reads back as Speed1000Full.
        const uint8_t speed = mode == EthPhyLinkMode::AutoNegotiation ? 3
                              : mode == EthPhyLinkMode::Speed100Full  ? 1
                                                                      : 2;
        // Replaces bits 2 and 3 and keeps the rest: storing code 2 in a byte of 0x07 gives 0x03 |
        // 0x08 = 0x0B.
        ae[AESpeedByte] =
            uint8_t((ae[AESpeedByte] & ~(3u << AESpeedShift)) | (speed << AESpeedShift));
        WriteEthernetLinkMode(editableBlock.data() + AE01Ethernet, mode);
        return true;
    }
    // AE 02 to AE 07 run at their one mode; nothing to store.
    return true;
}

// A case that finds no answer breaks out of the switch and shares the event at the end, whether
// the block was too short, the speed code has no mode or the network is unknown.
std::optional<EthPhyLinkMode> VELLark3Settings::getPhyLinkModeFor(Network net) const {
    if (deviceBlock.empty()) {
        raise(T::ParameterOutOfRange);
        return std::nullopt;
    }
    const auto id = net.getNetID();
    const size_t size = deviceBlock.size();
    switch (id) {
    case Network::NetID::Ethernet_01:
        if (!L::Fits(size, Ethernet01, sizeof(EthernetSettings)))
            break;
        return readEthernetLinkMode(deviceBlock.data() + Ethernet01);
    case Network::NetID::AE_01: {
        if (!L::Fits(size, AE01, sizeof(AESettings)) ||
            !L::Fits(size, AE01Ethernet, sizeof(EthernetSettings)))
            break;
        const unsigned speed = (deviceBlock[AE01 + AESpeedByte] >> AESpeedShift) & 3u;
        // Negotiation counts as on if either record says so. Speed code 0 matches none of the
        // tests here and ends in the event below.
        if (speed == 3 || (deviceBlock[AE01Ethernet] & EthAutoNegotiate))
            return EthPhyLinkMode::AutoNegotiation;
        if (speed == 1)
            return EthPhyLinkMode::Speed100Full;
        if (speed == 2)
            return EthPhyLinkMode::Speed1000Full;
        break;
    }
    case Network::NetID::AE_02:
    case Network::NetID::AE_03:
    case Network::NetID::AE_04:
    case Network::NetID::AE_05:
    case Network::NetID::AE_06:
    case Network::NetID::AE_07:
        return EthPhyLinkMode::Speed10Half;
    default:
        break;
    }
    raise(T::ParameterOutOfRange);
    return std::nullopt;
}

// The role goes into two places: as a number in byte 0 of the AE record, and as flag bits in the
// Ethernet record kept for AE 01. A network other than AE 01 is refused as out of range.
bool VELLark3Settings::setPhyRoleFor(Network net, AELinkMode role) {
    if (uint32_t(role) > 2) {
        raise(T::ParameterOutOfRange);
        return false;
    }
    uint8_t* ae = net.getNetID() == Network::NetID::AE_01 ? editableAE01() : nullptr;
    if (!ae || !L::Fits(editableBlock.size(), AE01Ethernet, sizeof(EthernetSettings))) {
        raise(T::ParameterOutOfRange);
        return false;
    }
    ae[0] = uint8_t(role);
    uint8_t& flags = editableBlock[AE01Ethernet + EthExtendedFlags];
    switch (role) {
    case AELinkMode::AELinkModeAuto:
        // The slave bit keeps its old value here; the automatic bit alone marks the choice.
        flags |= EthAutoRole;
        break;
    case AELinkMode::AELinkModeMaster:
        flags &= uint8_t(~(EthAutoRole | EthSlave));
        break;
    case AELinkMode::AELinkModeSlave:
        // Sets one bit and clears the other in one step: flags of 0x04 become 0x01.
        flags = uint8_t((flags | EthSlave) & ~EthAutoRole);
        break;
    }
    return true;
}

std::optional<AELinkMode> VELLark3Settings::getPhyRoleFor(Network net) const {
    if (deviceBlock.empty() || net.getNetID() != Network::NetID::AE_01 ||
        !L::Fits(deviceBlock.size(), AE01, sizeof(AESettings))) {
        raise(T::ParameterOutOfRange);
        return std::nullopt;
    }
    // The AE record alone answers; the flags in the Ethernet record are not consulted. Stored
    // values other than 1 and 2 read as automatic.
    const uint8_t stored = deviceBlock[AE01];
    if (stored == 1)
        return AELinkMode::AELinkModeMaster;
    if (stored == 2)
        return AELinkMode::AELinkModeSlave;
    return AELinkMode::AELinkModeAuto;
}

// ---- VEL-Marl ----

bool VELMarlSettings::portInRange(uint8_t port) const {
    // LastPort is itself a valid port, so the comparison includes it.
    if (port <= LastPort)
        return true;
    raise(T::ParameterOutOfRange);
    return false;
}

// Port settings are tables with one byte per port. The whole table must fit, even for port 0, and
// a block too short for it gives false without an event. That check comes before the one on the
// mode, so a bad mode goes unreported on a short block.
bool VELMarlSettings::setPhyMode(uint8_t port, AELinkMode mode) {
    if (!portInRange(port))
        return false;
    if (!L::Fits(editableBlock.size(), PortModes, PortCount))
        return false;
    if (uint32_t(mode) > 2) {
        raise(T::ParameterOutOfRange);
        return false;
    }
    editableBlock[PortModes + port] = uint8_t(mode);
    return true;
}

bool VELMarlSettings::setPhyEnable(uint8_t port, bool enable) {
    if (!portInRange(port))
        return false;
    if (!L::Fits(editableBlock.size(), PortEnables, PortCount))
        return false;
    editableBlock[PortEnables + port] = enable ? 1 : 0;
    return true;
}

bool VELMarlSettings::setPhySpeed(uint8_t port, EthPhyLinkMode mode) {
    if (!portInRange(port))
        return false;
    if (!L::Fits(editableBlock.size(), PortSpeeds, PortCount))
        return false;
    uint8_t code;
    switch (mode) {
    case EthPhyLinkMode::Speed100Full:
        code = 0;
        break;
    // Both modes share code 1, so a port set to AutoNegotiation reads back as Speed1000Full from
    // getPhySpeed.
    case EthPhyLinkMode::AutoNegotiation:
    case EthPhyLinkMode::Speed1000Full:
        code = 1;
        break;
    case EthPhyLinkMode::Speed10000:
        code = 2;
        break;
    default:
        raise(T::ParameterOutOfRange);
        return false;
    }
    editableBlock[PortSpeeds + port] = code;
    return true;
}

std::optional<AELinkMode> VELMarlSettings::getPhyMode(uint8_t port) {
    if (!portInRange(port) || !L::Fits(deviceBlock.size(), PortModes, PortCount))
        return std::nullopt;
    const uint8_t code = deviceBlock[PortModes + port];
    // The byte comes from the device and may hold anything, so it is checked before being cast to
    // the enum.
    if (code > 2) {
        raise(T::ParameterOutOfRange);
        return std::nullopt;
    }
    return AELinkMode(code);
}

std::optional<bool> VELMarlSettings::getPhyEnable(uint8_t port) {
    if (!portInRange(port) || !L::Fits(deviceBlock.size(), PortEnables, PortCount))
        return std::nullopt;
    // Any nonzero byte counts as enabled, although setPhyEnable stores just 0 or 1.
    return deviceBlock[PortEnables + port] != 0;
}

std::optional<EthPhyLinkMode> VELMarlSettings::getPhySpeed(uint8_t port) {
    if (!portInRange(port) || !L::Fits(deviceBlock.size(), PortSpeeds, PortCount))
        return std::nullopt;
    switch (deviceBlock[PortSpeeds + port]) {
    case 0:
        return EthPhyLinkMode::Speed100Full;
    case 1:
        return EthPhyLinkMode::Speed1000Full;
    case 2:
        return EthPhyLinkMode::Speed10000;
    default:
        raise(T::ParameterOutOfRange);
        return std::nullopt;
    }
}

// ---- Glimbus ----

bool GlimbusSettings::refresh() {
    if (!LayoutSettings::refresh())
        return false;
    // A block too short for the member reads as no block: the words keep
    // what they held.
    if (!L::Fits(deviceBlock.size(), TerminationMember, 2))
        return false;
    const uint64_t word = L::ReadLE(deviceBlock.data() + TerminationMember, 2);
    // Both words start out equal after a refresh, which discards a termination edit that was not
    // applied.
    editableTermination = word;
    deviceTermination = word;
    return true;
}

// The edited word must be in the block before the base class applies it, or the change would be
// left out. This overwrites the two bytes even if they were edited directly in the block. With an
// edited value of 0x12345, the low 16 bits are stored and 0x2345 becomes the device word after
// success; after a failure the device word stays as it was.
bool GlimbusSettings::apply(bool temporary) {
    if (L::Fits(editableBlock.size(), TerminationMember, 2))
        L::WriteLE(editableBlock.data() + TerminationMember, 2, editableTermination & 0xFFFF);
    const bool applied = LayoutSettings::apply(temporary);
    if (applied && L::Fits(editableBlock.size(), TerminationMember, 2))
        deviceTermination = L::ReadLE(editableBlock.data() + TerminationMember, 2);
    return applied;
}

const uint64_t* GlimbusSettings::getTerminationEnables() const {
    return L::Fits(deviceBlock.size(), TerminationMember, 2) ? &deviceTermination : nullptr;
}

// The caller edits the member and not the block, so a change reaches the block at the next apply.
// The pointer stays valid as long as the object lives.
uint64_t* GlimbusSettings::getMutableTerminationEnables() {
    return L::Fits(editableBlock.size(), TerminationMember, 2) ? &editableTermination : nullptr;
}

// ---- By name ----

namespace {

template <class Settings> std::shared_ptr<IDeviceSettings> make(Device* device) {
    return std::make_shared<Settings>(device);
}

// Pairs a class name with a function that builds it, since a constructor cannot be stored in a
// table directly.
struct OwnClass {
    const char* name;
    std::shared_ptr<IDeviceSettings> (*make)(Device*);
};

const OwnClass ownClasses[] = {
    {"NullSettings", make<NullSettings>},         {"VELTesselSettings", make<VELTesselSettings>},
    {"VELLark3Settings", make<VELLark3Settings>}, {"VELMarlSettings", make<VELMarlSettings>},
    {"GlimbusSettings", make<GlimbusSettings>},
};

} // namespace

// Names are compared exactly, and the table wins over the generic class. A name not in the table
// must have a layout, or the LayoutSettings constructor throws std::logic_error. The name must not
// be null, as strcmp reads it.
std::shared_ptr<IDeviceSettings> MakeSettings(const char* className, Device* device) {
    for (const OwnClass& own : ownClasses)
        if (std::strcmp(own.name, className) == 0)
            return own.make(device);
    return std::make_shared<LayoutSettings>(device, className);
}

} // namespace qorzen
