// The search for the record nearest a time point: halving over the log's
// blocks while their times are far from it, then a scan.

#include "qorzen/brx/brx_time_search.h"

#include "qorzen/brx/brx_order.h"
#include "qorzen/brx/brx_search.h"

#include <algorithm>
#include <vector>

namespace qorzen::brx {

namespace {

using Status = BRXParser::RecordParseStatus;
using Type = APIEvent::Type;

// Within this many ticks (2.5 ms) of the time point halving gives way to a scan.
constexpr uint64_t Nearness = 100000;
constexpr uint64_t ScanChunk = 4096;

// The first record of a block, walked from its start, that has a time, and
// its offset in the block.
std::shared_ptr<BRX> FirstTimed(const BRXParser& parser, const std::vector<uint8_t>& block,
                                uint64_t& at) {
    std::shared_ptr<BRX> found;
    for (uint64_t o = 0; o < Block;) {
        const auto status = parser.getRecordFromBytes(block.data() + o, Block - o, found);
        at = o;
        if (status == Status::Success && Usable(*found))
            return found;
        o += status == Status::Success ? RecordLength(*found) : Slot;
    }
    return nullptr;
}

// The record nearest a time point so far.
struct Nearest {
    uint64_t target;
    // The oldest record's position and the area: where a record stands in
    // the log's order.
    uint64_t origin;
    uint64_t length;
    // How far the log runs from its oldest record, and the oldest time it
    // takes: what lies beyond, or is older than the script, is no record
    // of it.
    uint64_t span;
    uint64_t oldestTime;
    std::shared_ptr<BRX> record;
    uint64_t position = 0;
    uint64_t distance = ~uint64_t{0};

    static uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }
    uint64_t along(uint64_t at) const {
        return ((at - AreaStart) % length + length - (origin - AreaStart) % length) % length;
    }
    // Whether the log holds the record at `at`.
    bool holds(const BRX& candidate, uint64_t at) const {
        return along(at) < span && candidate.getTimestamp() >= oldestTime;
    }
    // The record's distance; it becomes the nearest when nearer, or as near
    // and earlier in the log: of records sharing a time the window starts at
    // the first, whatever order the search offers them in.
    uint64_t offer(const std::shared_ptr<BRX>& candidate, uint64_t at) {
        if (!holds(*candidate, at))
            return ~uint64_t{0};
        const uint64_t d = Distance(candidate->getTimestamp(), target);
        if (d < distance || (d == distance && along(at) < along(position))) {
            record = candidate;
            position = at;
            distance = d;
        }
        return d;
    }
    // Every slot of a block that holds a record.
    // The block's records from its start, record by record: a block record's
    // bytes are not offered as records.
    void offerBlock(const BRXParser& parser, const std::vector<uint8_t>& block, uint64_t at,
                    uint64_t from = 0) {
        std::shared_ptr<BRX> found;
        for (uint64_t o = from; o < Block;) {
            if (parser.getRecordFromBytes(block.data() + o, Block - o, found) == Status::Success &&
                Usable(*found)) {
                offer(found, at + o);
                o += RecordLength(*found);
            } else {
                o += Slot;
            }
        }
    }
};

// One search, over the blocks from `base` on: a whole lap of a wrapped log;
// of an unwrapped one, from its oldest record on, which filler blocks may
// put after the area's start.
class TimeSearch {
public:
    TimeSearch(const Card& card, const BRXMetadata& log, uint64_t timepoint,
               const BRXExtractionSettings& settings);
    bool run(uint64_t& offset, std::shared_ptr<BRX>& record);

private:
    const Card& card;
    const BRXMetadata& log;
    const uint64_t timepoint;
    const uint64_t length;
    BRXParser parser;
    Nearest nearest;
    std::vector<uint8_t> block;
    uint64_t base = 0;
    int64_t n = 0;

