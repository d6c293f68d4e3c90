/*
 * Answers typed questions about a model's settings by looking up, in the SettingsLayout found for
 * a class name, where a record, flag or word sits, and then working on the raw bytes at that
 * place. Getters read the device copy of the block and setters change the editable copy, so a
 * value just set does not show through its getter until the device copy itself is updated. Where
 * the layout has no entries for PHY enables, link modes, 10BASE-T1S or the performance test, the
 * call goes to IDeviceSettings instead. Failures come back as null, false or an empty optional, in
 * some cases with an event sent through raise.
 */
#include "qorzen/models/settings/layout_settings.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qorzen {

namespace {

using L = SettingsLayout;

// Turns a failed lookup into an exception, so the constructor can use the result as a reference
// without a null check.
const SettingsLayout& layoutOf(const char* className) {
    const SettingsLayout* layout = SettingsLayout::Find(className);
    if (!layout)
        throw std::logic_error(std::string("no settings layout for ") + className);
    return *layout;
}

// Byte indices inside a 10BASE-T1S record and its flag bits (byte 5).
constexpr size_t T1SMaxBurst = 0;
constexpr size_t T1SBurstTimer = 1;
constexpr size_t T1SMaxNodes = 2;
constexpr size_t T1SLocalID = 3;
constexpr size_t T1STxOppTimer = 4;
// Index 5 is skipped here because that byte holds the flags below.
constexpr size_t T1SAlternateID = 6;
// These are bit numbers, not masks: FlagAllSymbols is bit 3, which is the value 0x08 in the flag
// byte.
constexpr unsigned FlagPLCA = 0;
constexpr unsigned FlagTermination = 1;
constexpr unsigned FlagBeacons = 2;
constexpr unsigned FlagAllSymbols = 3;
// Valid indices are 0 to 6. The identifiers follow the enable mask, so index 0 is byte 1 and index
// 6 is byte 7 of their group.
constexpr uint8_t MultiIDCount = 7;

// Ethernet record: byte 0 flags, byte 1 speed code.
constexpr uint8_t EthFullDuplex = 0x01;
// When this bit is set, readEthernetLinkMode ignores the speed code and the duplex bit.
constexpr uint8_t EthAutoNegotiate = 0x02;

} // namespace

// The base class is constructed before places, so the structure size needs a lookup of its own; an
// unknown name throws there, before the base exists. The layout is held by reference and must
// outlive this object.
LayoutSettings::LayoutSettings(Device* device, const char* className)
    : IDeviceSettings(device, layoutOf(className).structureSize), places(layoutOf(className)) {}

// Without a report callback the event is dropped, and the caller has just the return value to go
// by.
void LayoutSettings::raise(APIEvent::Type type, APIEvent::Severity severity) const {
    if (report)
        report(type, severity);
}

// The pointer leads into the device copy, so it shows what that copy holds and not pending edits.
// It is null when the layout has no CAN record for the network or the block is too short for it;
// the other record getters below work the same way.
const CANSettings* LayoutSettings::getCANSettingsFor(Network net) const {
    return L::RecordFor<CANSettings>(places.can, deviceCopy(), net.getNetID());
}

const CANFDSettings* LayoutSettings::getCANFDSettingsFor(Network net) const {
    return L::RecordFor<CANFDSettings>(places.canfd, deviceCopy(), net.getNetID());
}

const CANSettings* LayoutSettings::getLSFTCANSettingsFor(Network net) const {
    // Classes whose LSFT records share the CAN table answer through the CAN slot.
    if (places.lsftThroughCan)
        return getCANSettingsFor(net);
    return L::RecordFor<CANSettings>(places.lsftcan, deviceCopy(), net.getNetID());
}

const SWCANSettings* LayoutSettings::getSWCANSettingsFor(Network net) const {
    return L::RecordFor<SWCANSettings>(places.swcan, deviceCopy(), net.getNetID());
}

