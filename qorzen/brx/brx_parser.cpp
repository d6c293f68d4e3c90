#include "qorzen/brx/brx_parser.h"

#include "qorzen/brx/brx_record_allocator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

namespace qorzen {

namespace {

using Slot = BRXParser::ExtendedMessageState::Slot;

// Packets kept for reuse: enough for every message of a 64 KiB read. One
// whose storage grew beyond the bytes kept is let go when its turn comes.
constexpr size_t PooledPackets = 2048;
constexpr size_t PooledPacketBytes = 2048;

template <class Record, class... Args> std::shared_ptr<Record> Make(Args&&... args) {
    return std::allocate_shared<Record>(BRXRecordAllocator<Record>{}, std::forward<Args>(args)...);
}

// Data records and whole messages: 0x02-0x09, 0x0B, 0x0C, 0x6A.
std::shared_ptr<BRX> buildRecord(const uint8_t* bytes) {
    switch (bytes[1]) {
    case 0x02:
        return Make<BRX02>(bytes);
    case 0x03:
        return Make<BRX03>(bytes);
    case 0x04:
        return Make<BRX04>(bytes);
    case 0x05:
        return Make<BRX05>(bytes);
    case 0x06:
        return Make<BRX06>(bytes);
    case 0x07:
        return Make<BRX07>(bytes);
    case 0x08:
        return Make<BRX08>(bytes);
    case 0x09:
        return Make<BRX09>(bytes);
    case 0x0B:
        return Make<BRX0B>(bytes);
    case 0x0C:
        return Make<BRX0C>(bytes);
    case 0x6A:
        return Make<BRX6A>(bytes);
    }
    return nullptr;
}

// Read straight into the vector's element: a value copied in after it was
// built would wait on its own narrow stores.
struct FirstAt {
    const uint8_t* bytes;
    uint32_t* runningChecksum;
    operator BRXParsedRecord() const { return BRXParsedRecord::First(bytes, *runningChecksum); }
};

// A record's bytes copied straight into the slot's storage.
struct BytesAt {
    const uint8_t* bytes;
    operator BRXRecordBytes() const {
        BRXRecordBytes r;
        std::memcpy(r.bytes, bytes, BRX::RecordSize);
        return r;
    }
};

// `n` bytes, at most a payload's capacity, in a few fixed moves: a copy
// of a length not known in advance would start slower than most take.
inline void CopyPayload(uint8_t* into, const uint8_t* from, size_t n) {
    static_assert(BRXPayload::Capacity <= 48);
    if (n >= 16) {
        std::memcpy(into, from, 16);
        if (n > 32)
            std::memcpy(into + 16, from + 16, 16);
        std::memcpy(into + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(into, from, 8);
        std::memcpy(into + n - 8, from + n - 8, 8);
    } else {
        for (size_t i = 0; i < n; ++i)
            into[i] = from[i];
    }
}

// From the spread record at `from`, the last record of its message when
// every record up to it is of its type, and their payloads' bytes; else the
// records' size.
size_t WholeRun(const std::vector<BRXParsedRecord>& records, size_t from, size_t& bytes) {
    const BRX::Type type = records[from].type;
    bytes = 0;
    for (size_t i = from; i < records.size() && records[i].type == type; ++i) {
        bytes += records[i].payload.size();
        if (records[i].isLastOfMessage())
            return i;
    }
    return records.size();
}

// `packet` holds the message of `run`, `bytes` of payload, its storage
// kept: the first record's network, or the first named after it.
void FillWhole(Packet& packet, std::span<const BRXParsedRecord> run, size_t bytes) {
    packet.network = run.front().network();
    packet.data.clear();
    packet.data.resize(bytes);
    uint8_t* into = packet.data.data();
    for (const BRXParsedRecord& record : run) {
        if (packet.network.getNetID() == Network::NetID::Invalid)
            packet.network = record.network();
        const size_t n = record.payload.size();
        CopyPayload(into, record.payload.data(), n);
        into += n;
    }
}

bool isSpreadType(uint8_t type) {
    return type >= 0x0D && type <= 0x0F;
}

std::shared_ptr<BRXExtendedMessage> buildFirst(const uint8_t* bytes, uint32_t& checksum) {
    switch (bytes[1]) {
    case 0x0D:
        return Make<BRX0DFirst>(bytes, checksum);
    case 0x0E:
        return Make<BRX0EFirst>(bytes, checksum);
    default:
        return Make<BRX0FFirst>(bytes, checksum);
    }
}

} // namespace

const BRXParser::Settings BRXParser::Settings::MessageRecordsOnly = {
    .parse02 = false,
    .parse03 = false,
    .parse04 = false,
    .parse05 = false,
    .parse06 = false,
    .parse07 = false,
    .parse08 = false,
    .parse09 = false,
    .parse0B = true,
    .parse0C = false,
    .parse0D = true,
    .parse0E = true,
    .parse0F = true,
    .parse6A = false,
};

void BRXParser::ExtendedMessageState::Slot::clear() {
    receivedCount = 0;
    expectedCount = 0;
    runningChecksum = 0;
    first.reset();
    later.clear();
}

BRXParser::BRXParser(ReportFunction reportFunction) : BRXParser(std::move(reportFunction), {}) {}

BRXParser::BRXParser(ReportFunction reportFunction, Settings parserSettings)
    : settings(parserSettings), report(std::move(reportFunction)) {}

BRXParser::RecordParseStatus BRXParser::getRecordFromBytes(const uint8_t* bytes, size_t length,
                                                           std::shared_ptr<BRX>& record) const {
    record.reset();
    if (length < BRX::RecordSize)
        return RecordParseStatus::InsufficientData;
    if (bytes[0] != BRX::SyncByte)
        return RecordParseStatus::NotARecordStart;
    const uint8_t type = bytes[1];
    if (type == 0x00)
        return RecordParseStatus::Filler;
    if (type == 0x01 || type == 0x0A)
        return RecordParseStatus::Skipped;
    const std::optional<bool> on = settings.switchFor(type);
    if (!on)
        return RecordParseStatus::UnrecognisedType;
    if (!*on)
        return RecordParseStatus::FilteredOut;
    if (type == 0x6A && length < BRX::BlockRecordSize)
        return RecordParseStatus::InsufficientData;
    if (isSpreadType(type)) {
        uint32_t checksum = 0;
        auto first = buildFirst(bytes, checksum);
        const bool consecutive = first->index != 0;
        record = std::move(first);
        return consecutive ? RecordParseStatus::ConsecutiveRecord : RecordParseStatus::Success;
    }
    record = buildRecord(bytes);
    return RecordParseStatus::Success;
}

// Whether the 512 bytes at `bytes` fail a block record's checks: a torn head
// over older records, or a damaged record.
static bool BlockRecordDamaged(const uint8_t* bytes) {
    const uint32_t stored = uint32_t(bytes[508]) | uint32_t(bytes[509]) << 8 |
                            uint32_t(bytes[510]) << 16 | uint32_t(bytes[511]) << 24;
    const uint16_t header = uint16_t(bytes[54] | bytes[55] << 8);
    return BRX6A::BlockSum(bytes) != stored || BRX6A::HeaderSum(bytes) != header;
}

std::span<Slot> BRXParser::spreadSlots(uint8_t type) {
    switch (type) {
    case 0x0D:
        return extendedMessageState.slots0D;
    case 0x0E:
        return extendedMessageState.slots0E;
    default:
        return extendedMessageState.slots0F;
    }
}

// Walked once per record of a spread message: kept where parseBytes inlines it.
inline bool BRXParser::takeSpreadRecord(std::span<Slot> slots, const uint8_t* record) {
    const auto [index, slotNumber] = BRXExtendedMessage::ReadIndexAndSlot(record);
    if (slotNumber >= slots.size())
        return false;
    Slot& slot = slots[slotNumber];
    // Most records continue an open message before its last: their bytes
    // wait as they stand, the message is read out once whole.
    if (slot.first && index != 0 && index == slot.receivedCount &&
        uint32_t(index) + 1 < slot.expectedCount) {
        slot.runningChecksum += BRXParsedRecord::LaterSum(record, false);
        slot.receivedCount++;
        slot.later.emplace_back(BytesAt{record});
        return true;
    }
    return takeSpreadRecordAt(slot, record, index);
}

bool BRXParser::takeSpreadRecordAt(Slot& slot, const uint8_t* record, uint16_t index) {
    // Only a record that starts a message is built as a first record.
    const auto startHere = [&] {
        startMessage(slot, record);
    };

    if (!slot.first && slot.receivedCount == 0) {
        if (index != 0) {
            slot.clear();
            warnSequence();
        } else {
            startHere();
        }
        return true;
    }
    if (slot.receivedCount != 0) {
        if (slot.receivedCount >= slot.expectedCount || !slot.first)
            return false;
    } else if (slot.expectedCount == 0) {
        return false;
    }

    const bool isLastRecord = uint64_t(slot.receivedCount) + 1 == slot.expectedCount;
    if (index == slot.receivedCount) {
        slot.runningChecksum += BRXParsedRecord::LaterSum(record, isLastRecord);
        slot.receivedCount++;
        if (!isLastRecord) {
            slot.later.emplace_back(BytesAt{record});
            return true;
        }
        const bool failed = BRXParsedRecord::LastFails(record, slot.runningChecksum);
        if (!failed) {
            const size_t at = records.size();
            records.resize(at + slot.receivedCount);
            records[at] = *slot.first;
            BRXParsedRecord::ReadLater(records.data() + at + 1, *slot.first, slot.later.data(),
                                       slot.later.size(), record);
        }
        slot.clear();
        return !failed;
    }

    slot.clear();
    warnSequence();
    if (index == 0)
        startHere();
    return true;
}

bool BRXParser::parseBytes(const uint8_t* bytes, size_t length) {
    size_t consumed = 0;
    return parseBytes(bytes, length, consumed);
}

bool BRXParser::parseBytes(const uint8_t* bytes, size_t length, size_t& consumed) {
    size_t offset = 0;
    bool walked = true;
    // A block record that fails its checks covers its own slot only: it may
    // be a torn head over older records, which follow it. What else its bytes
    // hold is passed over.
    size_t damagedUntil = 0;
    // The switches of the records most logs hold, read once a buffer.
    const bool spreadOn[3] = {settings.parse0D, settings.parse0E, settings.parse0F};
    const bool wholeOn = settings.parse0B;
    while (walked && offset + BRX::RecordSize <= length) {
        const uint8_t* record = bytes + offset;
        // Spread messages' records and whole messages, taken wherever they
        // stand.
        if (record[0] == BRX::SyncByte) {
            const uint8_t type = record[1];
            if (isSpreadType(type) && spreadOn[type - 0x0D]) {
                if (!takeSpreadRecord(spreadSlots(type), record)) {
                    walked = false;
                    break;
                }
                offset += BRX::RecordSize;
                continue;
            }
            if (type == 0x0B && wholeOn) {
                BRXParsedRecord::ReadSingle(records.emplace_back(), record);
                offset += BRX::RecordSize;
                continue;
            }
        }
        const bool inDamaged = offset < damagedUntil;
        if (record[0] != BRX::SyncByte) {
            if (inDamaged) {
                offset += BRX::RecordSize;
                continue;
            }
            walked = false;
            break;
        }
        const uint8_t type = record[1];
        if (type == 0x00 || type == 0x01 || type == 0x0A) {
            offset += BRX::RecordSize;
            continue;
        }
        const std::optional<bool> on = settings.switchFor(type);
        if (!on) {
            if (inDamaged) {
                offset += BRX::RecordSize;
                continue;
            }
            walked = false;
        } else if (type == 0x6A) {
            // Cut off by the buffer's end: left for the next buffer.
            if (offset + BRX::BlockRecordSize > length)
                break;
            if (BlockRecordDamaged(record)) {
                damagedUntil = offset + BRX::BlockRecordSize;
                offset += BRX::RecordSize;
                continue;
            }
            if (*on)
                BRXParsedRecord::ReadSingle(records.emplace_back(), record);
            offset += BRX::BlockRecordSize;
        } else {
            // Spread and whole-message records switched off, and data records.
            if (*on)
                BRXParsedRecord::ReadSingle(records.emplace_back(), record);
            offset += BRX::RecordSize;
        }
    }
    consumed = offset;
    return walked;
}

bool BRXParser::handleExtendedRecord(const uint8_t* bytes, const size_t& offset, BRX::Type type) {
    if (type != BRX::Type::BRX0D && type != BRX::Type::BRX0E && type != BRX::Type::BRX0F)
        return false;
    const uint8_t* record = bytes + offset;
    if (record[1] != (uint16_t(type) & 0xFF))
        return false;
    return takeSpreadRecord(spreadSlots(record[1]), record);
}

void BRXParser::startMessage(Slot& slot, const uint8_t* record) {
    uint32_t checksum = 0;
    const BRXParsedRecord& first = slot.first.emplace(FirstAt{record, &checksum});
    if (first.recordCount == 0) {
        slot.first.reset();
        warnSequence();
        return;
    }
    // A message of one record is complete after its own check; like any
    // single record it goes on with its flag.
    if (first.recordCount == 1) {
        records.push_back(first);
        slot.first.reset();
        return;
    }
    slot.expectedCount = first.recordCount;
    slot.receivedCount = 1;
    slot.runningChecksum = checksum;
    slot.later.reserve(std::min(slot.expectedCount, BRXExtendedMessage::MaxRecords));
}

void BRXParser::warnSequence() {
    if (report)
        report(APIEvent::Type::BRXExtendedSequenceParse, APIEvent::Severity::Warning);
}

bool BRXParser::extractMessagePackets(std::vector<std::shared_ptr<Packet>>& packets) {
    auto fail = [this](APIEvent::Type event) {
        if (report)
            report(event, APIEvent::Severity::Error);
        return false;
    };
    if (!(settings == Settings::MessageRecordsOnly))
        return fail(APIEvent::Type::ParameterOutOfRange);
    if (records.empty())
        return true;

    std::shared_ptr<Packet> current;
    BRX::Type currentType = BRX::Type::Invalid;
    for (size_t i = 0; i < records.size(); ++i) {
        const BRXParsedRecord& record = records[i];
        switch (record.type) {
        case BRX::Type::BRX0B:
            if (current)
                return fail(APIEvent::Type::BRXExtendedSequenceParse);
            if (record.filter(messageFilter)) {
                auto& packet = takePacket();
                record.fillPacket(*packet);
                packets.push_back(packet);
            }
            break;
        case BRX::Type::BRX0D:
        case BRX::Type::BRX0E:
        case BRX::Type::BRX0F:
            if (!current) {
                // A message whose records all follow in a row, as the parser
                // leaves them: its bytes in one go.
                size_t bytes = 0;
                if (const size_t last = WholeRun(records, i, bytes); last != records.size()) {
                    auto& packet = takePacket();
                    FillWhole(*packet, std::span(records).subspan(i, last + 1 - i), bytes);
                    if (records[last].filter(messageFilter))
                        packets.push_back(packet);
                    i = last;
                    break;
                }
                current = takePacket();
                record.fillPacket(*current);
                currentType = record.type;
            } else if (record.type != currentType) {
                return fail(APIEvent::Type::BRXUnknownError);
            } else {
                record.appendPacket(*current);
            }
            // Also a first record: a message of one record ends there.
            if (record.isLastOfMessage()) {
                if (record.filter(messageFilter))
                    packets.push_back(std::move(current));
                current.reset();
            }
            break;
        default:
            return fail(APIEvent::Type::BRXUnknownError);
        }
    }
    records.clear();
    return true;
}

// Packets are handed out in turn and come back in about that order; one
// still held when its turn comes again is let go for a new one.
std::shared_ptr<Packet>& BRXParser::takePacket() {
    if (nextPacket == packetPool.size()) {
        const bool oldestBack = !packetPool.empty() && packetPool.front().use_count() == 1;
        if (!oldestBack && packetPool.size() < PooledPackets) {
            ++nextPacket;
            return packetPool.emplace_back(std::make_shared<Packet>());
        }
        nextPacket = 0;
    }
    auto& packet = packetPool[nextPacket++];
    if (packet.use_count() != 1 || packet->data.capacity() > PooledPacketBytes)
        packet = std::make_shared<Packet>();
    // The holders' releases come before the reuse.
    std::atomic_thread_fence(std::memory_order_acquire);
    return packet;
}

void BRXParser::clearParseState() {
    for (std::span<Slot> slots : {std::span<Slot>(extendedMessageState.slots0D),
                                  std::span<Slot>(extendedMessageState.slots0E),
                                  std::span<Slot>(extendedMessageState.slots0F)})
        for (Slot& slot : slots) {
            slot.clear();
            decltype(slot.later)().swap(slot.later);
        }
}

} // namespace qorzen
