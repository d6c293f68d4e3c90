/*
 * Describes a port's MACsec setup as plain value structs and gathers them in a class that limits
 * and serialises them. A rule is tied to a SecY, and a SecY to an SA and a rekey SA, by index; the
 * structs hold none of these links, which are passed beside them and kept in separate vectors.
 * Callers fill the tables through the add methods, adjust links and rekeying by SecY index, and
 * take the finished block from serialize.
 */
#pragma once

#include "qorzen/base/device_type.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qorzen {

// A receive classification rule. The device defines what each field matches;
// the configuration block fixes only where each one goes, so the fields are
// named by their position.
struct MACsecRxRule {
    std::array<uint8_t, 6> field1{}, field2{}, field3{}, field4{};
    uint16_t field5 = 0, field6 = 0, field7 = 0;
    uint8_t field8 = 0;
    uint32_t field9 = 0;
    uint8_t field10 = 0;
    uint16_t field11 = 0;
    uint8_t field12 = 0;
    uint32_t field13 = 0;
    uint8_t field14 = 0;
    uint16_t field15 = 0;
    uint8_t field16 = 0;
    uint32_t field17 = 0;
    uint8_t field18 = 0;
    uint16_t field19 = 0;
    uint8_t field20 = 0;
    uint32_t field21 = 0;
    uint8_t field22 = 0;
    uint16_t field23 = 0, field24 = 0;
    uint8_t field25 = 0, field26 = 0, field27 = 0, field28 = 0;
    uint16_t field29 = 0, field30 = 0, field31 = 0, field32 = 0;
    uint8_t field33 = 0, field34 = 0, field35 = 0, field36 = 0, field37 = 0;
};

struct MACsecRxSecY {
    // The suite sits at position 3 here but at position 1 in the transmit struct, so a settings
    // array cannot be carried over from one direction to the other.
    static constexpr size_t CipherSuiteSetting = 3;
    std::array<uint8_t, 7> settings{}; // settings[CipherSuiteSetting] is the cipher suite
    uint32_t wideSetting = 0;
    uint8_t mapSetting = 0;
    uint64_t sci = 0;

    uint8_t cipherSuite() const { return settings[CipherSuiteSetting]; }
};

struct MACsecTxSecY {
    static constexpr size_t CipherSuiteSetting = 1;
    std::array<uint8_t, 6> settings{}; // settings[CipherSuiteSetting] is the cipher suite
    std::array<bool, 5> flags{};
    uint16_t wideSetting = 0;
    std::array<uint8_t, 2> mapSettings{};
    uint64_t sci = 0;

    uint8_t cipherSuite() const { return settings[CipherSuiteSetting]; }
};

struct MACsecTxSa {
    std::array<uint8_t, 32> sak{};
    std::array<uint8_t, 16> hashSubkey{};
    std::array<uint8_t, 12> salt{};
    uint32_t ssci = 0;
    uint8_t an = 0;
    uint64_t nextPn = 0;
};

// Inherits the key material so both directions share one set of fields. Assigning it to a
// MACsecTxSa slices off inUse.
struct MACsecRxSa : MACsecTxSa {
    bool inUse = false;
};

// MACsec configuration of one device port, checked against the limits of the
// device type it is made for and serialised into the device's 2048-byte block.
class MACsecConfig {
public:
    static constexpr size_t BlockSize = 2048;

    explicit MACsecConfig(DeviceType type);

    int addRxSecY(const MACsecRxSecY& secY, uint8_t saIndex);
    int addTxSecY(const MACsecTxSecY& secY, uint8_t saIndex);
    int addRxSa(const MACsecRxSa& sa);
    int addTxSa(const MACsecTxSa& sa);
    int addRxRule(const MACsecRxRule& rule, uint8_t secYIndex);