const LINSettings* LayoutSettings::getLINSettingsFor(Network net) const {
    return L::RecordFor<LINSettings>(places.lin, deviceCopy(), net.getNetID());
}

const EthernetSettings* LayoutSettings::getEthernetSettingsFor(Network net) const {
    return L::RecordFor<EthernetSettings>(places.ethernet, deviceCopy(), net.getNetID());
}

const AESettings* LayoutSettings::getAESettingsFor(Network net) const {
    return L::RecordFor<AESettings>(places.ae, deviceCopy(), net.getNetID());
}

// Builds fresh Network objects from the layout's identifiers on each call, keeping the order of
// the groups and of the networks inside them. No block is read, so the answer does not depend on
// whether settings were loaded.
std::vector<std::vector<Network>> LayoutSettings::getTerminationGroups() const {
    std::vector<std::vector<Network>> groups;
    groups.reserve(places.terminationGroups.size());
    for (const auto& ids : places.terminationGroups) {
        auto& group = groups.emplace_back();
        for (Network::NetID id : ids)
            group.emplace_back(id, true);
    }
    return groups;
}

// ---- PHY enable set ----

std::optional<unsigned> LayoutSettings::phyEnableBit(Network net) const {
    // Both Ethernet types share one numbering of enable bits; a network of another type has no bit
    // and is reported as out of range.
    const auto type = net.getType();
    if (type != Network::Type::Ethernet && type != Network::Type::AutomotiveEthernet) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return std::nullopt;
    }
    const auto number = Network::GetRuneletNetworkFromNetID(net.getNetID());
    if (!number) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return std::nullopt;
    }
    return *number;
}

// Finds the enable word whose bit range covers the bit, then the byte inside it, counting bits
// from the lowest byte up. For a word at offset 100 with firstBit 16 and width 16, bit 29 is bit
// 13 of the word: byte 101, mask 0x20. The mask is written on success alone, so callers must check
// the result before using it.
std::optional<size_t> LayoutSettings::phyEnableByte(unsigned bit, size_t size,
                                                    uint8_t& mask) const {
    for (const auto& word : places.phyEnable) {
        // The upper bound is exclusive: with firstBit 16 and width 16 the word covers bits 16 to
        // 31.
        if (bit < word.firstBit || bit >= word.firstBit + word.width)
            continue;
        // The whole word must lie in the copy, as with every other place.
        if (!L::Fits(size, word.offset, word.width / 8))
            return std::nullopt;
        const unsigned inWord = bit - word.firstBit;
        mask = uint8_t(1u << (inWord % 8));
        return word.offset + inWord / 8;
    }
    return std::nullopt;
}

// Changes one bit of the editable copy and leaves its neighbours alone. An empty block, or a bit
// that no word holds, gives false without an event, while an unsuitable network is reported by
// phyEnableBit.
bool LayoutSettings::setPhyEnableFor(Network net, bool enable) {
    if (places.phyEnable.empty())
        return IDeviceSettings::setPhyEnableFor(net, enable);
    if (editableBlock.empty())
        return false;
    const auto bit = phyEnableBit(net);
    if (!bit)
        return false;
    uint8_t mask = 0;
    const auto at = phyEnableByte(*bit, editableBlock.size(), mask);
    if (!at)
        return false;
    editableBlock[*at] =
        enable ? uint8_t(editableBlock[*at] | mask) : uint8_t(editableBlock[*at] & ~mask);
    return true;
}

std::optional<bool> LayoutSettings::getPhyEnableFor(Network net) const {
    if (places.phyEnable.empty())
        return IDeviceSettings::getPhyEnableFor(net);
    // Checked before the network, so with no block loaded the caller gets a read error even for a
    // network that has no enable bit.
    if (deviceBlock.empty()) {
        raise(APIEvent::Type::SettingsReadError);
        return std::nullopt;
    }
    const auto bit = phyEnableBit(net);
    if (!bit)
        return std::nullopt;
    uint8_t mask = 0;
    const auto at = phyEnableByte(*bit, deviceBlock.size(), mask);
    if (!at) {
        // A word cut off by a short block reads as no block at all.
        raise(APIEvent::Type::SettingsReadError);
        return std::nullopt;
    }
    return (deviceBlock[*at] & mask) != 0;
}

