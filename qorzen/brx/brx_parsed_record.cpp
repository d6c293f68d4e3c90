#include "qorzen/brx/brx_parsed_record.h"

#include <algorithm>
#include <tuple>

namespace qorzen {

namespace {

// Room for a whole message, as the first record's class reserves it.
constexpr int64_t WholeMessageRecordBytes = 28;

// The record check of bytes 0-29: their 16-bit word sum, carries dropped.
uint16_t WordSum15(const uint8_t* bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < 15; i++)
        sum += BRX::ReadU16(bytes + 2 * i);
    return uint16_t(sum);
}

// The message checksum a 0x0E or 0x0F first record starts: its payload's
// first two bytes as 00 00 p0 p1, then `words` whole words after them.
uint32_t StartChecksum(const uint8_t* payload, size_t words) {
    const uint32_t start = (uint32_t(payload[0]) << 16) | (uint32_t(payload[1]) << 24);
    return start + BRXExtendedMessage::WordSum32(payload + 2, words);
}

template <class Record> BRXParsedRecord Timed(const uint8_t* bytes) {
    const Record r(bytes);
    BRXParsedRecord v;
    v.type = r.type;
    v.checksumFailed = r.checksumFailed;
    v.timestamp = r.getTimestamp();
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
    BRXParsedRecord v;
    ReadSingle(v, bytes);
    return v;
}

void BRXParsedRecord::ReadSingle(BRXParsedRecord& into, const uint8_t* bytes) {
    switch (bytes[1]) {
    case 0x02:
        into = Timed<BRX02>(bytes);
        return;
    case 0x03:
        into = Timed<BRX03>(bytes);
        return;
    case 0x04:
        into = Timed<BRX04>(bytes);
        return;
    case 0x05:
        into = Timed<BRX05>(bytes);
        return;
    case 0x06:
        into = Timed<BRX06>(bytes);
        return;
    case 0x07:
        into = Timed<BRX07>(bytes);
        return;
    case 0x08:
        into = Timed<BRX08>(bytes);
        return;
    case 0x09:
        into = Timed<BRX09>(bytes);
        return;
    case 0x0B:
        // The whole message's layout, read without its record object: the
        // most frequent record of a log that is no piece of a message.
        into.type = BRX::Type::BRX0B;
        into.checksumFailed = WordSum15(bytes) != BRX::ReadU16(bytes + 30);
        into.timestampFlag = false;
        into.messageKey = BRX::ReadU16(bytes + 2);
        into.index = 0;
        into.slot = 0;
        into.runeletNetwork = bytes[29];
        into.recordCount = 0;
        into.timestamp = BRX::ReadU64(bytes + 20) & BRX::TimestampMask;
        into.payload.assignWithin<24>(bytes + 4, 24);
        return;
    case 0x0C:
        into = Timed<BRX0C>(bytes);
        return;
    case 0x6A:
        into = Timed<BRX6A>(bytes);
        return;
    }
    into = {};
}

BRXParsedRecord BRXParsedRecord::First(const uint8_t* bytes, uint32_t& runningChecksum) {
    // The first record's layouts, read without their record objects: one
    // starts every spread message of a log.
    BRXParsedRecord v;
    std::tie(v.index, v.slot) = BRXExtendedMessage::ReadIndexAndSlot(bytes);
    v.messageKey = BRX::ReadU16(bytes + 4);
    switch (bytes[1]) {
    case 0x0D:
        v.type = BRX::Type::BRX0D;
        v.recordCount = BRX::ReadU16(bytes + 6);
        v.timestamp = BRX::ReadU64(bytes + 20) & BRX::TimestampMask;
        v.runeletNetwork = bytes[29];
        v.payload.assignWithin<12>(bytes + 8, 12);
        v.checksumFailed = WordSum15(bytes) != BRX::ReadU16(bytes + 30);
        runningChecksum += BRXExtendedMessage::WordSum32(bytes + 8, 3) + uint32_t(v.timestamp) +
                           uint32_t(v.timestamp >> 32);
        return v;
    case 0x0E: {
        v.type = BRX::Type::BRX0E;
        v.recordCount = BRX::ReadU32(bytes + 6);
        const uint64_t raw = BRX::ReadU64(bytes + 20);
        v.timestamp = raw & BRX::TimestampMask;
        v.timestampFlag = raw != v.timestamp;
        v.runeletNetwork = bytes[28];
        v.payload.assignWithin<10>(bytes + 10, 10);
        v.checksumFailed = WordSum15(bytes) != BRX::ReadU16(bytes + 30);
        if (v.index == 0)
            runningChecksum = StartChecksum(bytes + 10, 2);
        else
            runningChecksum += BRXExtendedMessage::WordSum32(bytes + 10, 2);
        return v;
    }
    default:
        v.type = BRX::Type::BRX0F;
        v.recordCount = BRX0FFirst::RecordCountForLength(BRX::ReadU16(bytes + 6));
        v.timestamp = BRX::ReadU64(bytes + 8) & BRX::TimestampMask;
        v.payload.assignWithin<14>(bytes + 18, 14);
        {
            const uint16_t stored = BRX::ReadU16(bytes + 16);
            v.checksumFailed = uint16_t(WordSum15(bytes) - stored) != stored;
        }
        if (v.index == 0)
            runningChecksum = StartChecksum(bytes + 18, 3);
        else
            runningChecksum += BRXExtendedMessage::WordSum32(bytes, 8);
        return v;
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

bool BRXMessageChecks::endsFailed(const uint8_t* bytes) {
    const auto [index, number] = BRXExtendedMessage::ReadIndexAndSlot(bytes);
    Open& open = bytes[1] == 0x0E   ? open0E[number & 0xFF]
                 : bytes[1] == 0x0D ? open0D[number & 0x7F]
                                    : open0F[number & 0x7F];
    // A first record starts a message as the parser starts one, whatever
    // its own check; one of fewer than two records is whole at once.
    if (index == 0) {
        uint32_t sum = 0;
        const uint32_t count = BRXParsedRecord::First(bytes, sum).recordCount;
        open = count > 1 ? Open{sum, count, 1} : Open{};
        return false;
    }
    // A record that continues no message is dropped.
    if (open.count == 0 || index != open.next) {
        open = {};
        return false;
    }
    const bool last = uint32_t(index) + 1 == open.count;
    open.sum += BRXParsedRecord::LaterSum(bytes, last);
    if (!last) {
        ++open.next;
        return false;
    }
    const bool fails = BRXParsedRecord::LastFails(bytes, open.sum);
    open = {};
    return fails;
}

} // namespace qorzen
