// The BRX log area of a device's SD card: where it lies, how big it is, the
// ring read over it, and the searches that tie positions to timestamps and
// find the oldest and the newest record of the current script's log.

#include "qorzen/brx/brx_parser.h"
#include "qorzen/device/device.h"
#include "qorzen/device/device_brx_search.h"
#include "qorzen/disk/fat_log_file.h"
#include "qorzen/message/script_status_message.h"

#include <algorithm>

namespace qorzen {

namespace {

using namespace std::chrono_literals;
using Status = BRXParser::RecordParseStatus;
using Type = APIEvent::Type;

constexpr uint64_t AreaStart = Device::BRXAreaStart;
constexpr uint64_t Block = 512;
constexpr uint64_t Slot = BRX::RecordSize;
constexpr std::chrono::milliseconds ReadWait = 2000ms;
constexpr uint64_t PreviousChunk = 4096;
constexpr int PreviousPasses = 100;
// The farthest back a message's first record is looked for.
constexpr uint64_t FirstOfMessageReach = 0x40000;
constexpr uint64_t WrapWindow = 0x10000;
constexpr uint64_t EndWindow = 0x8000;

uint64_t DownToBlock(uint64_t position) {
    return position / Block * Block;
}

using brx::Usable;

} // namespace

// A position of the ring brought into the area.
static uint64_t Inside(const BRXMetadata& metadata, uint64_t position) {
    const uint64_t length = metadata.diskSize - AreaStart;
    return position < AreaStart ? AreaStart + (length - (AreaStart - position) % length) % length
                                : AreaStart + (position - AreaStart) % length;
}

// Gives a search without metadata one that holds the area's size.
static bool Sized(Device& device, std::optional<BRXMetadata>& metadata) {
    if (metadata)
        return true;
    const auto size = device.getBRXDiskSize();
    if (!size)
        return false;
    metadata.emplace().diskSize = *size;
    return true;
}

// Reads exactly `amount` bytes of the SD card; anything less is a failed read.
static bool ReadWhole(Device& device, uint64_t position, uint8_t* into, uint64_t amount,
                      std::chrono::milliseconds wait) {
    const auto got = device.readLogicalDisk(position, into, amount, wait, Disk::MemoryType::SD);
    return got && *got >= amount;
}

std::optional<uint64_t> Device::getBRXOffsetInLogicalDisk() {
    if (!isOpen()) {
        raise(Type::DeviceCurrentlyClosed);
        return std::nullopt;
    }
    if (!diskReadDriver || !diskWriteDriver)
        return 0;
    std::lock_guard guard(diskLock);
    auto& reader = *diskReadDriver;
    const auto access = reader.getPossibleAccess();
    if (reader.brxOffset != 0 || access == Disk::Access::None || access == Disk::Access::BRXArea)
        return 0;
    const auto wait = limitedWait(ReadWait);
    const auto position = Disk::FindBRXInFAT([&](uint64_t at, uint8_t* into, uint64_t amount) {
        return reader.readLogicalDisk(*com, report, at, into, amount, wait, Disk::MemoryType::SD);
    });
    if (!position)
        return std::nullopt;
    const bool ownAreaWriter = diskWriteDriver->brxOffset != 0 ||
                               diskWriteDriver->getPossibleAccess() == Disk::Access::BRXArea;
    if (access == Disk::Access::WholeDisk && ownAreaWriter) {
        reader.brxOffset = *position;
        return 0;
    }
    return position;
}

std::optional<uint64_t> Device::getBRXDiskSize() {
    auto status = getScriptStatus();
    if (!status)
        return std::nullopt;
    uint64_t lastBlock = status->recordWord24;
    if (!status->isRuneletRunning) {
        // Only a running engine reports the area: run it for one status.
        startScript(Disk::MemoryType::SD);
        status = getScriptStatus();
        stopScript();
        if (!status)
            return std::nullopt;
        lastBlock = status->recordWord24;
    }
    const uint64_t size = (lastBlock + 1) * Block;
    // An end at or before the area's start leaves no area to read.
    if (lastBlock == 0 || size <= AreaStart) {
        raise(Type::FailedToRead);
        return std::nullopt;
    }
    return size;
}

std::optional<uint64_t> Device::brxReadLogicalDisk(uint64_t position, uint8_t* into,
                                                   uint64_t amount,
                                                   std::optional<BRXMetadata> metadata) {
    const auto size = metadata ? std::optional(metadata->diskSize) : getBRXDiskSize();
    if (!size)
        return std::nullopt;
    if (*size <= AreaStart) {
        raise(Type::FailedToRead);
        return std::nullopt;
    }
    const uint64_t length = *size - AreaStart;
    // Brought into the area however far outside it lies: a small area's
    // searches step back by more than its length.
    if (position < AreaStart)
        position = AreaStart + (length - (AreaStart - position) % length) % length;
    else if (position >= *size)
        position = AreaStart + (position - AreaStart) % length;
    amount = std::min(amount, length);
    const auto wait = limitedWait(ReadWait);
    if (position + amount < *size)
        return readLogicalDisk(position, into, amount, wait, Disk::MemoryType::SD);
    const uint64_t tail = *size - position;
    const auto first = readLogicalDisk(position, into, tail, wait, Disk::MemoryType::SD);
    if (!first)
        return std::nullopt;
    if (amount == tail)
        return first;
    const auto second =
        readLogicalDisk(AreaStart, into + tail, amount - tail, wait, Disk::MemoryType::SD);
    if (!second)
        return std::nullopt;
    return *first + *second;
}

namespace brx {

Found PreviousWithTimestamp(Device& device, std::shared_ptr<BRX>& record, uint64_t& offset,
                            const BRXParser& parser, const BRXMetadata& metadata) {
    // A chunk never longer than the area, and at most one lap of it: a
    // small area holds fewer bytes than a pass reads.
    const uint64_t length = metadata.diskSize - AreaStart;
    const uint64_t step = std::min(PreviousChunk, length);
    std::vector<uint8_t> chunk(step);
    uint64_t p = offset;
    for (int pass = 0; pass < PreviousPasses && uint64_t(pass) * step < length; ++pass, p -= step) {
        const auto got = device.brxReadLogicalDisk(p - step, chunk.data(), step, metadata);
        if (!got || *got < step)
            return Found::ReadFailed;
        for (uint64_t at = step; at >= Slot; at -= Slot) {
            const uint64_t slot = at - Slot;
            // A record whose check fails holds no time to go by.
            if (parser.getRecordFromBytes(chunk.data() + slot, step - slot, record) ==
                    Status::Success &&
                Usable(*record)) {
                offset = p - step + slot;
                return Found::Yes;
            }
        }
    }
    record.reset();
    return Found::No;
}

Found FirstOfMessage(Device& device, std::shared_ptr<BRXExtendedMessage>& record, uint64_t& offset,
                     const BRXParser& parser, const BRXMetadata& metadata) {
    if (!record || record->index == 0)
        return Found::No;
    const BRX::Type type = record->type;
    const uint16_t slot = record->slot;
    const uint16_t index = record->index;
    // Interleaved messages put any number of other records between a
    // message's own: walk back slot by slot, a chunk per read, as far as a
    // lap or the most a message can stretch over.
    const uint64_t length = metadata.diskSize - AreaStart;
    const uint64_t step = std::min(PreviousChunk, length);
    const uint64_t reach = std::min(length, FirstOfMessageReach);
    std::vector<uint8_t> chunk(step);
    std::shared_ptr<BRX> found;
    // The records between a message's first record and its later ones were
    // written after it: none of them is older than it. A first record newer
    // than one of them is a newer message's, from across the write point.
    uint64_t between = ~uint64_t{0};
    std::vector<uint8_t> block(BRX::BlockRecordSize);
    // The first record stands at least `index` slots before record `index`.
    uint64_t top = offset - (index - 1) * Slot;
    for (uint64_t walked = index * Slot - Slot; walked < reach; top -= step) {
        const auto got = device.brxReadLogicalDisk(top - step, chunk.data(), step, metadata);
        if (!got || *got < step)
            return Found::ReadFailed;
        for (uint64_t at = step; at >= Slot && walked < reach; at -= Slot, walked += Slot) {
            const uint8_t* bytes = chunk.data() + at - Slot;
            if (bytes[0] != BRX::SyncByte)
                continue;
            if (bytes[1] == 0x6A) {
                // A block record, read whole where the chunk cuts it.
                const uint64_t position = top - step + at - Slot;
                const uint8_t* whole = bytes;
                if (step - (at - Slot) < BRX::BlockRecordSize) {
                    const auto read = device.brxReadLogicalDisk(position, block.data(),
                                                                BRX::BlockRecordSize, metadata);
                    if (!read || *read < BRX::BlockRecordSize)
                        return Found::ReadFailed;
                    whole = block.data();
                }
                if (parser.getRecordFromBytes(whole, BRX::BlockRecordSize, found) ==
                        Status::Success &&
                    Usable(*found))
                    between = std::min(between, found->getTimestamp());
                continue;
            }
            const auto status = parser.getRecordFromBytes(bytes, Slot, found);
            if (bytes[1] != (uint16_t(type) & 0xFF)) {
                if (status == Status::Success && Usable(*found))
                    between = std::min(between, found->getTimestamp());
                continue;
            }
            const auto message = std::static_pointer_cast<BRXExtendedMessage>(found);
            if (!message || message->slot != slot) {
                if (status == Status::Success && Usable(*found))
                    between = std::min(between, found->getTimestamp());
                continue;
            }
            if (status == Status::Success) {
                if (message->getTimestamp() > between)
                    return Found::No;
                record = message;
                offset = top - step + at - Slot;
                return Found::Yes;
            }
            // A record of this slot that the message cannot have written
            // before `index`: an older message's, so the first one is gone.
            if (message->index >= index)
                return Found::No;
        }
    }
    return Found::No;
}

Found NextWithTimestamp(Device& device, std::shared_ptr<BRX>& record, uint64_t& offset,
                        const BRXParser& parser, const BRXMetadata& metadata, uint64_t limit) {
    const uint64_t length = metadata.diskSize - AreaStart;
    const uint64_t step = std::min(PreviousChunk, length);
    limit = std::min(limit, length);
    std::vector<uint8_t> chunk(step);
    uint64_t p = offset;
    for (uint64_t walked = 0; walked < limit;) {
        const auto got = device.brxReadLogicalDisk(p, chunk.data(), step, metadata);
        if (!got || *got < step)
            return Found::ReadFailed;
        uint64_t i = 0;
        while (i + Slot <= step && walked < limit) {
            const auto status = parser.getRecordFromBytes(chunk.data() + i, step - i, record);
            // A block record across the chunk's end: read again from it.
            if (status == Status::InsufficientData && i > 0)
                break;
            if (status == Status::Success && Usable(*record)) {
                offset = Inside(metadata, p + i);
                return Found::Yes;
            }
            const uint64_t taken = status == Status::Success ? RecordLength(*record) : Slot;
            i += taken;
            walked += taken;
        }
        p += i;
    }
    record.reset();
    return Found::No;
}

std::vector<TimedAt> ScanTimed(const BRXParser& parser, const uint8_t* bytes, uint64_t length,
                               uint64_t until) {
    std::vector<TimedAt> out;
    std::shared_ptr<BRX> found;
    for (uint64_t o = 0; o + Slot <= length && o < until;) {
        if (parser.getRecordFromBytes(bytes + o, length - o, found) == Status::Success &&
            Usable(*found)) {
            out.push_back({o, found});
            o += RecordLength(*found);
        } else {
            o += Slot;
        }
    }
    return out;
}

Found NewestBelow(const BlockReader& read, const BRXParser& parser, uint64_t areaStart,
                  uint64_t areaEnd, uint64_t limit, TimedAt& newest) {
    std::vector<uint8_t> bytes(Block);
    const uint64_t length = areaEnd - areaStart;
    // Each block from its start, a record start, so that a block record's
    // bytes are never read as records.
    for (uint64_t back = 0; back <= length; back += Block) {
        const uint64_t block = areaStart + DownToBlock(limit - 1 - areaStart);
        if (!read(block, bytes.data()))
            return Found::ReadFailed;
        const auto timed = ScanTimed(parser, bytes.data(), Block, limit - block);
        if (!timed.empty()) {
            newest = {block + timed.back().at, timed.back().record};
            return Found::Yes;
        }
        limit = block == areaStart ? areaEnd : block;
    }
    return Found::No;
}

HalfChoice ChooseHalf(const HalfTimes (&halves)[2], uint64_t script, bool old) {
    HalfChoice out;
    for (int half = 0; half < 2; ++half) {
        const auto& [a, b] = halves[half];
        // No timed record in the half: nothing to compare.
        if (!a || !b)
            continue;
        if (*b<*a&& * a - *b> out.drop && (*b > script || old)) {
            out.drop = *a - *b;
            out.dropHalf = half;
        }
        if (*a < out.lowestStart && (*a >= script || old)) {
            out.lowestStart = *a;
            out.lowestHalf = half;
        }
    }
    return out;
}

size_t OldestOfWindow(const std::vector<TimedAt>& timed, bool wholeArea) {
    // Times fall inside a lap too, by as much as a frame lasts: the write
    // point is where they drop by more, from the newest to the oldest.
    size_t dropAt = 0;
    uint64_t drop = 0;
    for (size_t k = wholeArea ? 0 : 1; k < timed.size(); ++k) {
        const auto& before = timed[k > 0 ? k - 1 : timed.size() - 1];
        const uint64_t a = before.record->getTimestamp();
        const uint64_t b = timed[k].record->getTimestamp();
        if (a > b && a - b > drop) {
            drop = a - b;
            dropAt = k;
        }
    }
    if (drop > BRXTimeFallBound)
        return dropAt;
    uint64_t oldest = ~uint64_t{0};
    for (const auto& t : timed)
        oldest = std::min(oldest, t.record->getTimestamp());
    // Records of the oldest time may stand on both sides of the wrap point,
    // and across the area's end: the oldest record starts their run, where
    // the record before it (round the ring, when the window is the whole
    // area) is newer.
    std::optional<size_t> best;
    for (size_t k = 0; k < timed.size(); ++k) {
        if (timed[k].record->getTimestamp() != oldest)
            continue;
        if (!best)
            best = k;
        const TimedAt* before = k > 0 ? &timed[k - 1] : wholeArea ? &timed.back() : nullptr;
        if (before && before->record->getTimestamp() > oldest)
            return k;
    }
    return *best;
}

} // namespace brx

using brx::Found;

// The event of a search that found nothing, when that ends its caller.
static Type MissEvent(Found outcome) {
    return outcome == Found::ReadFailed ? Type::FailedToRead : Type::BRXMaxReadAttempts;
}

bool Device::findPreviousRecordWithTimestamp(std::shared_ptr<BRX>& record, uint64_t& offset,
                                             BRXParser& parser,
                                             std::optional<BRXMetadata> metadata) {
    // The size is asked once, not on every pass: each ask may run the script.
    if (!Sized(*this, metadata))
        return false;
    const auto found = brx::PreviousWithTimestamp(*this, record, offset, parser, *metadata);
    if (found != Found::Yes)
        raise(MissEvent(found));
    return found == Found::Yes;
}

bool Device::findFirstExtendedBRXFromConsecutive(std::shared_ptr<BRXExtendedMessage>& record,
                                                 uint64_t& offset, BRXParser& parser,
                                                 std::optional<BRXMetadata> metadata) {
    if (!record)
        return false;
    if (!Sized(*this, metadata))
        return false;
    const auto found = brx::FirstOfMessage(*this, record, offset, parser, *metadata);
    if (found != Found::Yes)
        raise(MissEvent(found));
    return found == Found::Yes;
}

std::optional<uint64_t> Device::getBRXTimestampOrBefore(BRXParser& parser,
                                                        std::vector<uint8_t>& buffer,
                                                        uint64_t position, uint64_t minimum,
                                                        std::optional<BRXMetadata> metadata) {
    if (!Sized(*this, metadata))
        return std::nullopt;
    buffer.resize(std::max<size_t>(buffer.size(), Block));
    const auto wait = limitedWait(ReadWait);
    std::shared_ptr<BRX> record;
    // Stepping down stops at 0 too: a position cannot go below it.
    while (position >= minimum) {
        if (!ReadWhole(*this, position, buffer.data(), Block, wait)) {
            raise(Type::FailedToRead);
            return std::nullopt;
        }
        const auto status = parser.getRecordFromBytes(buffer.data(), Block, record);
        if (status == Status::ConsecutiveRecord) {
            auto message = std::static_pointer_cast<BRXExtendedMessage>(record);
            uint64_t q = position;
            auto found = brx::FirstOfMessage(*this, message, q, parser, *metadata);
            if (found == Found::Yes)
                return message->getTimestamp();
            if (found == Found::No)
                found = brx::PreviousWithTimestamp(*this, record, position, parser, *metadata);
            if (found == Found::Yes)
                return record->getTimestamp();
            raise(MissEvent(found));
            return std::nullopt;
        }
        if (status == Status::Success && Usable(*record))
            return record->getTimestamp();
        if (position < Slot)
            break;
        position -= Slot;
    }
    raise(Type::BRXNoValidTimestamp);
    return std::nullopt;
}

std::optional<uint64_t> Device::getBRXTimestampOrAfter(BRXParser& parser,
                                                       std::vector<uint8_t>& buffer,
                                                       uint64_t position, uint64_t maximum,
                                                       std::optional<BRXMetadata> metadata) {
    if (!Sized(*this, metadata))
        return std::nullopt;
    buffer.resize(std::max<size_t>(buffer.size(), Block));
    const auto wait = limitedWait(ReadWait);
    std::shared_ptr<BRX> record;
    for (; position <= maximum; position += Slot) {
        if (!ReadWhole(*this, position, buffer.data(), Block, wait)) {
            raise(Type::FailedToRead);
            return std::nullopt;
        }
        const auto status = parser.getRecordFromBytes(buffer.data(), Block, record);
        if (status == Status::ConsecutiveRecord) {
            auto message = std::static_pointer_cast<BRXExtendedMessage>(record);
            uint64_t q = position;
            const auto found = brx::FirstOfMessage(*this, message, q, parser, *metadata);
            if (found == Found::Yes)
                return message->getTimestamp();
            if (found == Found::ReadFailed) {
                raise(Type::FailedToRead);
                return std::nullopt;
            }
        } else if (status == Status::Success && Usable(*record)) {
            return record->getTimestamp();
        }
    }
    raise(Type::BRXNoValidTimestamp);
    return std::nullopt;
}

namespace {

// The timed records of one block, walked from its start record by record.
struct TimedInBlock {
    Status atStart = Status::NotARecordStart;
    std::shared_ptr<BRX> atStartRecord;
    std::shared_ptr<BRX> first;
    uint64_t firstAt = 0;
    std::shared_ptr<BRX> last;
    uint64_t lastAt = 0;
};

TimedInBlock TimedRecords(const BRXParser& parser, const uint8_t* block) {
    TimedInBlock out;
    out.atStart = parser.getRecordFromBytes(block, Block, out.atStartRecord);
    const auto timed = brx::ScanTimed(parser, block, Block, Block);
    if (!timed.empty()) {
        out.first = timed.front().record;
        out.firstAt = timed.front().at;
        out.last = timed.back().record;
        out.lastAt = timed.back().at;
    }
    return out;
}

// Whether the block's records, walked from its start, are followed by bytes
// never written: a slot that starts no record, zero from there to the
// block's end. What an older block record leaves behind a write point inside
// it is no record start either, but holds its data and check.
bool UnwrittenTail(const BRXParser& parser, const uint8_t* block) {
    std::shared_ptr<BRX> found;
    for (uint64_t o = 0; o + Slot <= Block;) {
        const auto status = parser.getRecordFromBytes(block + o, Block - o, found);
        if (status == Status::NotARecordStart)
            return std::all_of(block + o, block + Block, [](uint8_t b) { return b == 0; });
        // A block record, damaged too, covers the rest of the block.
        if (status == Status::Success && found->type == BRX::Type::BRX6A)
            return false;
        o += Slot;
    }
    return false;
}

} // namespace

std::optional<bool> Device::isBRXOverlapped(std::optional<BRXMetadata> metadata) {
    if (!metadata) {
        const auto size = getBRXDiskSize();
        if (!size)
            return std::nullopt;
        const auto script = getRuneletScriptTimestamp();
        if (!script)
            return std::nullopt;
        metadata.emplace();
        metadata->diskSize = *size;
        metadata->scriptTimestamp = *script;
    }
    BRXParser parser(report);
    const auto wait = limitedWait(ReadWait);
    std::vector<uint8_t> bytes(Block);
    if (!ReadWhole(*this, AreaStart, bytes.data(), Block, wait)) {
        raise(Type::FailedToRead);
        return std::nullopt;
    }
    const auto start = TimedRecords(parser, bytes.data());
    if (start.atStart == Status::NotARecordStart) {
        raise(Type::BRXRecordBufferCorrupted);
        return std::nullopt;
    }
    // A message spread across the area's start: the ring has wrapped.
    if (start.atStart == Status::ConsecutiveRecord)
        return true;

    uint64_t lastBlock = DownToBlock(metadata->diskSize - Block);
    if (!ReadWhole(*this, lastBlock, bytes.data(), Block, wait)) {
        raise(Type::FailedToRead);
        return std::nullopt;
    }
    const auto end = TimedRecords(parser, bytes.data());
    // The end of the area still unwritten, at the block's start or after its
    // records: whatever the times say (a clock set back puts older times
    // after newer ones), the ring has not come round.
    if (end.atStart == Status::NotARecordStart || UnwrittenTail(parser, bytes.data()))
        return false;
    // One timed record, the area's first and last at once: nothing wrapped.
    if (start.first && end.last && AreaStart + start.firstAt == lastBlock + end.lastAt)
        return false;
    // The record nearest the area's end decides: when the newest write ends
    // inside the last block, the records after it are the older ones.
    std::shared_ptr<BRX> newest = end.last;
    if (!newest && end.atStart == Status::ConsecutiveRecord) {
        auto message = std::static_pointer_cast<BRXExtendedMessage>(end.atStartRecord);
        const auto found = brx::FirstOfMessage(*this, message, lastBlock, parser, *metadata);
        if (found == Found::ReadFailed) {
            raise(Type::FailedToRead);
            return std::nullopt;
        }
        if (found == Found::Yes)
            newest = message;
    }
    // A last block of filler, or of records without a time of their own:
    // the nearest timed record before it.
    if (!newest) {
        uint64_t q = lastBlock + Block;
        const auto found = brx::PreviousWithTimestamp(*this, newest, q, parser, *metadata);
        if (found == Found::ReadFailed) {
            raise(Type::FailedToRead);
            return std::nullopt;
        }
    }
    // A first block of filler: the first timed record after it.
    std::shared_ptr<BRX> oldest = start.first;
    if (!oldest) {
        uint64_t q = AreaStart;
        const auto found =
            brx::NextWithTimestamp(*this, oldest, q, parser, *metadata, metadata->diskSize);
        if (found == Found::ReadFailed) {
            raise(Type::FailedToRead);
            return std::nullopt;
        }
    }
    if (!oldest || !newest || !Usable(*newest)) {
        raise(Type::BRXBufferFormat);
        return std::nullopt;
    }
    const uint64_t t = newest->getTimestamp();
    return oldest->getTimestamp() >= t && metadata->scriptTimestamp < t;
}

// The metadata a search without one makes for itself.
static std::optional<BRXMetadata> Described(Device& device, std::optional<BRXMetadata> metadata) {
    if (metadata)
        return metadata;
    const auto script = device.getRuneletScriptTimestamp();
    if (!script)
        return std::nullopt;
    const auto size = device.getBRXDiskSize();
    if (!size)
        return std::nullopt;
    BRXMetadata made;
    made.scriptTimestamp = *script;
    made.diskSize = *size;
    const auto overlapped = device.isBRXOverlapped(made);
    if (!overlapped)
        return std::nullopt;
    made.isOverlapped = *overlapped;
    return made;
}

bool Device::findFirstBRXRecord(uint64_t& offset, std::shared_ptr<BRX>& record,
                                const BRXExtractionSettings& settings,
                                std::optional<BRXMetadata> metadata) {
    metadata = Described(*this, std::move(metadata));
    if (!metadata)
        return false;
    BRXParser parser(report);
    const auto wait = limitedWait(ReadWait);
    std::vector<uint8_t> bytes(Block);
    if (!metadata->isOverlapped) {
        if (!ReadWhole(*this, AreaStart, bytes.data(), Block, wait)) {
            raise(Type::FailedToRead);
            return false;
        }
        // The log's first timed record: filler, whole blocks of it too, may
        // come before it.
        const auto start = TimedRecords(parser, bytes.data());
        if (start.atStart == Status::NotARecordStart) {
            raise(Type::BRXUnknownError);
            return false;
        }
        if (start.first) {
            offset = AreaStart + start.firstAt;
            record = start.first;
            return true;
        }
        offset = AreaStart;
        const auto found =
            brx::NextWithTimestamp(*this, record, offset, parser, *metadata, metadata->diskSize);
        if (found != Found::Yes)
            raise(found == Found::ReadFailed ? Type::FailedToRead : Type::BRXUnknownError);
        return found == Found::Yes;
    }

    const uint64_t script = metadata->scriptTimestamp;
    const auto passesAge = [&](uint64_t t) {
        return t > script || settings.parseOldRecords;
    };
    uint64_t base = AreaStart;
    uint64_t end = metadata->diskSize;
    uint64_t len = end - base;
    while (len > WrapWindow) {
        const uint64_t half = DownToBlock(len / 2);
        brx::HalfTimes halves[2];
        for (int segment = 0; segment < 2; ++segment) {
            const uint64_t start = segment == 0 ? base : base + half;
            const uint64_t stop = segment == 0 ? base + half : DownToBlock(end);
            const uint64_t lastBlock = stop - Block;
            // The times at a segment's start and end: of the block's first
            // and last timed records, which filler may precede or follow;
            // without one, the nearest inside the segment. A search that
            // crossed into the other half would compare that half's time.
            std::optional<uint64_t> a;
            std::optional<uint64_t> b;
            bool spreadStart = false;
            for (const uint64_t at : {start, lastBlock}) {
                if (!ReadWhole(*this, at, bytes.data(), Block, wait)) {
                    raise(Type::FailedToRead);
                    return false;
                }
                const auto timed = TimedRecords(parser, bytes.data());
                if (at == start)
                    spreadStart = timed.atStart == Status::ConsecutiveRecord;
                if (at == start && timed.first && !spreadStart)
                    a = timed.first->getTimestamp();
                if (at == lastBlock && timed.last)
                    b = timed.last->getTimestamp();
            }
            std::shared_ptr<BRX> found;
            if (!a && spreadStart) {
                a = getBRXTimestampOrBefore(parser, bytes, start, AreaStart, metadata);
                if (!a)
                    return false;
            } else if (!a) {
                uint64_t q = start;
                const auto next =
                    brx::NextWithTimestamp(*this, found, q, parser, *metadata, stop - start);
                if (next == Found::ReadFailed) {
                    raise(Type::FailedToRead);
                    return false;
                }
                if (next == Found::Yes)
                    a = found->getTimestamp();
            }
            if (!b) {
                uint64_t q = stop;
                const auto previous =
                    brx::PreviousWithTimestamp(*this, found, q, parser, *metadata);
                if (previous == Found::ReadFailed) {
                    raise(Type::FailedToRead);
                    return false;
                }
                if (previous == Found::Yes && q >= start)
                    b = found->getTimestamp();
            }
            halves[segment] = {a, b};
        }
        const auto choice = brx::ChooseHalf(halves, script, settings.parseOldRecords);
        const uint64_t lowestStart = choice.lowestStart;
        const int lowestSegment = choice.lowestHalf;
        if (choice.drop == 0) {
            // A drop inside a half's last block is between the records the
            // comparison reads: the oldest record then lies in that block.
            std::shared_ptr<BRX> inLastBlock;
            uint64_t inLastBlockAt = 0;
            for (const uint64_t lastBlock : {base + half - Block, DownToBlock(end) - Block}) {
                if (!ReadWhole(*this, lastBlock, bytes.data(), Block, wait)) {
                    raise(Type::FailedToRead);
                    return false;
                }
                std::shared_ptr<BRX> found;
                for (uint64_t o = 0; o < Block; o += Slot) {
                    if (parser.getRecordFromBytes(bytes.data() + o, Block - o, found) !=
                            Status::Success ||
                        !Usable(*found))
                        continue;
                    const uint64_t t = found->getTimestamp();
                    if (t < lowestStart && passesAge(t) &&
                        (!inLastBlock || t < inLastBlock->getTimestamp())) {
                        inLastBlock = found;
                        inLastBlockAt = lastBlock + o;
                    }
                }
            }
            if (inLastBlock) {
                offset = inLastBlockAt;
                record = inLastBlock;
                return true;
            }
            // No drop inside either half: the oldest record is the first
            // timed one of a half, behind any filler or older records of
            // spread messages.
            const uint64_t start = lowestSegment == 0 ? base : base + half;
            const uint64_t stop = lowestSegment == 0 ? base + half : end;
            offset = start;
            const auto found =
                brx::NextWithTimestamp(*this, record, offset, parser, *metadata, stop - start);
            if (found != Found::Yes)
                raise(found == Found::ReadFailed ? Type::FailedToRead : Type::BRXRecordParse);
            return found == Found::Yes;
        }
        if (choice.dropHalf == 1) {
            base += half;
            len = end - base;
        } else {
            end = base + half;
            len = half;
        }
    }

    len = DownToBlock(len);
    std::vector<uint8_t> window(len);
    if (!ReadWhole(*this, base, window.data(), len, wait)) {
        raise(Type::FailedToRead);
        return false;
    }
    if (len <= Slot) {
        raise(Type::BRXNoValidTimestamp);
        return false;
    }
    // Record by record from the window's first block. A consecutive record
    // is passed over: its first record is older than it, so either in the
    // window itself or before it, among the newest records.
    const auto candidates = brx::ScanTimed(parser, window.data(), len, len);
    if (candidates.empty()) {
        raise(Type::BRXNoValidTimestamp);
        return false;
    }
    const auto& best =
        candidates[brx::OldestOfWindow(candidates, len == metadata->diskSize - AreaStart)];
    offset = base + best.at;
    record = best.record;
    return true;
}

namespace {

// Where the written data ends, from a record start on: at the first slot that
// holds no record, a record of an earlier script, or the area's end; with the
// newest record that has a time on the way.
struct DataEnd {
    uint64_t end = 0;
    std::shared_ptr<BRX> newest;
    uint64_t newestAt = 0;
};

std::optional<DataEnd> WalkToDataEnd(Device& device, const BRXParser& parser, uint64_t from,
                                     const BRXMetadata& metadata, bool old, uint64_t readSize) {
    DataEnd out;
    std::vector<uint8_t> window(readSize);
    std::shared_ptr<BRX> found;
    uint64_t p = from;
    const uint64_t areaEnd = metadata.diskSize;
    // After the last record that is data: a record of an unknown type is
    // stepped over, and is data only when data follows it, which the
    // extraction then fails to parse and reports.
    uint64_t dataEnd = from;
    uint64_t damagedUntil = 0;
    bool ended = false;
    while (!ended && p + Slot <= areaEnd) {
        const uint64_t length = std::min(readSize, areaEnd - p);
        const auto got = device.brxReadLogicalDisk(p, window.data(), length, metadata);
        if (!got || *got < length)
            return std::nullopt;
        uint64_t i = 0;
        while (i + Slot <= length) {
            const auto status = parser.getRecordFromBytes(window.data() + i, length - i, found);
            // A block record across the read's end: read again from it.
            if (status == Status::InsufficientData && p + length < areaEnd && i > 0)
                break;
            // The rest of a block record that fails its checks is its own.
            if (status == Status::NotARecordStart && p + i < damagedUntil) {
                i += Slot;
                continue;
            }
            if (status == Status::NotARecordStart || status == Status::InsufficientData) {
                ended = true;
                break;
            }
            if (status == Status::Success && found->type == BRX::Type::BRX6A &&
                found->checksumFailed)
                damagedUntil = p + i + BRX::BlockRecordSize;
            if (status == Status::UnrecognisedType) {
                i += Slot;
                continue;
            }
            if (status == Status::Success && Usable(*found)) {
                if (found->getTimestamp() <= metadata.scriptTimestamp && !old) {
                    ended = true;
                    break;
                }
                out.newest = found;
                out.newestAt = p + i;
            }
            i += status == Status::Success ? brx::RecordLength(*found) : Slot;
            dataEnd = p + i;
        }
        p += i;
    }
    out.end = std::min(dataEnd, areaEnd);
    return out;
}

// Whether the area's last timed record stands at or after `bufferEnd` and
// is newer than the script. No value: a read failed.
std::optional<bool> CurrentBeyondEnd(Device& device, const BRXParser& parser,
                                     const BRXMetadata& metadata) {
    const uint64_t lastBlock = DownToBlock(metadata.diskSize - Block);
    std::vector<uint8_t> bytes(Block);
    const auto got = device.brxReadLogicalDisk(lastBlock, bytes.data(), Block, metadata);
    if (!got || *got < Block)
        return std::nullopt;
    const auto timed = TimedRecords(parser, bytes.data());
    // The area's end still unwritten.
    if (timed.atStart == Status::NotARecordStart)
        return false;
    std::shared_ptr<BRX> last = timed.last;
    uint64_t at = lastBlock + timed.lastAt;
    if (!last) {
        at = metadata.diskSize;
        const auto found = brx::PreviousWithTimestamp(device, last, at, parser, metadata);
        if (found == Found::ReadFailed)
            return std::nullopt;
        if (found == Found::No)
            return false;
    }
    return at >= metadata.bufferEnd && last->getTimestamp() > metadata.scriptTimestamp;
}

} // namespace

bool Device::findLastBRXRecord(uint64_t& offset, std::shared_ptr<BRX>& record,
                               const BRXExtractionSettings& settings,
                               std::optional<BRXMetadata> metadata) {
    metadata = Described(*this, std::move(metadata));
    if (!metadata)
        return false;
    BRXParser parser(report);
    const auto wait = limitedWait(ReadWait);
    const uint64_t script = metadata->scriptTimestamp;
    const bool old = settings.parseOldRecords;

    if (metadata->isOverlapped) {
        uint64_t p = metadata->firstRecordLocation;
        if (p == BRXMetadata::Unknown || !metadata->firstRecord) {
            std::shared_ptr<BRX> first;
            if (!findFirstBRXRecord(p, first, settings, metadata))
                return false;
        }
        // Below the oldest record: the newest timed one, behind records of
        // messages still being written, filler, or what is left of older
        // records.
        const auto read = [&](uint64_t position, uint8_t* into) {
            return ReadWhole(*this, position, into, Block, wait);
        };
        brx::TimedAt newest;
        const auto found = brx::NewestBelow(read, parser, AreaStart, metadata->diskSize,
                                            Inside(*metadata, p - 1) + 1, newest);
        if (found == Found::Yes) {
            offset = newest.at;
            record = newest.record;
            return true;
        }
        if (found == Found::ReadFailed) {
            raise(Type::FailedToRead);
            return false;
        }
        raise(Type::BRXUnknownError);
        return false;
    }

    // The end of the written data, halving down to a window.
    std::vector<uint8_t> bytes(Block);
    uint64_t lo = AreaStart;
    uint64_t hi = metadata->diskSize;
    while (hi - lo > EndWindow) {
        const uint64_t mid = DownToBlock((lo + hi) / 2);
        if (!ReadWhole(*this, mid, bytes.data(), Block, wait)) {
            raise(Type::FailedToRead);
            return false;
        }
        // A slot without a usable time gives none to compare: step past such
        // slots within the block, as the other searches do. A block of them
        // only (filler, unknown or broken records) is still written data.
        uint64_t at = 0;
        std::shared_ptr<BRX> found;
        Status status = Status::Filler;
        for (; at < Block; at += Slot) {
            status = parser.getRecordFromBytes(bytes.data() + at, Block - at, found);
            if (status == Status::NotARecordStart || status == Status::ConsecutiveRecord ||
                (status == Status::Success && Usable(*found)))
                break;
        }
        if (at >= Block) {
            // No time here (filler only, as before a block record, or broken
            // records): the next timed record decides, an earlier log's too.
            uint64_t q = mid + Block;
            const auto next =
                q < hi ? brx::NextWithTimestamp(*this, found, q, parser, *metadata, hi - q)
                       : Found::No;
            if (next == Found::ReadFailed) {
                raise(Type::FailedToRead);
                return false;
            }
            if (next == Found::Yes && (found->getTimestamp() > script || old))
                lo = DownToBlock(q) < hi ? DownToBlock(q) : mid;
            else
                hi = mid;
        } else if (status == Status::NotARecordStart) {
            hi = mid;
        } else if (status == Status::ConsecutiveRecord) {
            auto message = std::static_pointer_cast<BRXExtendedMessage>(found);
            uint64_t q = mid + at;
            uint64_t t = 0;
            auto search = brx::FirstOfMessage(*this, message, q, parser, *metadata);
            if (search == Found::Yes) {
                t = message->getTimestamp();
            } else {
                q = mid + at;
                if (search == Found::No)
                    search = brx::PreviousWithTimestamp(*this, found, q, parser, *metadata);
                if (search != Found::Yes) {
                    raise(MissEvent(search));
                    return false;
                }
                t = found->getTimestamp();
            }
            // Halving needs progress: a message found outside (lo, hi)
            // narrows at mid instead.
            const uint64_t messageBlock = DownToBlock(q);
            const uint64_t next = messageBlock > lo && messageBlock < hi ? messageBlock : mid;
            if (t <= script && !old)
                hi = next;
            else
                lo = next;
        } else if (found->getTimestamp() > script || old) {
            lo = mid;
        } else {
            hi = mid;
        }
    }

    // Every block start of the log is a record start: walk on from lo to
    // where the data ends, however far that is. The newest record is not
    // before the oldest: what stands there (a torn record over an older
    // block record, filler) ends no log.
    const uint64_t first = metadata->firstRecordLocation;
    if (first != BRXMetadata::Unknown && first > lo && first < metadata->diskSize)
        lo = first;
    const auto walk = WalkToDataEnd(*this, parser, lo, *metadata, old, EndWindow);
    if (!walk) {
        raise(Type::FailedToRead);
        return false;
    }
    if (walk->newest) {
        offset = walk->newestAt;
        record = walk->newest;
        return true;
    }
    // Only records without a time from lo on: the newest lies before, a
    // record of the current script's.
    uint64_t q = lo;
    auto found = Found::No;
    while (q > AreaStart) {
        found = brx::PreviousWithTimestamp(*this, record, q, parser, *metadata);
        if (found != Found::Yes || q >= lo || record->getTimestamp() > script || old)
            break;
        found = Found::No;
    }
    if (found == Found::ReadFailed) {
        raise(Type::FailedToRead);
        return false;
    }
    if (found == Found::No || q >= lo) {
        raise(Type::BRXUnknownError);
        return false;
    }
    offset = q;
    return true;
}

bool Device::probeBRX(BRXMetadata& metadata, const BRXExtractionSettings& settings) {
    const auto script = getRuneletScriptTimestamp();
    if (!script)
        return false;
    metadata.scriptTimestamp = *script;
    const auto overlapped = isBRXOverlapped(metadata);
    if (!overlapped)
        return false;
    metadata.isOverlapped = *overlapped;
    if (!findFirstBRXRecord(metadata.firstRecordLocation, metadata.firstRecord, settings, metadata))
        return false;
    if (!findLastBRXRecord(metadata.lastRecordLocation, metadata.lastRecord, settings, metadata))
        return false;
    if (metadata.isOverlapped) {
        metadata.bufferEnd = metadata.firstRecordLocation;
        return true;
    }
    // The data ends after the newest record's message, whose records may
    // stand among others: where the records end, not the newest one plus
    // its count.
    BRXParser parser(report);
    const auto walk = WalkToDataEnd(*this, parser, metadata.lastRecordLocation, metadata,
                                    settings.parseOldRecords, PreviousChunk);
    if (!walk) {
        raise(Type::FailedToRead);
        return false;
    }
    metadata.bufferEnd = walk->end;
    // No unwrapped log leaves a record of its own script beyond its end: the
    // ring wrapped where its times fell (a clock set back), which hid the
    // wrap, and the log cannot be read in order.
    if (!settings.parseOldRecords && walk->end < metadata.diskSize) {
        const auto beyond = CurrentBeyondEnd(*this, parser, metadata);
        if (!beyond) {
            raise(Type::FailedToRead);
            return false;
        }
        if (*beyond) {
            raise(Type::BRXBufferFormat);
            return false;
        }
    }
    return true;
}

} // namespace qorzen
