#pragma once

#include "qorzen/base/network.h"
#include "qorzen/base/packet.h"
#include "qorzen/brx/brx.h"
#include "qorzen/brx/brx_message.h"

#include <cstdint>
#include <memory>
#include <tuple>

namespace qorzen {

// A record as the parser keeps it: a plain value with its message bytes
// inline, so that a log is walked without an allocation or a shared count
// per record. A consecutive record carries its message's key, time and
// record count; a data or block record only its type, time and check.
struct BRXParsedRecord {
    BRX::Type type = BRX::Type::Invalid;
    bool checksumFailed = false;
    bool timestampFlag = false; // a 0x0E first record's bit 63
    uint16_t messageKey = 0;
    uint16_t index = 0;
    uint16_t slot = 0;
    uint8_t runeletNetwork = BRXMessage::NoNetwork; // the script engine's number
    uint32_t recordCount = 0;
    uint64_t timestamp = 0; // bit 63 cleared
    BRXPayload payload;

    // A data, block or whole-message record (0x02-0x09, 0x0B, 0x0C, 0x6A).
    static BRXParsedRecord Single(const uint8_t* bytes);
    // A record of type 0x0D, 0x0E or 0x0F as the first of its message; starts
    // the message checksum.
    static BRXParsedRecord First(const uint8_t* bytes, uint32_t& runningChecksum);
    // The next record of the message `first` begins, read into `into` where
    // it is kept; advances the checksum.
    static void ReadConsecutive(BRXParsedRecord& into, const uint8_t* bytes,
                                uint32_t& runningChecksum, const BRXParsedRecord& first,
                                bool isLastRecord);

    uint64_t getTimestamp() const { return timestamp; }
    Network network() const { return BRXMessage::NetworkFromRunelet(runeletNetwork); }
    bool isLastOfMessage() const { return uint32_t(index) + 1 == recordCount; }
    // Whether the record's message passes; an empty filter passes all.
    bool filter(const std::shared_ptr<BRXMessageReadFilter>& readFilter) const {
        return BRXMessage::Passes(readFilter, messageKey, timestamp);
    }

    // `packet` holds this record's network and payload, its storage kept,
    // with room for the whole message when this is its first record.
    void fillPacket(Packet& packet) const;
    // Appends the payload; a packet without a network takes this record's.
    void appendPacket(Packet& packet) const;

    friend bool operator==(const BRXParsedRecord&, const BRXParsedRecord&) = default;
};
static_assert(sizeof(BRXParsedRecord) <= 64, "a record per cache line");

// Both run once per record of a log: kept where the parser inlines them.
inline void BRXParsedRecord::ReadConsecutive(BRXParsedRecord& into, const uint8_t* bytes,
                                             uint32_t& runningChecksum,
                                             const BRXParsedRecord& first, bool isLastRecord) {
    into.type = BRX::Type(0xAA00 | bytes[1]);
    std::tie(into.index, into.slot) = BRXExtendedMessage::ReadIndexAndSlot(bytes);
    // Bytes 4-27 on the last record (the message checksum follows), else 4-31.
    const size_t length = isLastRecord ? 24 : 28;
    into.payload.assignWithin<28>(bytes + 4, length);
    // The checksum steps of a consecutive record, with their word counts fixed.
    if (into.type == BRX::Type::BRX0F)
        runningChecksum += BRXExtendedMessage::WordSum32(bytes, 8);
    else
        runningChecksum += isLastRecord ? BRXExtendedMessage::WordSum32(bytes + 4, 6)
                                        : BRXExtendedMessage::WordSum32(bytes + 4, 7);
    into.messageKey = first.messageKey;
    into.timestamp = first.timestamp;
    into.recordCount = first.recordCount;
    into.timestampFlag = false;
    if (into.type == BRX::Type::BRX0F) {
        // The last record's stored word makes the message's words sum to
        // zero; the records before it name the network.
        into.runeletNetwork = isLastRecord ? BRXMessage::NoNetwork : bytes[28];
        into.checksumFailed = isLastRecord && runningChecksum != 0;
        return;
    }
    into.runeletNetwork = BRXMessage::NoNetwork;
    if (into.index == 1)
        BRXExtendedMessage::MoveTimestampIn(into.payload, into.type, first.timestamp,
                                            first.timestampFlag);
    if (isLastRecord)
        into.checksumFailed = BRX::ReadU32(bytes + 28) != runningChecksum;
    else
        into.checksumFailed = into.index >= 2 && first.checksumFailed;
}

inline void BRXParsedRecord::appendPacket(Packet& packet) const {
    packet.data.insert(packet.data.end(), payload.begin(), payload.end());
    if (packet.network.getNetID() == Network::NetID::Invalid)
        packet.network = network();
}

} // namespace qorzen