// ---- Link modes ----

std::vector<EthPhyLinkMode> LayoutSettings::getSupportedPhyLinkModesFor(Network net) const {
    // An entry for the network replaces the base answer entirely; the two lists are not merged.
    for (const auto& entry : places.linkModes)
        if (entry.id == net.getNetID())
            return entry.modes;
    return IDeviceSettings::getSupportedPhyLinkModesFor(net);
}

uint8_t* LayoutSettings::editableEthernetRecord(Network net) {
    if (disabled || readOnly)
        return nullptr;
    const auto* record = getEthernetSettingsFor(net);
    if (!record)
        return nullptr;
    // The record points into deviceBlock, so the subtraction gives its offset in the block. Both
    // copies follow the same layout, but their sizes can differ, hence the second bounds check on
    // the editable copy.
    const size_t offset = size_t(record->bytes - deviceBlock.data());
    if (!L::Fits(editableBlock.size(), offset, sizeof(EthernetSettings)))
        return nullptr;
    return editableBlock.data() + offset;
}

// The modes other than AutoNegotiation are numbered from 2 in pairs, half duplex then full duplex,
// one pair for each speed code. Mode 5 gives step 3, so speed code 1 with the full duplex bit set;
// mode 4 gives step 2, the same speed with the bit cleared. A mode below 2 would wrap the
// subtraction, so callers check the mode against the supported list first.
void LayoutSettings::WriteEthernetLinkMode(uint8_t* record, EthPhyLinkMode mode) {
    if (mode == EthPhyLinkMode::AutoNegotiation) {
        // The duplex bit and speed code 2 are stored along with the negotiation flag, but reading
        // the record back depends on the flag alone.
        record[0] |= EthFullDuplex | EthAutoNegotiate;
        record[1] = 2;
        return;
    }
    const unsigned step = unsigned(mode) - 2;
    // The negotiation flag has to go, or the record would still read back as AutoNegotiation
    // whatever speed is stored.
    record[0] &= uint8_t(~EthAutoNegotiate);
    record[1] = uint8_t(step / 2);
    if (step % 2)
        record[0] |= EthFullDuplex;
    else
        record[0] &= uint8_t(~EthFullDuplex);
}

// Reverses WriteEthernetLinkMode. The negotiation flag is tested first because the other two
// fields have no say while it is set.
std::optional<EthPhyLinkMode> LayoutSettings::readEthernetLinkMode(const uint8_t* record) const {
    if (record[0] & EthAutoNegotiate)
        return EthPhyLinkMode::AutoNegotiation;
    const uint8_t speed = record[1];
    if (speed > 2) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return std::nullopt;
    }
    // EthFullDuplex is bit 0, so the masked value is already the 0 or 1 to add: speed code 1 with
    // full duplex gives 2 + 2 + 1 = 5.
    return EthPhyLinkMode(2 + 2 * speed + (record[0] & EthFullDuplex));
}

// The mode is checked against the supported list before any block is touched, so an unsupported
// mode raises an event even when no settings are loaded. Later failures, such as a missing record
// or a read-only object, return false silently.
bool LayoutSettings::setPhyLinkModeFor(Network net, EthPhyLinkMode mode) {
    if (places.linkModes.empty())
        return IDeviceSettings::setPhyLinkModeFor(net, mode);
    const auto modes = getSupportedPhyLinkModesFor(net);
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return false;
    }
    if (editableBlock.empty())
        return false;
    uint8_t* record = editableEthernetRecord(net);
    if (!record)
        return false;
    WriteEthernetLinkMode(record, mode);
    return true;
}

