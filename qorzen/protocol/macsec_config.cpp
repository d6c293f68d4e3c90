/*
 * Collects MACsec settings and serializes them into one fixed-size, little-endian block with a
 * checksum. Callers add security associations first, then the SecYs that refer to them by index,
 * then the receive rules that refer to a SecY. Lists belonging to one direction's SecYs run in
 * parallel and share an index, so they grow and are cleared together. Rejected calls post an event
 * and change nothing. serialize is const and reads this state, writing the same section layout
 * once for receive and once for transmit.
 */
#include "qorzen/protocol/macsec_config.h"

#include "qorzen/event/event_manager.h"
#include "qorzen/protocol/crc32.h"

#include <algorithm>
#include <cstring>

namespace qorzen {

namespace {

using Type = APIEvent::Type;
using Severity = APIEvent::Severity;

void ReportEvent(Type type, Severity severity = Severity::Error) {
    EventManager::GetInstance().add(type, severity);
}

constexpr uint32_t BlockMagic = 0x08000001;
constexpr size_t FlagsOffset = 8;
constexpr size_t RxSection = 12;
constexpr size_t TxSection = 648;
// Leaves out the first eight bytes, which hold the magic and the checksum itself.
constexpr size_t CrcCoverage = MACsecConfig::BlockSize - 8;

// Offsets inside a section.
constexpr size_t RulesAt = 4, RuleSize = 88;
// The tables of a section lie back to back, sized for 2 rules, 2 SecYs and 4 associations: rules
// end at 4 + 2 * 88 = 180, and associations at 316 + 4 * 80 = 636, which puts the transmit section
// at 12 + 636 = 648. Raising a limit means moving the offsets.
constexpr size_t MapsAt = 180, MapSize = 20;
constexpr size_t SecYsAt = 220, SecYSize = 24;
constexpr size_t ScsAt = 268, ScSize = 24;
constexpr size_t SasAt = 316, SaSize = 80;
constexpr size_t SakBytes = 32, ShortKeyBytes = 16;

// Writes little-endian integers and byte arrays into one record of the block.
class Writer {
public:
    // Holds a raw pointer with no bounds check, so the block must not be resized while a Writer is
    // in use.
    Writer(std::vector<uint8_t>& block, size_t base) : p(block.data() + base) {}

