#pragma once

#include "qorzen/base/network.h"
#include "qorzen/device/settings_records.h"
#include "qorzen/event/api_event.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace qorzen {

// Where one settings class finds its records inside the model's settings
// block. Every accessor checks that the whole record lies inside the copy it
// is given: a device may send a block shorter than the model's structure, and
// a record that does not fit is treated as absent, as with no block at all.
struct SettingsLayout {
    struct Place {
        Network::NetID id;
        size_t offset;
    };
    // A 10BASE-T1S port with its optional multi-ID record.
    struct T1SPort {
        Network::NetID id;
        size_t record;
        std::optional<size_t> multiId;
    };
    // The 10BASE-T1S slots a class answers beyond the common PLCA bytes.
    enum T1SSlots : uint8_t {
        T1SAlternateID = 1,
        T1STermination = 2,
        T1SBusDecoding = 4, // beacons and all-symbols flags
        T1SMultiID = 8,
    };
    // A run of the 128-bit PHY enable set stored in one little-endian word.
    struct EnableWord {
        unsigned firstBit;
        unsigned width; // 16 or 64
        size_t offset;
    };
    struct LinkModes {
        Network::NetID id;
        std::vector<EthPhyLinkMode> modes;
    };

    const char* className = "";
    size_t structureSize = 0;

    std::vector<Place> can;   // CANSettings records, DW CAN and LSFT CAN alike
    std::vector<Place> canfd; // CANFDSettings records
    std::vector<Place> lsftcan;
    bool lsftThroughCan = false; // LSFT lookups answer through the CAN table
    std::vector<Place> swcan;
    std::vector<Place> lin;
    std::vector<Place> ethernet;
    std::vector<Place> ae;

    std::optional<size_t> perfTest;
    size_t perfTestWidth = 2; // 1 where the flag shares its word with another member
    std::optional<size_t> gptp;
    std::optional<size_t> linuxSettings;
    std::optional<size_t> terminationWord;   // 64-bit word
    std::optional<size_t> terminationWord16; // 16-bit block member behind object words
    std::vector<std::vector<Network::NetID>> terminationGroups;

    std::vector<T1SPort> t1sPorts;
    uint8_t t1sSlots = 0;
    std::vector<EnableWord> phyEnable;
    std::vector<LinkModes> linkModes;

    static constexpr size_t T1SRecordSize = 12;
    static constexpr size_t MultiIDRecordSize = 16;

    // Null for a class without a layout.
    static const SettingsLayout* Find(const char* className);
    static const std::vector<SettingsLayout>& All();

    // The record at `offset` when it lies wholly inside `block`.
    template <class Record>
    static const Record* At(std::span<const uint8_t> block, std::optional<size_t> offset) {
        if (!Fits(block.size(), offset, sizeof(Record)))
            return nullptr;
        return reinterpret_cast<const Record*>(block.data() + *offset);
    }
    template <class Record>
    static Record* At(std::span<uint8_t> block, std::optional<size_t> offset) {
        if (!Fits(block.size(), offset, sizeof(Record)))
            return nullptr;
        return reinterpret_cast<Record*>(block.data() + *offset);
    }
    static bool Fits(size_t blockSize, std::optional<size_t> offset, size_t size) {
        return offset && *offset <= blockSize && size <= blockSize - *offset;
    }
    static std::optional<size_t> Lookup(const std::vector<Place>& places, Network::NetID id) {
        for (const Place& place : places)
            if (place.id == id)
                return place.offset;
        return std::nullopt;
    }
    const T1SPort* t1sPort(Network::NetID id) const {
        for (const T1SPort& port : t1sPorts)
            if (port.id == id)
                return &port;
        return nullptr;
    }