std::optional<EthPhyLinkMode> LayoutSettings::getPhyLinkModeFor(Network net) const {
    if (places.linkModes.empty())
        return IDeviceSettings::getPhyLinkModeFor(net);
    // An empty block and a network without an Ethernet record end in the same event, so callers
    // cannot tell them apart by its type.
    const auto* record = deviceBlock.empty() ? nullptr : getEthernetSettingsFor(net);
    if (!record) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return std::nullopt;
    }
    return readEthernetLinkMode(record->bytes);
}

// ---- 10BASE-T1S ----

#define QORZEN_T1S_BYTE(getter, setter, slot, index)                                               \
    std::optional<uint8_t> LayoutSettings::getter(Network net) const {                             \
        if (!answersT1S(slot))                                                                     \
            return IDeviceSettings::getter(net);                                                   \
        return places.t1sByte(deviceCopy(), net.getNetID(), index, false, report);                 \
    }                                                                                              \
    bool LayoutSettings::setter(Network net, uint8_t value) {                                      \
        if (!answersT1S(slot))                                                                     \
            return IDeviceSettings::setter(net, value);                                            \
        return places.setT1SByte(editableCopy(), net.getNetID(), index, false, value, report);     \
    }

// Same pattern as the byte macro, but the last argument is a bit number within the flag byte, and
// a setter changes that one flag. The report callback is handed on so that the layout's code can
// raise events itself.
#define QORZEN_T1S_FLAG(getter, setter, slot, bit)                                                 \
    std::optional<bool> LayoutSettings::getter(Network net) const {                                \
        if (!answersT1S(slot))                                                                     \
            return IDeviceSettings::getter(net);                                                   \
        return places.t1sFlag(deviceCopy(), net.getNetID(), bit, report);                          \
    }                                                                                              \
    bool LayoutSettings::setter(Network net, bool enable) {                                        \
        if (!answersT1S(slot))                                                                     \
            return IDeviceSettings::setter(net, enable);                                           \
        return places.setT1SFlag(editableCopy(), net.getNetID(), bit, enable, report);             \
    }

// Slot 0xFF: answered by every class with 10BASE-T1S ports.
constexpr uint8_t Common = 0xFF;

// Each line defines a getter and its setter. With Common, having 10BASE-T1S ports is enough for
// the class to answer; with another slot its bit must also be set in t1sSlots, otherwise both go
// to the base class.
QORZEN_T1S_BYTE(getT1SMaxBurstFor, setT1SMaxBurstFor, Common, T1SMaxBurst)
QORZEN_T1S_BYTE(getT1SBurstTimerFor, setT1SBurstTimerFor, Common, T1SBurstTimer)
QORZEN_T1S_BYTE(getT1SMaxNodesFor, setT1SMaxNodesFor, Common, T1SMaxNodes)
QORZEN_T1S_BYTE(getT1SLocalIDFor, setT1SLocalIDFor, Common, T1SLocalID)
QORZEN_T1S_BYTE(getT1STxOppTimerFor, setT1STxOppTimerFor, Common, T1STxOppTimer)
QORZEN_T1S_BYTE(getT1SLocalIDAlternateFor, setT1SLocalIDAlternateFor, L::T1SAlternateID,
                T1SAlternateID)
QORZEN_T1S_FLAG(isT1SPLCAEnabledFor, setT1SPLCAFor, Common, FlagPLCA)
QORZEN_T1S_FLAG(isT1STerminationEnabledFor, setT1STerminationFor, L::T1STermination,
                FlagTermination)
QORZEN_T1S_FLAG(isT1SBusDecodingBeaconsEnabledFor, setT1SBusDecodingBeaconsFor, L::T1SBusDecoding,
                FlagBeacons)
QORZEN_T1S_FLAG(isT1SBusDecodingAllEnabledFor, setT1SBusDecodingAllFor, L::T1SBusDecoding,
                FlagAllSymbols)

#undef QORZEN_T1S_BYTE
#undef QORZEN_T1S_FLAG

