// The log area's searches: whether the ring has wrapped, where the oldest
// and the newest record of the current script's log stand, and where its
// data ends.

#include "qorzen/brx/brx_area.h"

#include "qorzen/brx/brx_search.h"

#include <algorithm>

namespace qorzen::brx {

namespace {

using Status = BRXParser::RecordParseStatus;
using Type = APIEvent::Type;

constexpr uint64_t PreviousChunk = 4096;
constexpr uint64_t WrapWindow = 0x10000;
constexpr uint64_t EndWindow = 0x8000;

} // namespace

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
    const auto timed = ScanTimed(parser, block, Block, Block);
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
bool UnwrittenTail(const BRXParser& parser, const uint8_t* block, uint64_t from) {
    std::shared_ptr<BRX> found;
    for (uint64_t o = from; o + Slot <= Block;) {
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

// Of the block after `before`, the bytes that the body of a block record
// begun in `before` covers: a block record need not start on a block, and
// its body starts no record but was written. 0: none reaches across. Only a
// block record that passes its checks counts.
uint64_t BodyAcross(const BRXParser& parser, const uint8_t* before, const uint8_t* block) {
    std::vector<uint8_t> both(before, before + Block);
    both.insert(both.end(), block, block + Block);
    std::shared_ptr<BRX> found;
    uint64_t covered = 0;
    for (uint64_t o = Slot; o < Block; o += Slot)
        if (both[o] == 0xAA && both[o + 1] == 0x6A &&
            parser.getRecordFromBytes(both.data() + o, both.size() - o, found) == Status::Success &&
            found->type == BRX::Type::BRX6A && !found->checksumFailed)
            covered = o + BRX::BlockRecordSize - Block;
    return covered;
}

// Where the records of the block at `block` (its bytes) start: after the
// body of a block record begun in the block before. No value: a read failed.
std::optional<uint64_t> RecordsStartIn(const Card& card, const BRXParser& parser, uint64_t block,
                                       const uint8_t* bytes) {
    std::shared_ptr<BRX> found;
    if (block <= AreaStart ||
        parser.getRecordFromBytes(bytes, Block, found) != Status::NotARecordStart)
        return 0;
    std::vector<uint8_t> before(Block);
    if (!ReadWhole(card, block - Block, before.data(), Block))
        return std::nullopt;
    return BodyAcross(parser, before.data(), bytes);
}

} // namespace

namespace {

// What the area's two ends show: not wrapped, wrapped, or written to its end
// by the current script with the times at its start no newer than those at
// its end (an unwrapped log that fills the area, or a wrapped one whose
// first record after the wrap holds an older time than the records it
// follows: a frame stamped when it started).
enum class Ends : uint8_t { Unwrapped, Wrapped, Full };

std::optional<Ends> AreaEnds(const Card& card, const BRXMetadata& metadata) {
    BRXParser parser(card.report);
    std::vector<uint8_t> bytes(Block);
    if (!ReadWhole(card, AreaStart, bytes.data(), Block)) {
        card.raise(Type::FailedToRead);
        return std::nullopt;
    }
    const auto start = TimedRecords(parser, bytes.data());
    if (start.atStart == Status::NotARecordStart) {
        card.raise(Type::BRXRecordBufferCorrupted);
        return std::nullopt;
    }
    // A message spread across the area's start: the ring has wrapped.
    if (start.atStart == Status::ConsecutiveRecord)
        return Ends::Wrapped;

    uint64_t lastBlock = DownToBlock(metadata.diskSize - Block);
    if (!ReadWhole(card, lastBlock, bytes.data(), Block)) {
        card.raise(Type::FailedToRead);
        return std::nullopt;
    }
    const auto end = TimedRecords(parser, bytes.data());
    // The last block may start inside a block record begun before it.
    uint64_t body = 0;
    if (end.atStart == Status::NotARecordStart && lastBlock > AreaStart) {
        std::vector<uint8_t> before(Block);
        if (!ReadWhole(card, lastBlock - Block, before.data(), Block)) {
            card.raise(Type::FailedToRead);
            return std::nullopt;
        }
        body = BodyAcross(parser, before.data(), bytes.data());
    }
    // The end of the area still unwritten, at the block's start or after its
    // records: whatever the times say (a clock set back puts older times
    // after newer ones), the ring has not come round. Bytes that start no
    // record but are not unwritten are what is left of an older block
    // record, the ring written round over its head.
    if (UnwrittenTail(parser, bytes.data(), body))
        return Ends::Unwrapped;
    // One timed record, the area's first and last at once: nothing wrapped.
    if (start.first && end.last && AreaStart + start.firstAt == lastBlock + end.lastAt)
        return Ends::Unwrapped;
    // The record nearest the area's end decides: when the newest write ends
    // inside the last block, the records after it are the older ones.
    std::shared_ptr<BRX> newest = end.last;
    if (!newest && end.atStart == Status::ConsecutiveRecord) {
        auto message = std::static_pointer_cast<BRXExtendedMessage>(end.atStartRecord);
        const auto found = FirstOfMessage(card, message, lastBlock, parser, metadata);
        if (found == Found::ReadFailed) {
            card.raise(Type::FailedToRead);
            return std::nullopt;
        }
        if (found == Found::Yes)
            newest = message;
    }
    // A last block of filler, or of records without a time of their own:
    // the nearest timed record before it.
    if (!newest) {
        uint64_t q = lastBlock + Block;
        const auto found = PreviousWithTimestamp(card, newest, q, parser, metadata);
        if (found == Found::ReadFailed) {
            card.raise(Type::FailedToRead);
            return std::nullopt;
        }
    }
    // A first block of filler: the first timed record after it.
    std::shared_ptr<BRX> oldest = start.first;
    if (!oldest) {
        uint64_t q = AreaStart;
        const auto found = NextWithTimestamp(card, oldest, q, parser, metadata, metadata.diskSize);
        if (found == Found::ReadFailed) {
            card.raise(Type::FailedToRead);
            return std::nullopt;
        }
    }
    if (!oldest || !newest || !Usable(*newest)) {
        card.raise(Type::BRXBufferFormat);
        return std::nullopt;
    }
    const uint64_t t = newest->getTimestamp();
    if (metadata.scriptTimestamp >= t)
        return Ends::Unwrapped;
    return oldest->getTimestamp() >= t ? Ends::Wrapped : Ends::Full;
}

} // namespace

std::optional<bool> IsOverlapped(const Card& card, const BRXMetadata& metadata) {
    const auto ends = AreaEnds(card, metadata);
    if (!ends)
        return std::nullopt;
    return *ends == Ends::Wrapped;
}

namespace {

// The oldest record of a log that has not wrapped: its first timed record,
// behind filler, whole blocks of it too.
bool FirstOfUnwrapped(const Card& card, const BRXParser& parser, const BRXMetadata& metadata,
                      uint64_t& offset, std::shared_ptr<BRX>& record) {
    std::vector<uint8_t> bytes(Block);
    if (!ReadWhole(card, AreaStart, bytes.data(), Block)) {
        card.raise(Type::FailedToRead);
        return false;
    }
    const auto start = TimedRecords(parser, bytes.data());
    if (start.atStart == Status::NotARecordStart) {
        card.raise(Type::BRXUnknownError);
        return false;
    }
    if (start.first) {
        offset = AreaStart + start.firstAt;
        record = start.first;
        return true;
    }
    offset = AreaStart;
    const auto found = NextWithTimestamp(card, record, offset, parser, metadata, metadata.diskSize);
    if (found != Found::Yes)
        card.raise(found == Found::ReadFailed ? Type::FailedToRead : Type::BRXUnknownError);
    return found == Found::Yes;
}

// The times at a segment's start and end: of the block's first and last
// timed records, which filler or the later records of a message spread
// across the segment's start may precede, and filler follow; without one,
// the nearest inside the segment. A search that crossed into the other half
// would compare that half's time: before a write point at the segment's
// start, the newest. False: it raised why not.
bool TimesOfHalf(const Card& card, BRXParser& parser, const BRXMetadata& metadata, uint64_t start,
                 uint64_t stop, HalfTimes& times) {
    std::vector<uint8_t> bytes(Block);
    const uint64_t lastBlock = stop - Block;
    std::optional<uint64_t> a;
    std::optional<uint64_t> b;
    for (const uint64_t at : {start, lastBlock}) {
        if (!ReadWhole(card, at, bytes.data(), Block)) {
            card.raise(Type::FailedToRead);
            return false;
        }
        const auto timed = TimedRecords(parser, bytes.data());
        if (at == start && timed.first)
            a = timed.first->getTimestamp();
        if (at == lastBlock && timed.last)
            b = timed.last->getTimestamp();
    }
    std::shared_ptr<BRX> found;
    if (!a) {
        uint64_t q = start;
        const auto next = NextWithTimestamp(card, found, q, parser, metadata, stop - start);
        if (next == Found::ReadFailed) {
            card.raise(Type::FailedToRead);
            return false;
        }
        if (next == Found::Yes)
            a = found->getTimestamp();
    }
    if (!b) {
        uint64_t q = stop;
        const auto previous = PreviousWithTimestamp(card, found, q, parser, metadata);
        if (previous == Found::ReadFailed) {
            card.raise(Type::FailedToRead);
            return false;
        }
        if (previous == Found::Yes && q >= start)
            b = found->getTimestamp();
    }
    times = {a, b};
    return true;
}

// The oldest record where neither half's times drop, of the halves
// [base, base + half) and [base + half, end).
bool OldestWithoutDrop(const Card& card, const BRXParser& parser, const BRXMetadata& metadata,
                       const BRXExtractionSettings& settings, const HalfChoice& choice,
                       uint64_t base, uint64_t half, uint64_t end, uint64_t& offset,
                       std::shared_ptr<BRX>& record) {
    const auto passesAge = [&](uint64_t t) {
        return t > metadata.scriptTimestamp || settings.parseOldRecords;
    };
    // A drop inside a half's last block is between the records the
    // comparison reads: the oldest record then lies in that block.
    std::vector<uint8_t> bytes(Block);
    std::shared_ptr<BRX> inLastBlock;
    uint64_t inLastBlockAt = 0;
    for (const uint64_t lastBlock : {base + half - Block, DownToBlock(end) - Block}) {
        if (!ReadWhole(card, lastBlock, bytes.data(), Block)) {
            card.raise(Type::FailedToRead);
            return false;
        }
        std::shared_ptr<BRX> found;
        for (uint64_t o = 0; o < Block; o += Slot) {
            if (parser.getRecordFromBytes(bytes.data() + o, Block - o, found) != Status::Success ||
                !Usable(*found))
                continue;
            const uint64_t t = found->getTimestamp();
            if (t < choice.lowestStart && passesAge(t) &&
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
    // No drop inside either half: the oldest record is the first timed one
    // of a half, behind any filler or older records of spread messages.
    const uint64_t start = choice.lowestHalf == 0 ? base : base + half;
    const uint64_t stop = choice.lowestHalf == 0 ? base + half : end;
    offset = start;
    const auto found = NextWithTimestamp(card, record, offset, parser, metadata, stop - start);
    if (found != Found::Yes)
        card.raise(found == Found::ReadFailed ? Type::FailedToRead : Type::BRXRecordParse);
    return found == Found::Yes;
}

// The oldest record of the window [base, base + len) the halving ended on.
bool OldestInWindow(const Card& card, const BRXParser& parser, const BRXMetadata& metadata,
                    uint64_t base, uint64_t len, uint64_t& offset, std::shared_ptr<BRX>& record) {
    len = DownToBlock(len);
    std::vector<uint8_t> window(len);
    if (!ReadWhole(card, base, window.data(), len)) {
        card.raise(Type::FailedToRead);
        return false;
    }
    if (len <= Slot) {
        card.raise(Type::BRXNoValidTimestamp);
        return false;
    }
    // Record by record from the window's first block. A consecutive record
    // is passed over: its first record is older than it, so either in the
    // window itself or before it, among the newest records.
    const auto candidates = ScanTimed(parser, window.data(), len, len);
    if (candidates.empty()) {
        card.raise(Type::BRXNoValidTimestamp);
        return false;
    }
    const auto& best = candidates[OldestOfWindow(candidates, len == metadata.diskSize - AreaStart)];
    offset = base + best.at;
    record = best.record;
    return true;
}

} // namespace

bool FindFirstRecord(const Card& card, uint64_t& offset, std::shared_ptr<BRX>& record,
                     const BRXExtractionSettings& settings, const BRXMetadata& metadata) {
    BRXParser parser(card.report);
    if (!metadata.isOverlapped)
        return FirstOfUnwrapped(card, parser, metadata, offset, record);
    uint64_t base = AreaStart;
    uint64_t end = metadata.diskSize;
    uint64_t len = end - base;
    while (len > WrapWindow) {
        const uint64_t half = DownToBlock(len / 2);
        HalfTimes halves[2];
        if (!TimesOfHalf(card, parser, metadata, base, base + half, halves[0]) ||
            !TimesOfHalf(card, parser, metadata, base + half, DownToBlock(end), halves[1]))
            return false;
        const auto choice = ChooseHalf(halves, metadata.scriptTimestamp, settings.parseOldRecords);
        if (choice.drop == 0)
            return OldestWithoutDrop(card, parser, metadata, settings, choice, base, half, end,
                                     offset, record);
        if (choice.dropHalf == 1) {
            base += half;
            len = end - base;
        } else {
            end = base + half;
            len = half;
        }
    }
    return OldestInWindow(card, parser, metadata, base, len, offset, record);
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

std::optional<DataEnd> WalkToDataEnd(const Card& card, const BRXParser& parser, uint64_t from,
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
        const auto got = ReadRing(card, metadata, p, window.data(), length);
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
            i += status == Status::Success ? RecordLength(*found) : Slot;
            dataEnd = p + i;
        }
        p += i;
    }
    out.end = std::min(dataEnd, areaEnd);
    return out;
}

// Whether the area's last timed record stands at or after `bufferEnd` and
// is newer than the script. No value: a read failed.
std::optional<bool> CurrentBeyondEnd(const Card& card, const BRXParser& parser,
                                     const BRXMetadata& metadata) {
    const uint64_t lastBlock = DownToBlock(metadata.diskSize - Block);
    std::vector<uint8_t> bytes(Block);
    const auto got = ReadRing(card, metadata, lastBlock, bytes.data(), Block);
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
        const auto found = PreviousWithTimestamp(card, last, at, parser, metadata);
        if (found == Found::ReadFailed)
            return std::nullopt;
        if (found == Found::No)
            return false;
    }
    return at >= metadata.bufferEnd && last->getTimestamp() > metadata.scriptTimestamp;
}

} // namespace

namespace {

// A search that reads a block at a time sees no block record begun in one
// block and ending in the next: walked on record by record from the newest
// record it found to the oldest one, the records between are read whole.
// False: a read failed.
bool NewerBlockRecordAfter(const Card& card, const BRXParser& parser, const BRXMetadata& metadata,
                           uint64_t oldest, TimedAt& newest) {
    const uint64_t length = metadata.diskSize - AreaStart;
    const uint64_t span = (oldest + length - newest.at) % length;
    // Past the newest record's block, in reach of a block record from it.
    if (span <= RecordLength(*newest.record) || span > WrapWindow)
        return true;
    std::vector<uint8_t> bytes(size_t(span + BRX::BlockRecordSize));
    const auto got = ReadRing(card, metadata, newest.at, bytes.data(), bytes.size());
    if (!got || *got < bytes.size())
        return false;
    for (const auto& t : ScanTimed(parser, bytes.data(), bytes.size(), span))
        if (t.at > 0 && t.record->type == BRX::Type::BRX6A)
            newest = {AreaStart + (newest.at - AreaStart + t.at) % length, t.record};
    return true;
}

// The newest record of a wrapped log: below its oldest one.
bool LastOfWrapped(const Card& card, const BRXParser& parser, const BRXMetadata& metadata,
                   const BRXExtractionSettings& settings, uint64_t& offset,
                   std::shared_ptr<BRX>& record) {
    uint64_t p = metadata.firstRecordLocation;
    if (p == BRXMetadata::Unknown || !metadata.firstRecord) {
        std::shared_ptr<BRX> first;
        if (!FindFirstRecord(card, p, first, settings, metadata))
            return false;
    }
    // Below the oldest record: the newest timed one, behind records of
    // messages still being written, filler, or what is left of older
    // records.
    const auto read = [&](uint64_t position, uint8_t* into) {
        return ReadWhole(card, position, into, Block);
    };
    TimedAt newest;
    const auto found = NewestBelow(read, parser, AreaStart, metadata.diskSize,
                                   Inside(metadata, p - 1) + 1, newest);
    if (found == Found::Yes && !NewerBlockRecordAfter(card, parser, metadata, p, newest)) {
        card.raise(Type::FailedToRead);
        return false;
    }
    if (found == Found::Yes) {
        offset = newest.at;
        record = newest.record;
        return true;
    }
    if (found == Found::ReadFailed) {
        card.raise(Type::FailedToRead);
        return false;
    }
    card.raise(Type::BRXUnknownError);
    return false;
}

// The end of the written data of a log that has not wrapped, halving down
// to a window: where it starts. False: it raised why not.
bool HalveToDataEnd(const Card& card, BRXParser& parser, const BRXMetadata& metadata, bool old,
                    uint64_t& lo) {
    lo = AreaStart;
    std::vector<uint8_t> bytes(Block);
    const uint64_t script = metadata.scriptTimestamp;
    uint64_t hi = metadata.diskSize;
    while (hi - lo > EndWindow) {
        const uint64_t mid = DownToBlock((lo + hi) / 2);
        if (!ReadWhole(card, mid, bytes.data(), Block)) {
            card.raise(Type::FailedToRead);
            return false;
        }
        // A slot without a usable time gives none to compare: step past such
        // slots within the block, as the other searches do. A block of them
        // only (filler, unknown or broken records) is still written data.
        const auto body = RecordsStartIn(card, parser, mid, bytes.data());
        if (!body) {
            card.raise(Type::FailedToRead);
            return false;
        }
        uint64_t at = *body;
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
                q < hi ? NextWithTimestamp(card, found, q, parser, metadata, hi - q) : Found::No;
            if (next == Found::ReadFailed) {
                card.raise(Type::FailedToRead);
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
            auto search = FirstOfMessage(card, message, q, parser, metadata);
            if (search == Found::Yes) {
                t = message->getTimestamp();
            } else {
                q = mid + at;
                if (search == Found::No)
                    search = PreviousWithTimestamp(card, found, q, parser, metadata);
                if (search != Found::Yes) {
                    card.raise(MissEvent(search));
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
    return true;
}

// The newest record of a log that has not wrapped, walked from `lo`.
bool LastFrom(const Card& card, const BRXParser& parser, const BRXMetadata& metadata, bool old,
              uint64_t lo, uint64_t& offset, std::shared_ptr<BRX>& record) {
    const uint64_t script = metadata.scriptTimestamp;
    // Walk on from lo's first record to where the data ends, however far
    // that is: a block start is a record start unless a block record begun
    // in the block before covers it. The newest record is not before the
    // oldest: what stands there (a torn record over an older block record,
    // filler) ends no log.
    std::vector<uint8_t> bytes(Block);
    if (!ReadWhole(card, lo, bytes.data(), Block)) {
        card.raise(Type::FailedToRead);
        return false;
    }
    const auto body = RecordsStartIn(card, parser, lo, bytes.data());
    if (!body) {
        card.raise(Type::FailedToRead);
        return false;
    }
    lo += *body;
    const uint64_t first = metadata.firstRecordLocation;
    if (first != BRXMetadata::Unknown && first > lo && first < metadata.diskSize)
        lo = first;
    const auto walk = WalkToDataEnd(card, parser, lo, metadata, old, EndWindow);
    if (!walk) {
        card.raise(Type::FailedToRead);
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
        found = PreviousWithTimestamp(card, record, q, parser, metadata);
        if (found != Found::Yes || q >= lo || record->getTimestamp() > script || old)
            break;
        found = Found::No;
    }
    if (found == Found::ReadFailed) {
        card.raise(Type::FailedToRead);
        return false;
    }
    if (found == Found::No || q >= lo) {
        card.raise(Type::BRXUnknownError);
        return false;
    }
    offset = q;
    return true;
}

} // namespace

bool FindLastRecord(const Card& card, uint64_t& offset, std::shared_ptr<BRX>& record,
                    const BRXExtractionSettings& settings, const BRXMetadata& metadata) {
    BRXParser parser(card.report);
    if (metadata.isOverlapped)
        return LastOfWrapped(card, parser, metadata, settings, offset, record);
    uint64_t lo = AreaStart;
    return HalveToDataEnd(card, parser, metadata, settings.parseOldRecords, lo) &&
           LastFrom(card, parser, metadata, settings.parseOldRecords, lo, offset, record);
}

namespace {

// Of a log written to the area's end whose times at the area's start are no
// newer than at its end: whether the ring wrapped all the same, where the
// times drop most round the whole ring (the write point) rather than at the
// area's start. Taken where the two searches part; a search that fails
// leaves it unwrapped, as the ends read.
bool WrappedAfterAll(const Card& card, BRXMetadata& metadata,
                     const BRXExtractionSettings& settings) {
    const Card quiet{card.read, nullptr};
    BRXMetadata wrapped = metadata;
    wrapped.isOverlapped = true;
    uint64_t wrapAt = 0;
    std::shared_ptr<BRX> wrapRecord;
    uint64_t startAt = 0;
    std::shared_ptr<BRX> startRecord;
    if (!FindFirstRecord(quiet, wrapAt, wrapRecord, settings, wrapped) ||
        !FindFirstRecord(quiet, startAt, startRecord, settings, metadata) || wrapAt == startAt)
        return false;
    metadata.isOverlapped = true;
    metadata.firstRecordLocation = wrapAt;
    metadata.firstRecord = wrapRecord;
    return true;
}

} // namespace

bool ProbeLog(const Card& card, BRXMetadata& metadata, const BRXExtractionSettings& settings) {
    const auto ends = AreaEnds(card, metadata);
    if (!ends)
        return false;
    metadata.isOverlapped = *ends == Ends::Wrapped;
    if (!(*ends == Ends::Full && WrappedAfterAll(card, metadata, settings)) &&
        !FindFirstRecord(card, metadata.firstRecordLocation, metadata.firstRecord, settings,
                         metadata))
        return false;
    if (!FindLastRecord(card, metadata.lastRecordLocation, metadata.lastRecord, settings, metadata))
        return false;
    if (metadata.isOverlapped) {
        metadata.bufferEnd = metadata.firstRecordLocation;
        return true;
    }
    // The data ends after the newest record's message, whose records may
    // stand among others: where the records end, not the newest one plus
    // its count.
    BRXParser parser(card.report);
    const auto walk = WalkToDataEnd(card, parser, metadata.lastRecordLocation, metadata,
                                    settings.parseOldRecords, PreviousChunk);
    if (!walk) {
        card.raise(Type::FailedToRead);
        return false;
    }
    metadata.bufferEnd = walk->end;
    // No unwrapped log leaves a record of its own script beyond its end: the
    // ring wrapped where its times fell (a clock set back), which hid the
    // wrap, and the log cannot be read in order.
    if (!settings.parseOldRecords && walk->end < metadata.diskSize) {
        const auto beyond = CurrentBeyondEnd(card, parser, metadata);
        if (!beyond) {
            card.raise(Type::FailedToRead);
            return false;
        }
        if (*beyond) {
            card.raise(Type::BRXBufferFormat);
            return false;
        }
    }
    return true;
}
} // namespace qorzen::brx