    // Little-endian words read and written bytewise: records need no alignment.
    static uint64_t ReadLE(const uint8_t* p, size_t width) {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i)
            v |= uint64_t(p[i]) << (8 * i);
        return v;
    }
    static void WriteLE(uint8_t* p, size_t width, uint64_t v) {
        for (size_t i = 0; i < width; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }

    // Typed records of one network; null for an unlisted network or a record
    // that does not fit the copy.
    template <class Record, class Block>
    static auto RecordFor(const std::vector<Place>& places, Block block, Network::NetID id) {
        return At<Record>(block, Lookup(places, id));
    }
    const std::vector<Place>& lsftPlaces() const { return lsftThroughCan ? can : lsftcan; }

    // Offset of a whole word of `width` bytes, when it fits the copy.
    static std::optional<size_t> WordAt(size_t blockSize, std::optional<size_t> offset,
                                        size_t width) {
        return Fits(blockSize, offset, width) ? offset : std::nullopt;
    }

    // 10BASE-T1S bytes and flags. `index` is the byte of the port's record;
    // the multi-ID form addresses byte `index` of the multi-ID record. An
    // empty copy answers empty without an event, an unknown port reports
    // out of range; a port record that does not fit the copy counts as empty.
    std::optional<uint8_t> t1sByte(std::span<const uint8_t> block, Network::NetID id, size_t index,
                                   bool multiId, const ReportFunction& report) const {
        if (block.empty())
            return std::nullopt;
        const auto offset = t1sOffset(block.size(), id, index, multiId, report);
        if (!offset)
            return std::nullopt;
        return block[*offset];
    }
    bool setT1SByte(std::span<uint8_t> block, Network::NetID id, size_t index, bool multiId,
                    uint8_t value, const ReportFunction& report) const {
        if (block.empty())
            return false;
        const auto offset = t1sOffset(block.size(), id, index, multiId, report);
        if (!offset)
            return false;
        block[*offset] = value;
        return true;
    }
    // Bit `bit` of byte 5 of the port's record.
    std::optional<bool> t1sFlag(std::span<const uint8_t> block, Network::NetID id, unsigned bit,
                                const ReportFunction& report) const {
        const auto byte = t1sByte(block, id, 5, false, report);
        if (!byte)
            return std::nullopt;
        return ((*byte >> bit) & 1) != 0;
    }
    bool setT1SFlag(std::span<uint8_t> block, Network::NetID id, unsigned bit, bool enable,
                    const ReportFunction& report) const {
        if (block.empty())
            return false;
        const auto offset = t1sOffset(block.size(), id, 5, false, report);
        if (!offset)
            return false;
        const uint8_t mask = uint8_t(1u << bit);
        block[*offset] = enable ? uint8_t(block[*offset] | mask) : uint8_t(block[*offset] & ~mask);
        return true;
    }

    // Performance-test flag: empty when the flag does not fit the copy.
    std::optional<bool> perfTestEnabled(std::span<const uint8_t> block) const {
        if (!Fits(block.size(), perfTest, perfTestWidth))
            return std::nullopt;
        return ReadLE(block.data() + *perfTest, perfTestWidth) != 0;
    }
    // Writes only the flag's own bytes.
    bool setPerfTestEnabled(std::span<uint8_t> block, bool enable) const {
        if (!Fits(block.size(), perfTest, perfTestWidth))
            return false;
        WriteLE(block.data() + *perfTest, perfTestWidth, enable ? 1 : 0);
        return true;
    }

private:
    // The byte's offset; empty (after 0x1004) for a port the class does not
    // have, and empty without an event when the port's whole record does not
    // lie in a block of `blockSize` bytes.
    std::optional<size_t> t1sOffset(size_t blockSize, Network::NetID id, size_t index, bool multiId,
                                    const ReportFunction& report) const {
        const T1SPort* port = t1sPort(id);
        if (!port || (multiId && !port->multiId)) {
            if (report)
                report(APIEvent::Type::ParameterOutOfRange, APIEvent::Severity::Error);
            return std::nullopt;
        }
        const size_t record = multiId ? *port->multiId : port->record;
        if (!Fits(blockSize, record, multiId ? MultiIDRecordSize : T1SRecordSize))
            return std::nullopt;
        return record + index;
    }
};

} // namespace qorzen
