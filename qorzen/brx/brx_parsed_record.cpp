#include "qorzen/brx/brx_parsed_record.h"

#include <algorithm>
#include <type_traits>

namespace qorzen {

namespace {

// Room for a whole message, as the first record's class reserves it.
constexpr int64_t WholeMessageRecordBytes = 28;

template <class Record> BRXParsedRecord Timed(const uint8_t* bytes) {
    const Record r(bytes);
    BRXParsedRecord v;
    v.type = r.type;
    v.checksumFailed = r.checksumFailed;
    v.timestamp = r.getTimestamp();
    return v;
}

// What a message record's object holds, as a value; its network is the one
// the script engine's number in byte `networkAt` names.
template <class Record>
BRXParsedRecord Message(const Record& r, const uint8_t* bytes, int networkAt) {
    BRXParsedRecord v;
    v.type = r.type;
    v.checksumFailed = r.checksumFailed;
    v.messageKey = r.messageKey;
    v.timestamp = r.getTimestamp();
    v.runeletNetwork = networkAt < 0 ? BRXMessage::NoNetwork : bytes[networkAt];
    v.payload = r.payload;
    return v;
}

template <class First>
BRXParsedRecord FirstOf(const uint8_t* bytes, uint32_t& runningChecksum, int networkAt) {
    const First first(bytes, runningChecksum);
    BRXParsedRecord v = Message(first, bytes, networkAt);
    v.index = first.index;
    v.slot = first.slot;
    v.recordCount = first.recordCount;
    if constexpr (std::is_same_v<First, BRX0EFirst>)
        v.timestampFlag = first.timestampFlag;
    return v;
}

// The reserve of a first record's class: the message without its header bytes.
int64_t HeaderBytes(BRX::Type type) {
    switch (type) {
    case BRX::Type::BRX0D:
        return 12;
    case BRX::Type::BRX0E:
        return 14;
    default:
        return 18;
    }
}

} // namespace

BRXParsedRecord BRXParsedRecord::Single(const uint8_t* bytes) {
    switch (bytes[1]) {
    case 0x02:
        return Timed<BRX02>(bytes);
    case 0x03:
        return Timed<BRX03>(bytes);
    case 0x04:
        return Timed<BRX04>(bytes);
    case 0x05:
        return Timed<BRX05>(bytes);
    case 0x06:
        return Timed<BRX06>(bytes);
    case 0x07:
        return Timed<BRX07>(bytes);
    case 0x08:
        return Timed<BRX08>(bytes);
    case 0x09:
        return Timed<BRX09>(bytes);
    case 0x0B: {
        // The whole message's layout, read without its record object: the
        // most frequent record of a log that is no piece of a message.
        BRXParsedRecord v;
        v.type = BRX::Type::BRX0B;
        v.messageKey = BRX::ReadU16(bytes + 2);
        v.payload.assignWithin<24>(bytes + 4, 24);
        v.timestamp = BRX::ReadU64(bytes + 20) & BRX::TimestampMask;
        v.runeletNetwork = bytes[29];
        v.checksumFailed = BRX::WordSum(bytes, 15) != BRX::ReadU16(bytes + 30);
        return v;
    }
    case 0x0C:
        return Timed<BRX0C>(bytes);
    case 0x6A:
        return Timed<BRX6A>(bytes);
    }
    return {};
}

BRXParsedRecord BRXParsedRecord::First(const uint8_t* bytes, uint32_t& runningChecksum) {
    switch (bytes[1]) {
    case 0x0D:
        return FirstOf<BRX0DFirst>(bytes, runningChecksum, 29);
    case 0x0E:
        return FirstOf<BRX0EFirst>(bytes, runningChecksum, 28);
    default:
        return FirstOf<BRX0FFirst>(bytes, runningChecksum, -1);
    }
}

void BRXParsedRecord::fillPacket(Packet& packet) const {
    packet.network = network();
    packet.data.clear();
    const bool spread =
        type == BRX::Type::BRX0D || type == BRX::Type::BRX0E || type == BRX::Type::BRX0F;
    if (spread && index == 0) {
        // A count no index can reach would reserve for nothing.
        const int64_t records = std::min(recordCount, BRXExtendedMessage::MaxRecords);
        const int64_t size = records * WholeMessageRecordBytes - HeaderBytes(type);
        if (size > 0)
            packet.data.reserve(size_t(size));
    } else {
        packet.data.reserve(24);
    }
    packet.data.insert(packet.data.end(), payload.begin(), payload.end());
}

} // namespace qorzen