std::optional<uint8_t> LayoutSettings::getT1SMultiIDEnableMaskFor(Network net) const {
    if (!answersT1S(L::T1SMultiID))
        return IDeviceSettings::getT1SMultiIDEnableMaskFor(net);
    // The true argument picks the multi-ID bytes instead of the plain record, where index 0 would
    // be the burst count.
    return places.t1sByte(deviceCopy(), net.getNetID(), 0, true, report);
}

bool LayoutSettings::setT1SMultiIDEnableMaskFor(Network net, uint8_t mask) {
    if (!answersT1S(L::T1SMultiID))
        return IDeviceSettings::setT1SMultiIDEnableMaskFor(net, mask);
    return places.setT1SByte(editableCopy(), net.getNetID(), 0, true, mask, report);
}

// Identifiers start one byte after the mask, so index 2 is read from byte 3. An empty block
// returns before the port and index checks and raises nothing here.
std::optional<uint8_t> LayoutSettings::getT1SMultiIDFor(Network net, uint8_t index) const {
    if (!answersT1S(L::T1SMultiID))
        return IDeviceSettings::getT1SMultiIDFor(net, index);
    if (deviceBlock.empty())
        return std::nullopt;
    if (!places.t1sPort(net.getNetID()) || index >= MultiIDCount) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return std::nullopt;
    }
    return places.t1sByte(deviceCopy(), net.getNetID(), 1 + size_t(index), true, report);
}

bool LayoutSettings::setT1SMultiIDFor(Network net, uint8_t index, uint8_t id) {
    if (!answersT1S(L::T1SMultiID))
        return IDeviceSettings::setT1SMultiIDFor(net, index, id);
    if (editableBlock.empty())
        return false;
    // The index limit matters as much as the port: index 7 would address byte 8, past the last
    // identifier.
    if (!places.t1sPort(net.getNetID()) || index >= MultiIDCount) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return false;
    }
    return places.setT1SByte(editableCopy(), net.getNetID(), 1 + size_t(index), true, id, report);
}

// ---- Flags, whole records, termination ----

std::optional<bool> LayoutSettings::isPerfTestEnabled() const {
    if (!places.perfTest)
        return IDeviceSettings::isPerfTestEnabled();
    return places.perfTestEnabled(deviceCopy());
}

bool LayoutSettings::setPerfTestEnable(bool enable) {
    if (!places.perfTest)
        return IDeviceSettings::setPerfTestEnable(enable);
    return places.setPerfTestEnabled(editableCopy(), enable);
}

const GPTPSettings* LayoutSettings::getGPTPSettings() const {
    return L::At<GPTPSettings>(deviceCopy(), places.gptp);
}

// The caller gets a pointer into the editable copy and writes through it directly, so no check
// runs on the values stored.
GPTPSettings* LayoutSettings::getMutableGPTPSettings() {
    return L::At<GPTPSettings>(editableCopy(), places.gptp);
}

const LinuxSettings* LayoutSettings::getLinuxSettings() const {
    return L::At<LinuxSettings>(deviceCopy(), places.linuxSettings);
}

// A missing record becomes an empty optional, so a pointer found inside the optional is not null.
std::optional<LinuxSettings*> LayoutSettings::getMutableLinuxSettings() {
    if (auto* record = L::At<LinuxSettings>(editableCopy(), places.linuxSettings))
        return record;
    return std::nullopt;
}

// The pointer leads into the device copy. GlimbusSettings overrides this because its member is two
// bytes wide, too narrow to be read as a uint64_t.
const uint64_t* LayoutSettings::getTerminationEnables() const {
    const auto at = L::WordAt(deviceBlock.size(), places.terminationWord, sizeof(uint64_t));
    if (!at)
        return nullptr;
    // Unaligned in several blocks: readers go through memcpy.
    return reinterpret_cast<const uint64_t*>(deviceBlock.data() + *at);
}

} // namespace qorzen