    bool readBlock(uint64_t at);
    uint64_t positionOf(int64_t index) const {
        return static_cast<uint64_t>(static_cast<int64_t>(base) + index * int64_t{Block});
    }
    // The nearest record found, if any.
    bool answer(uint64_t& offset, std::shared_ptr<BRX>& record);
    // The scan forward from a block near the time point.
    bool scan(int64_t from, uint64_t& offset, std::shared_ptr<BRX>& record);
};

TimeSearch::TimeSearch(const Card& card, const BRXMetadata& log, uint64_t timepoint,
                       const BRXExtractionSettings& settings)
    : card(card), log(log), timepoint(timepoint), length(log.diskSize - AreaStart),
      parser(card.report), nearest{timepoint, log.firstRecordLocation, length,
                                   log.isOverlapped
                                       ? length
                                       : std::min(log.bufferEnd, log.diskSize) -
                                             std::min(log.firstRecordLocation, log.bufferEnd),
                                   !settings.parseOldRecords &&
                                           log.scriptTimestamp != BRXMetadata::Unknown
                                       ? log.scriptTimestamp + 1
                                       : 0},
      block(Block) {}

bool TimeSearch::readBlock(uint64_t at) {
    const auto got = ReadRing(card, log, at, block.data(), Block);
    if (got && *got >= Block)
        return true;
    card.raise(Type::FailedToRead);
    return false;
}

bool TimeSearch::answer(uint64_t& offset, std::shared_ptr<BRX>& record) {
    if (!nearest.record) {
        card.raise(Type::BRXNoValidTimestamp);
        return false;
    }
    offset = nearest.position;
    record = nearest.record;
    return true;
}

bool TimeSearch::scan(int64_t from, uint64_t& offset, std::shared_ptr<BRX>& record) {
    uint64_t pos = positionOf(from);
    pos = pos >= AreaStart ? AreaStart + (pos - AreaStart) % length : pos;
    // Never more than the area at a time.
    const uint64_t scanChunk = std::min(ScanChunk, length);
    std::vector<uint8_t> chunk(scanChunk);
    // Of the last record when it had a time: none is 0, which never stops the scan.
    uint64_t lastDistance = 0;
    std::shared_ptr<BRX> found;
    // Bounded by one lap of the area.
    for (uint64_t read = 0; read <= length; read += scanChunk) {
        const auto got = ReadRing(card, log, pos, chunk.data(), scanChunk);
        if (!got || *got < scanChunk) {
            card.raise(Type::FailedToRead);
            return false;
        }
        for (uint64_t i = 0; i < scanChunk;) {
            const auto status = parser.getRecordFromBytes(chunk.data() + i, scanChunk - i, found);
            if (status == Status::NotARecordStart)
                break;
            if (status == Status::Success && Usable(*found)) {
                lastDistance = nearest.offer(found, pos + i);
            } else {
                lastDistance = 0;
            }
            i += status == Status::Success ? RecordLength(*found) : Slot;
        }
        const uint64_t next = pos + scanChunk;
        // Up to the oldest record, round the ring's end too.
        if (log.isOverlapped ? nearest.along(pos) + scanChunk >= length : log.bufferEnd < next)
            break;
        if (lastDistance >= Nearness)
            break;
        pos = next;
    }
    return answer(offset, record);
}

bool TimeSearch::run(uint64_t& offset, std::shared_ptr<BRX>& record) {
    base = log.firstRecordLocation;
    if (base % Block != 0) {
        // Only from the oldest record on: in a wrapped log the records
        // before it are the newest.
        const uint64_t holder = base / Block * Block;
        if (!readBlock(holder))
            return false;
        nearest.offerBlock(parser, block, holder, base - holder);
        base = holder + Block;
    }
    const uint64_t end = std::min(log.bufferEnd, log.diskSize);
    n = static_cast<int64_t>(log.isOverlapped ? length / Block
                             : end > base     ? (end - base + Block - 1) / Block
                                              : 0);
    int64_t lo = 0;
    int64_t hi = n;
    // The times at the halving's ends. A block before the newest record
    // whose time lies beyond either by more than times fall shows a clock
    // set back: the log has no order a window can be found by.
    uint64_t loTime = log.firstRecord->getTimestamp();
    uint64_t hiTime = log.lastRecord->getTimestamp();
    const uint64_t newestAlong =
        log.lastRecordLocation == BRXMetadata::Unknown ? 0 : nearest.along(log.lastRecordLocation);
    while (lo < hi) {
        int64_t mid = (lo + hi) / 2;
        uint64_t at = positionOf(mid);
        if (!readBlock(at))
            return false;
        // The block's first timed record; filler or a message's consecutive
        // records may come before it.
        std::shared_ptr<BRX> found;
        const auto status = parser.getRecordFromBytes(block.data(), Block, found);
        if (status == Status::NotARecordStart) {
            hi = mid - 1;
            continue;
        }
        uint64_t firstAt = 0;
        found = FirstTimed(parser, block, firstAt);
        // An earlier script's record, past the log's end.
        if (found && !nearest.holds(*found, at + firstAt)) {
            hi = mid;
            continue;
        }
        if (!found) {
            // None in the block: the nearest one before it decides.
            uint64_t q = at + Block;
            const auto search = PreviousWithTimestamp(card, found, q, parser, log);
            if (search != Found::Yes) {
                card.raise(search == Found::ReadFailed ? Type::FailedToRead
                                                       : Type::BRXMaxReadAttempts);
                return false;
            }
            mid = (static_cast<int64_t>(q) - static_cast<int64_t>(base)) / int64_t{Block};
        }
        if (mid <= lo) {
            lo = mid;
            break;
        }
        if (mid > hi) {
            hi = mid;
            break;
        }
        // An exact time is no end: records of the same time may stand
        // before this one, in earlier blocks.
        const uint64_t t = found->getTimestamp();
        if (nearest.along(positionOf(mid)) < newestAlong &&
            (t + BRXTimeFallBound < loTime || t > SaturatingAdd(hiTime, BRXTimeFallBound))) {
            card.raise(Type::BRXBufferFormat);
            return false;
        }
        if (t >= timepoint) {
            hi = mid;
            hiTime = t;
        } else if (t + Nearness <= timepoint) {
            lo = mid;
            loTime = t;
        } else {
            return scan(mid, offset, record);
        }
    }
    if (hi < lo) {
        card.raise(Type::BRXUnknownError);
        return false;
    }
    // Left early, the search has blocks lo to hi still to offer, not lo alone.
    for (int64_t k = lo; k <= hi && k - lo <= n; ++k) {
        if (!readBlock(positionOf(k)))
            return false;
        nearest.offerBlock(parser, block, positionOf(k));
    }
    return answer(offset, record);
}

} // namespace

bool FindNearTime(const Card& card, uint64_t timepoint, uint64_t& offset,
                  std::shared_ptr<BRX>& record, const BRXExtractionSettings& settings,
                  const BRXMetadata& log) {
    if (log.diskSize <= AreaStart || !log.firstRecord || !log.lastRecord) {
        card.raise(Type::RequiredParameterNull);
        return false;
    }
    if (log.firstRecord->getTimestamp() >= timepoint) {
        offset = log.firstRecordLocation;
        record = log.firstRecord;
        return true;
    }
    if (log.lastRecord->getTimestamp() < timepoint) {
        card.raise(Type::ParameterOutOfRange);
        return false;
    }
    TimeSearch search(card, log, timepoint, settings);
    return search.run(offset, record);
}

} // namespace qorzen::brx