    bool setRxSaIndex(uint8_t secY, uint8_t sa);
    bool setTxSaIndex(uint8_t secY, uint8_t sa);
    bool enableRxRekey(uint8_t secY, uint8_t sa);
    bool enableTxRekey(uint8_t secY, uint8_t sa);
    bool setRxSaRekeyIndex(uint8_t secY, uint8_t sa);
    bool setTxSaRekeyIndex(uint8_t secY, uint8_t sa);
    void disableRxRekey(uint8_t secY);
    void disableTxRekey(uint8_t secY);

    // These accessors use at(), so an index past the entries present throws std::out_of_range. The
    // non-const ones return the stored element itself: a write through it runs no method of this
    // class, and the reference dangles once its vector reallocates.
    MACsecRxRule& getRxRule(uint8_t index) { return rxRules.at(index); }
    const MACsecRxRule& getRxRule(uint8_t index) const { return rxRules.at(index); }
    MACsecRxSecY& getRxSecY(uint8_t index) { return rxSecY.at(index); }
    const MACsecRxSecY& getRxSecY(uint8_t index) const { return rxSecY.at(index); }
    MACsecTxSecY& getTxSecY(uint8_t index) { return txSecY.at(index); }
    const MACsecTxSecY& getTxSecY(uint8_t index) const { return txSecY.at(index); }
    MACsecRxSa& getRxSa(uint8_t index) { return rxSa.at(index); }
    const MACsecRxSa& getRxSa(uint8_t index) const { return rxSa.at(index); }
    MACsecTxSa& getTxSa(uint8_t index) { return txSa.at(index); }
    const MACsecTxSa& getTxSa(uint8_t index) const { return txSa.at(index); }

    void setRxEnable(bool enable) { rxEnable = enable; }
    void setTxEnable(bool enable) { txEnable = enable; }
    // The device's flag has the opposite sense of the argument.
    void setStorage(bool enable) { storage = !enable; }

    void clear();

    // Tells whether the object has any capacity, not whether it holds entries: one non-zero limit
    // is enough, even with empty tables and both directions disabled.
    explicit operator bool() const { return maxNumSecY != 0 || maxNumSa != 0 || maxNumRule != 0; }

    uint16_t getBinIndex() const { return binIndex; }
    DeviceType getType() const { return type; }
    uint8_t getMaxNumRule() const { return maxNumRule; }
    uint8_t getMaxNumSecY() const { return maxNumSecY; }
    uint8_t getMaxNumSa() const { return maxNumSa; }

    std::vector<uint8_t> serialize() const;

private:
    using SaIndices = std::pair<uint8_t, uint8_t>; // SA index, rekey SA index

    size_t rxSaInUse() const;
    // The counts come in as arguments, so the check itself is not bound to one direction's tables.
    bool checkSecYAndSa(size_t secYCount, size_t saCount, uint8_t secY, uint8_t sa) const;

    bool rxEnable = false;
    bool txEnable = false;
    // Holds the device's sense: the initial false is the state that setStorage(true) gives.
    bool storage = false;
    uint8_t maxNumSecY = 0;
    uint8_t maxNumSa = 0;
    uint8_t maxNumRule = 0;
    uint16_t binIndex = 0;
    // Members are initialised in declaration order, so the limits above are set before this one;
    // an initialiser for them must read the constructor's parameter, not this member.
    DeviceType type;
    std::vector<MACsecRxRule> rxRules;
    std::vector<MACsecRxSecY> rxSecY;
    std::vector<MACsecTxSecY> txSecY;
    std::vector<MACsecTxSa> txSa;
    // Indexing by association number can leave gaps, so the vector's size is no count of the SAs
    // present; inUse marks the filled entries.
    std::vector<MACsecRxSa> rxSa; // indexed by association number
    std::vector<SaIndices> txSaIndices;
    std::vector<SaIndices> rxSaIndices;
    std::vector<bool> rxRekey;
    std::vector<bool> txRekey;
    std::vector<uint8_t> rxSecYRule;
};

} // namespace qorzen