    // The type of the value sets how many bytes are written, so changing a field's type changes
    // the layout. The cast to 64 bits keeps the shift defined for an 8-byte value.
    template <typename T> void put(size_t at, T value) {
        for (size_t i = 0; i < sizeof(T); ++i)
            p[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    template <size_t N> void put(size_t at, const std::array<uint8_t, N>& bytes) {
        std::memcpy(p + at, bytes.data(), N);
    }

private:
    uint8_t* p;
};

// Suites 0 and 2 take a 128-bit key; the others fill the whole SAK field.
bool usesShortKey(uint8_t cipherSuite) {
    return cipherSuite == 0 || cipherSuite == 2;
}

void writeRule(std::vector<uint8_t>& block, size_t at, uint8_t index, const MACsecRxRule& r) {
    // Each offset follows from the width of the field before it: field5 takes two bytes at 25, so
    // field6 starts at 27. Byte 0 holds the rule's index and the last byte, 87, is set to 1 in a
    // filled record.
    Writer w(block, at);
    w.put<uint8_t>(0, index);
    w.put(1, r.field1);
    w.put(7, r.field2);
    w.put(13, r.field3);
    w.put(19, r.field4);
    w.put(25, r.field5);
    w.put(27, r.field6);
    w.put(29, r.field7);
    w.put(31, r.field8);
    w.put(32, r.field9);
    w.put(36, r.field10);
    w.put(37, r.field11);
    w.put(39, r.field12);
    w.put(40, r.field13);
    w.put(44, r.field14);
    w.put(45, r.field15);
    w.put(47, r.field16);
    w.put(48, r.field17);
    w.put(52, r.field18);
    w.put(53, r.field19);
    w.put(55, r.field20);
    w.put(56, r.field21);
    w.put(60, r.field22);
    w.put(61, r.field23);
    w.put(63, r.field24);
    w.put(65, r.field25);
    w.put(66, r.field26);
    w.put(67, r.field27);
    w.put(68, r.field28);
    w.put(69, r.field29);
    w.put(71, r.field30);
    w.put(73, r.field31);
    w.put(75, r.field32);
    w.put(77, r.field33);
    w.put(78, r.field34);
    w.put(79, r.field35);
    w.put(80, r.field36);
    w.put(81, r.field37);
    w.put<uint8_t>(87, 1);
}

// Gives a value to each of the 37 fields. The loops group fields by type, because the pointers in
// one braced list must all have the same type.
MACsecRxRule defaultRule() {
    MACsecRxRule r;
    for (auto* a : {&r.field1, &r.field2, &r.field3, &r.field4})
        a->fill(0xFF);
    for (auto* v : {&r.field5, &r.field6, &r.field7, &r.field11, &r.field15, &r.field19, &r.field23,
                    &r.field24, &r.field29, &r.field30, &r.field31, &r.field32})
        *v = 0xFFFF;
    for (auto* v : {&r.field9, &r.field13, &r.field17, &r.field21})
        *v = 0xFFFFFFFF;
    for (auto* v :
         {&r.field8, &r.field10, &r.field12, &r.field14, &r.field16, &r.field18, &r.field20,
          &r.field22, &r.field25, &r.field26, &r.field28, &r.field33, &r.field34})
        *v = 0xFF;
    r.field27 = 0x00;
    r.field35 = 0x01;
    r.field36 = 0x01;
    r.field37 = 0x00;
    return r;
}

// Serves both directions. The receive side passes 0 for an, since there the slot index already
// equals the association number; the transmit side passes the stored number.
void writeSa(std::vector<uint8_t>& block, size_t at, uint8_t index, const MACsecTxSa& sa,
             uint8_t an, uint8_t enable) {
    Writer w(block, at);
    w.put<uint8_t>(0, index);
    w.put(1, sa.sak);
    w.put(33, sa.hashSubkey);
    w.put(49, sa.salt);
    w.put(61, sa.ssci);
    w.put(65, an);
    w.put(66, sa.nextPn);
    w.put(79, enable);
}

// SC bytes 10 to 15 of a receive SecY.
std::array<uint8_t, 6> rxScControl(uint8_t a, uint8_t r, bool rekey) {
    // An even active index goes in the first byte and an odd one in the second. With rekeying on,
    // a = 0 and r = 1 give {0, 1, 1, 1, 1, 1}, while a = 1 and r = 2 give {2, 1, 1, 1, 1, 0}. With
    // it off, an odd a fills both index bytes.
    const bool even = (a % 2) == 0;
    if (!rekey)
        return even ? std::array<uint8_t, 6>{a, r, 1, 0, 0, 0}
                    : std::array<uint8_t, 6>{a, a, 0, 1, 0, 1};
    return even ? std::array<uint8_t, 6>{a, r, 1, 1, 1, 1}
                : std::array<uint8_t, 6>{r, a, 1, 1, 1, 0};
}

// A 128-bit key occupies both halves of the SAK field.
void completeShortKey(std::vector<uint8_t>& block, size_t section, uint8_t sa, uint8_t maxNumSa) {
    // An index at the limit has no record: 4 in the receive section would land at 12 + 316 + 320 =
    // 648, the start of the transmit section.
    if (sa >= maxNumSa)
        return;
    uint8_t* sak = block.data() + section + SasAt + SaSize * sa + 1;
    // Repeating this is harmless, so two SecYs may share an association.
    std::memcpy(sak + ShortKeyBytes, sak, SakBytes - ShortKeyBytes);
}

} // namespace

MACsecConfig::MACsecConfig(DeviceType deviceType) : type(deviceType) {
    // The limits depend on the device. An unsupported type posts an event, but the object is still
    // built with its initial limits.
    switch (static_cast<uint32_t>(type.getDeviceType())) {
    case 5:  // VEL-Pell 2
    case 24: // VEL-Marl
    case 35: // VEL-Pell 3
    case 41: // VEL-Brontal 2
        maxNumSecY = 2;
        maxNumSa = 4;
        maxNumRule = 2;
        break;
    default:
        ReportEvent(Type::MACsecNotSupported);
        break;
    }
}

// rxSa is indexed by association number and can have gaps, so its size is no measure of how many
// associations exist.
size_t MACsecConfig::rxSaInUse() const {
    return static_cast<size_t>(
        std::count_if(rxSa.begin(), rxSa.end(), [](const MACsecRxSa& sa) { return sa.inUse; }));
}

bool MACsecConfig::checkSecYAndSa(size_t secYCount, size_t saCount, uint8_t secY,
                                  uint8_t sa) const {
    if (secY >= secYCount) {
        ReportEvent(Type::InvalidSecYIndex);
        return false;
    }
    if (sa >= saCount) {
        ReportEvent(Type::InvalidSAIndex);
        return false;
    }
    return true;
}

// Needs its receive association added beforehand. Returns the new index, or -1 with nothing
// changed.
int MACsecConfig::addRxSecY(const MACsecRxSecY& secY, uint8_t saIndex) {
    if (rxSecY.size() >= maxNumSecY) {
        ReportEvent(Type::SecYLimitExceeded);
        return -1;
    }
    if (saIndex >= rxSa.size()) {
        ReportEvent(Type::InvalidSAIndex);
        return -1;
    }
    rxSecY.push_back(secY);
    // The pair is the active index and the rekey index. The second starts as the next one up, so
    // saIndex 0 gives {0, 1}, and rekeying starts off.
    rxSaIndices.emplace_back(saIndex, static_cast<uint8_t>(saIndex + 1));
    rxRekey.push_back(false);
    // Points to rule 0 until addRxRule binds another one.
    rxSecYRule.push_back(0);
    return static_cast<int>(rxSecY.size() - 1);
}

// Works as addRxSecY does, but transmit SecYs have no rule to bind.
int MACsecConfig::addTxSecY(const MACsecTxSecY& secY, uint8_t saIndex) {
    if (txSecY.size() >= maxNumSecY) {
        ReportEvent(Type::SecYLimitExceeded);
        return -1;
    }
    if (saIndex >= txSa.size()) {
        ReportEvent(Type::InvalidSAIndex);
        return -1;
    }
    txSecY.push_back(secY);
    txSaIndices.emplace_back(saIndex, static_cast<uint8_t>(saIndex + 1));
    txRekey.push_back(false);
    return static_cast<int>(txSecY.size() - 1);
}

int MACsecConfig::addRxSa(const MACsecRxSa& sa) {
    // MACsec association numbers are two bits wide, so 3 is the highest.
    if (sa.an > 3) {
        ReportEvent(Type::SALimitExceeded);
        return -1;
    }
    // The limit counts the associations in use; storing over one in use adds none.
    const bool replaces = sa.an < rxSa.size() && rxSa[sa.an].inUse;
    if (!replaces && rxSaInUse() >= maxNumSa) {
        ReportEvent(Type::SALimitExceeded);
        return -1;
    }
    // The number doubles as the index: adding number 2 to an empty list makes three entries, with
    // 0 and 1 as gaps, and returns 2.
    if (sa.an >= rxSa.size())
        rxSa.resize(sa.an + 1u);
    rxSa[sa.an] = sa;
    rxSa[sa.an].inUse = true;
    return sa.an;
}

// Unlike addRxSa, this appends, so the returned index is the order of adding and need not equal
// the association number.
int MACsecConfig::addTxSa(const MACsecTxSa& sa) {
    if (txSa.size() >= maxNumSa) {
        ReportEvent(Type::SALimitExceeded);
        return -1;
    }
    txSa.push_back(sa);
    return static_cast<int>(txSa.size() - 1);
}

int MACsecConfig::addRxRule(const MACsecRxRule& rule, uint8_t secYIndex) {
    if (rxRules.size() >= maxNumRule) {
        ReportEvent(Type::RuleLimitExceeded);
        return -1;
    }
    if (rxRules.size() >= maxNumSecY) {
        ReportEvent(Type::SecYLimitExceeded);
        return -1;
    }
    if (secYIndex >= rxSecY.size()) {
        ReportEvent(Type::InvalidSecYIndex);
        return -1;
    }
    // Taken before the push, so it is the new rule's position. A later rule for the same SecY
    // takes over the binding, while the earlier rule stays in the list.
    const auto index = static_cast<uint8_t>(rxRules.size());
    rxSecYRule[secYIndex] = index;
    rxRules.push_back(rule);
    return index;
}

bool MACsecConfig::setRxSaIndex(uint8_t secY, uint8_t sa) {
    if (!checkSecYAndSa(rxSecY.size(), rxSa.size(), secY, sa))
        return false;
    rxSaIndices[secY].first = sa;
    return true;
}

bool MACsecConfig::setTxSaIndex(uint8_t secY, uint8_t sa) {
    if (!checkSecYAndSa(txSecY.size(), txSa.size(), secY, sa))
        return false;
    txSaIndices[secY].first = sa;
    return true;
}

// Sets the rekey index and turns rekeying on in one step; setRxSaRekeyIndex changes the index and
// leaves the switch alone.
bool MACsecConfig::enableRxRekey(uint8_t secY, uint8_t sa) {
    if (!checkSecYAndSa(rxSecY.size(), rxSa.size(), secY, sa))
        return false;
    rxSaIndices[secY].second = sa;
    rxRekey[secY] = true;
    return true;
}

bool MACsecConfig::enableTxRekey(uint8_t secY, uint8_t sa) {
    if (!checkSecYAndSa(txSecY.size(), txSa.size(), secY, sa))
        return false;
    txSaIndices[secY].second = sa;
    txRekey[secY] = true;
    return true;
}

bool MACsecConfig::setRxSaRekeyIndex(uint8_t secY, uint8_t sa) {
    if (!checkSecYAndSa(rxSecY.size(), rxSa.size(), secY, sa))
        return false;
    rxSaIndices[secY].second = sa;
    return true;
}

bool MACsecConfig::setTxSaRekeyIndex(uint8_t secY, uint8_t sa) {
    if (!checkSecYAndSa(txSecY.size(), txSa.size(), secY, sa))
        return false;
    txSaIndices[secY].second = sa;
    return true;
}

// Keeps the rekey index. With no return value, a bad index shows up just as a warning event.
void MACsecConfig::disableRxRekey(uint8_t secY) {
    if (secY >= rxSecY.size()) {
        ReportEvent(Type::InvalidSecYIndex, Severity::Warning);
        return;
    }
    rxRekey[secY] = false;
}

void MACsecConfig::disableTxRekey(uint8_t secY) {
    if (secY >= txSecY.size()) {
        ReportEvent(Type::InvalidSecYIndex, Severity::Warning);
        return;
    }
    txRekey[secY] = false;
}

// Drops the settings but keeps the device type and its limits, so the object can be filled again.
void MACsecConfig::clear() {
    rxEnable = txEnable = storage = false;
    rxRules.clear();
    rxSecY.clear();
    txSecY.clear();
    txSa.clear();
    rxSa.clear();
    txSaIndices.clear();
    rxSaIndices.clear();
    rxRekey.clear();
    txRekey.clear();
    rxSecYRule.clear();
}

std::vector<uint8_t> MACsecConfig::serialize() const {
    // Zero-filled, so records that are not written below stay all zero, their last byte included.
    std::vector<uint8_t> block(BlockSize, 0);

    for (uint8_t i = 0; i < maxNumSecY; ++i) {
        if (i < rxSecY.size()) {
            const MACsecRxSecY& s = rxSecY[i];
            // a is the active association and r the one used for rekeying.
            const auto [a, r] = rxSaIndices[i];
            Writer map(block, RxSection + MapsAt + MapSize * i);
            // SecY i, its map entry and its channel all use the number i, so no separate
            // allocation is needed.
            map.put<uint8_t>(0, i);
            map.put(1, s.sci);
            map.put<uint8_t>(9, i);
            map.put(10, s.mapSetting);
            map.put<uint8_t>(11, i);
            map.put(13, rxSecYRule[i]);
            map.put<uint8_t>(19, 1);

            Writer secY(block, RxSection + SecYsAt + SecYSize * i);
            secY.put<uint8_t>(0, i);
            for (size_t k = 0; k < s.settings.size(); ++k)
                secY.put(1 + k, s.settings[k]);
            secY.put(8, s.wideSetting);
            secY.put<uint8_t>(13, 12);
            secY.put<uint8_t>(23, 1);

            Writer sc(block, RxSection + ScsAt + ScSize * i);
            sc.put<uint8_t>(0, i);
            sc.put<uint8_t>(1, i);
            sc.put(2, s.sci);
            sc.put(10, rxScControl(a, r, rxRekey[i]));
            sc.put<uint8_t>(23, 1);
        }
        if (i < txSecY.size()) {
            const MACsecTxSecY& s = txSecY[i];
            const auto [a, r] = txSaIndices[i];
            const uint8_t e = txRekey[i] ? 1 : 0;
            Writer map(block, TxSection + MapsAt + MapSize * i);
            map.put<uint8_t>(0, i);
            map.put(1, s.sci);
            map.put<uint8_t>(9, i);
            map.put(10, s.mapSettings[0]);
            map.put<uint8_t>(11, i);
            map.put(12, s.mapSettings[1]);
            map.put<uint8_t>(19, 1);

            Writer secY(block, TxSection + SecYsAt + SecYSize * i);
            secY.put<uint8_t>(0, i);
            secY.put(1, s.settings[0]);
            secY.put(4, s.settings[1]);
            secY.put(5, s.settings[2]);
            secY.put(6, s.settings[3]);
            secY.put(12, s.settings[4]);
            secY.put(13, s.settings[5]);
            uint8_t flags = 0;
            // The first flag ends up in the highest used bit: true, false, true packs to 5. One
            // byte has room for eight flags.
            for (bool f : s.flags)
                flags = static_cast<uint8_t>((flags << 1) | (f ? 1 : 0));
            secY.put(14, flags);
            secY.put(15, s.wideSetting);
            secY.put<uint8_t>(23, 1);

            Writer sc(block, TxSection + ScsAt + ScSize * i);
            sc.put<uint8_t>(0, i);
            sc.put<uint8_t>(1, i);
            sc.put(2, s.sci);
            // Here the active index stays in the first byte whether odd or even; rekeying sets the
            // last three bytes.
            sc.put(10, std::array<uint8_t, 6>{a, r, 1, e, e, e});
            sc.put<uint8_t>(23, 1);
        }
    }

    for (uint8_t k = 0; k < maxNumSa; ++k) {
        const size_t rxAt = RxSection + SasAt + SaSize * k;
        if (k < rxSa.size()) {
            // A gap gets just its index byte; the rest of its record stays zero, including the
            // enable byte.
            if (rxSa[k].inUse)
                writeSa(block, rxAt, k, rxSa[k], 0, 1);
            else
                block[rxAt] = k;
        }
        if (k < txSa.size())
            writeSa(block, TxSection + SasAt + SaSize * k, k, txSa[k], txSa[k].an, 1);
    }

    // Has to follow the loop above, because the key is copied within the block from the record
    // just written there. The rekey association is completed only while rekeying is on.
    for (size_t i = 0; i < rxSecY.size(); ++i) {
        if (!usesShortKey(rxSecY[i].cipherSuite()))
            continue;
        completeShortKey(block, RxSection, rxSaIndices[i].first, maxNumSa);
        if (rxRekey[i])
            completeShortKey(block, RxSection, rxSaIndices[i].second, maxNumSa);
    }
    for (size_t i = 0; i < txSecY.size(); ++i) {
        if (!usesShortKey(txSecY[i].cipherSuite()))
            continue;
        completeShortKey(block, TxSection, txSaIndices[i].first, maxNumSa);
        if (txRekey[i])
            completeShortKey(block, TxSection, txSaIndices[i].second, maxNumSa);
    }

    // With no rules added, entry 0 of both sections gets the default one, which matches the rule
    // index 0 that each receive SecY starts with.
    if (rxRules.empty()) {
        const MACsecRxRule rule = defaultRule();
        writeRule(block, RxSection + RulesAt, 0, rule);
        writeRule(block, TxSection + RulesAt, 0, rule);
    } else {
        for (uint8_t i = 0; i < maxNumRule && i < rxRules.size(); ++i)
            writeRule(block, RxSection + RulesAt + RuleSize * i, i, rxRules[i]);
    }

    Writer header(block, 0);
    header.put(0, BlockMagic);
    // Bit 0 means at least one direction is enabled and bit 1 carries storage, so receive plus
    // storage gives 3.
    header.put<uint32_t>(FlagsOffset, ((rxEnable || txEnable) ? 1u : 0u) | (storage ? 2u : 0u));
    header.put<uint32_t>(RxSection, rxEnable ? 1u : 0u);
    header.put<uint32_t>(TxSection, txEnable ? 1u : 0u);
    // Must come after every other write from byte 8 on, or the checksum would not match the block.
    // Writing it into bytes 4 to 7 does not disturb the covered range.
    header.put(4, crc32(0, block.data() + 8, CrcCoverage));
    return block;
}

} // namespace qorzen
