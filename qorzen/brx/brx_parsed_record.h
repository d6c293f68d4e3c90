#pragma once

#include "qorzen/base/network.h"
#include "qorzen/base/packet.h"
#include "qorzen/brx/brx.h"
#include "qorzen/brx/brx_message.h"

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>

namespace qorzen {

// A record's bytes as they stand on the card.
struct BRXRecordBytes {
    uint8_t bytes[BRX::RecordSize];
};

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
    // The same read into `into` where it is kept: a value built apart and
    // copied in would wait on its own narrow stores.
    static void ReadSingle(BRXParsedRecord& into, const uint8_t* bytes);
    // A record of type 0x0D, 0x0E or 0x0F as the first of its message; starts
    // the message checksum.
    static BRXParsedRecord First(const uint8_t* bytes, uint32_t& runningChecksum);
    // What a later record of a spread message adds to its message's
    // checksum; `isLastRecord`: the record that ends the message.
    static uint32_t LaterSum(const uint8_t* bytes, bool isLastRecord);
    // Whether the message's check fails at its last record, `runningChecksum`
    // summed over every record.
    static bool LastFails(const uint8_t* bytes, uint32_t runningChecksum);
    // The later records of the message `first` begins, whose check held, read
    // into `out`: `count` records before the last at `later`, then `last`.
    static void ReadLater(BRXParsedRecord* out, const BRXParsedRecord& first,
                          const BRXRecordBytes* later, size_t count, const uint8_t* last);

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

// The message checks of spread messages whose records are read where they
// stand, in the order the parser takes them: which record ends a message
// whose check fails, the record the parser would stop at.
class BRXMessageChecks {
public:
    // The record at `bytes`, of type 0x0D, 0x0E or 0x0F, read after every
    // record of its type before it; true when it is the last record of a
    // message whose check fails.
    bool endsFailed(const uint8_t* bytes);

private:
    // A message in progress: its checksum so far, its records and the index
    // that continues it; `count` 0 when there is none.
    struct Open {
        uint32_t sum = 0;
        uint32_t count = 0;
        uint32_t next = 0;
    };
    std::array<Open, 128> open0D{};
    std::array<Open, 256> open0E{};
    std::array<Open, 128> open0F{};
};

// These run once per record of a log: kept where the parser inlines them.
inline uint32_t BRXParsedRecord::LaterSum(const uint8_t* bytes, bool isLastRecord) {
    // The checksum steps of a later record, with their word counts fixed.
    if (bytes[1] == 0x0F)
        return BRXExtendedMessage::WordSum32(bytes, 8);
    return isLastRecord ? BRXExtendedMessage::WordSum32(bytes + 4, 6)
                        : BRXExtendedMessage::WordSum32(bytes + 4, 7);
}

inline bool BRXParsedRecord::LastFails(const uint8_t* bytes, uint32_t runningChecksum) {
    // A 0x0F message's last stored word makes its words sum to zero; the
    // others store their sum after the last record's payload.
    if (bytes[1] == 0x0F)
        return runningChecksum != 0;
    return BRX::ReadU32(bytes + 28) != runningChecksum;
}

inline void BRXParsedRecord::ReadLater(BRXParsedRecord* out, const BRXParsedRecord& first,
                                       const BRXRecordBytes* later, size_t count,
                                       const uint8_t* last) {
    const bool is0F = first.type == BRX::Type::BRX0F;
    // Of 0x0D and 0x0E records after record 1 but the last, also the first
    // record's check. Each field is stored where it is kept: a value built
    // apart and copied in would wait on its own narrow stores.
    const bool firstFailed = !is0F && first.checksumFailed;
    const auto take = [&](BRXParsedRecord& into, size_t k, const uint8_t* bytes, bool isLast) {
        into.type = first.type;
        into.checksumFailed = !isLast && k > 0 && firstFailed;
        into.timestampFlag = false;
        into.messageKey = first.messageKey;
        into.index = uint16_t(k + 1);
        into.slot = first.slot;
        // The records before the last name a 0x0F message's network.
        into.runeletNetwork = is0F && !isLast ? bytes[28] : BRXMessage::NoNetwork;
        into.recordCount = first.recordCount;
        into.timestamp = first.timestamp;
        // Bytes 4-31, and the last record's 4-27 (the message checksum follows).
        into.payload.assignWithin<28>(bytes + 4, isLast ? 24 : 28);
    };
    for (size_t k = 0; k < count; ++k)
        take(out[k], k, later[k].bytes, false);
    take(out[count], count, last, true);
    if (!is0F)
        BRXExtendedMessage::MoveTimestampIn(out[0].payload, first.type, first.timestamp,
                                            first.timestampFlag);
}

inline void BRXParsedRecord::appendPacket(Packet& packet) const {
    packet.data.insert(packet.data.end(), payload.begin(), payload.end());
    if (packet.network.getNetID() == Network::NetID::Invalid)
        packet.network = network();
}

} // namespace qorzen
