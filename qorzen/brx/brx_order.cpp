// The walk over a log in the order it is read in, and where a window's
// reading starts.

#include "qorzen/brx/brx_order.h"

#include "qorzen/brx/brx_search.h"
#include "qorzen/brx/brx_write_point.h"

#include <algorithm>
#include <vector>

namespace qorzen::brx {

namespace {

using Status = BRXParser::RecordParseStatus;
using Type = APIEvent::Type;

constexpr uint64_t Chunk = 0x10000;
constexpr uint64_t ScanChunk = 4096;

} // namespace

namespace {

// A spread message's record, and of a first record whose check holds what
// its message is: read where it stands, building nothing.
struct SpreadRecord {
    bool spread = false;
    std::optional<BRXExtendedMessage::FirstFacts> first;
};

SpreadRecord ReadSpread(const uint8_t* record) {
    if (record[0] != BRX::SyncByte || record[1] < 0x0D || record[1] > 0x0F)
        return {};
    if (BRXExtendedMessage::ReadIndexAndSlot(record).first != 0)
        return {true, std::nullopt};
    return {true, BRXExtendedMessage::CheckedFirst(record)};
}

} // namespace

bool Order::continues(const uint8_t* record, uint32_t count) {
    const auto [index, number] = BRXExtendedMessage::ReadIndexAndSlot(record);
    Order::SlotState& slot = record[1] == 0x0E   ? last0E[number & 0xFF]
                             : record[1] == 0x0D ? last0D[number & 0x7F]
                                                 : last0F[number & 0x7F];
    const bool known = slot.last >= 0 && slot.count > 0;
    const bool whole = known && uint32_t(slot.last) + 1 >= slot.count;
    const bool next =
        index == 0 ? !(known && !whole) : slot.last < 0 || (index == slot.last + 1 && !whole);
    if (index == 0)
        slot.count = count;
    slot.last = index;
    return next;
}

size_t OutOfOrder(const uint8_t* bytes, size_t length, Order& order) {
    // Every timed record counts, data and block records too.
    static const BRXParser parser(nullptr);
    std::shared_ptr<BRX> found;
    // Whole messages and spread messages' records are read where they stand.
    const auto timed = [&](uint64_t t) {
        if (t + BRXTimeFallBound < order.latest)
            return false;
        order.fell |= t < order.latest;
        order.latest = std::max(order.latest, t);
        return true;
    };
    for (size_t i = 0; i + Slot <= length;) {
        const uint8_t* record = bytes + i;
        if (record[0] == BRX::SyncByte && record[1] == 0x0B) {
            if (const auto t = BRX0B::CheckedTime(record); t && !timed(*t))
                return i;
            i += Slot;
            continue;
        }
        if (const auto spread = ReadSpread(record); spread.spread) {
            const bool inDamaged = i < order.damaged;
            if (!inDamaged &&
                !order.continues(record, spread.first ? spread.first->recordCount : 0))
                return i;
            if (spread.first && !timed(spread.first->timestamp))
                return i;
            i += Slot;
            continue;
        }
        const auto status = parser.getRecordFromBytes(record, length - i, found);
        if (status == Status::InsufficientData)
            break;
        if (status == Status::Success && found->type == BRX::Type::BRX6A && found->checksumFailed)
            order.damaged = i + BRX::BlockRecordSize;
        if (status == Status::Success && Usable(*found)) {
            if (!timed(found->getTimestamp()))
                return i;
            i += RecordLength(*found);
        } else {
            i += Slot;
        }
    }
    order.damaged = order.damaged > length ? order.damaged - length : 0;
    return length;
}

std::optional<bool> FallsAnywhere(const Card& card, const BRXMetadata& metadata) {
    const uint64_t length = metadata.diskSize - AreaStart;
    uint64_t offset = metadata.firstRecordLocation;
    // Up to the newest record: older ones stand behind it.
    uint64_t left =
        metadata.isOverlapped ? length : metadata.bufferEnd - std::min(offset, metadata.bufferEnd);
    if (metadata.lastRecord && metadata.lastRecordLocation != BRXMetadata::Unknown)
        left = std::min(left, (metadata.lastRecordLocation + length - offset) % length +
                                  RecordLength(*metadata.lastRecord));
    std::vector<uint8_t> chunk(Chunk);
    Order order;
    while (left >= Slot) {
        const uint64_t amount = std::min(left, Chunk);
        const auto got = ReadRing(card, metadata, offset, chunk.data(), amount);
        if (!got || *got < amount)
            return std::nullopt;
        if (OutOfOrder(chunk.data(), size_t(amount), order) < amount || order.fell)
            return true;
        left -= amount;
        offset = AreaStart + (offset + amount - AreaStart) % length;
    }
    return false;
}

std::optional<uint64_t> WindowReadStart(const Card& card, const BRXParser& parser,
                                        const BRXMetadata& metadata, uint64_t offset,
                                        const BRX& found, uint64_t start) {
    const uint64_t first = metadata.firstRecordLocation;
    if (start <= BRXTimeFallBound || offset == first)
        return first;
    const uint64_t bound = start - BRXTimeFallBound;
    if (found.getTimestamp() < bound)
        return offset;
    const uint64_t length = metadata.diskSize - AreaStart;
    const auto along = [&](uint64_t at) {
        return (at + length - first) % length;
    };
    const uint64_t step = std::min(ScanChunk, length);
    std::vector<uint8_t> chunk(step);
    uint64_t cursor = offset;
    for (uint64_t walked = 0; walked <= length;) {
        // The whole blocks up to the one that holds the byte before `cursor`.
        const uint64_t before = (cursor - AreaStart + length - 1) % length;
        const uint64_t end = (before / Block + 1) * Block;
        const uint64_t from = end > step ? end - step : 0;
        const auto got = ReadRing(card, metadata, AreaStart + from, chunk.data(), end - from);
        if (!got || *got < end - from)
            return std::nullopt;
        const auto timed = ScanTimed(parser, chunk.data(), end - from, end - from);
        for (auto t = timed.rbegin(); t != timed.rend(); ++t) {
            const uint64_t at = AreaStart + from + t->at;
            if (along(at) < along(cursor) && t->record->getTimestamp() < bound)
                return at;
        }
        const uint64_t next = AreaStart + from;
        if (along(next) == 0 || along(next) >= along(cursor))
            return first;
        walked += along(cursor) - along(next);
        cursor = next;
    }
    return first;
}

uint64_t WalkedReadStart(const BRXLogWalk& walk, uint64_t start) {
    const auto after =
        std::partition_point(walk.marks.begin(), walk.marks.end(),
                             [&](const BRXLogWalk::Mark& m) { return m.newestBefore < start; });
    return after == walk.marks.begin() ? 0 : std::prev(after)->along;
}

LogWalker::LogWalker(const BRXMetadata& metadata, BRXLogWalk& walk, WritePointJudge* judge)
    : metadata(metadata), walk(walk), judge(judge), size(metadata.diskSize),
      length(size - AreaStart), offset(metadata.firstRecordLocation), parser(nullptr) {
    left =
        metadata.isOverlapped ? length : metadata.bufferEnd - std::min(offset, metadata.bufferEnd);
    end = left;
    // Up to the newest record's end the slots' records continue each other;
    // behind it stand older ones.
    untilTail = left;
    if (metadata.lastRecord && metadata.lastRecordLocation != BRXMetadata::Unknown)
        untilTail = std::min(left, (metadata.lastRecordLocation + length - offset) % length +
                                       RecordLength(*metadata.lastRecord));
    // A wrapped log was written all round: up to its newest record every slot
    // is a record's, but inside a block record that fails its checks. One
    // never written shows an unwrapped log whose times fell where the wrap
    // seemed to be.
    toNewest = metadata.isOverlapped ? untilTail : 0;
    walk.marks.reserve(size_t(left / ScanChunk + 1));
}

std::optional<APIEvent::Type> LogWalker::walkOn(const uint8_t* chunk, uint64_t amount,
                                                uint64_t& walked) {
    uint64_t& latest = order.latest;
    // A record cut off where the bytes end is read whole with the next ones
    // (a chunk of the card's holds a block record whole, but at the log's
    // end).
    const bool more = along + amount < end;
    std::shared_ptr<BRX> found;
    // Judged, the order read from here may break: at the write point the
    // bytes show, if this is not it.
    const auto breaks = [&] {
        if (judge)
            judge->breakFromStart();
        return !judge;
    };
    // A message or block record whose own check fails was torn by power
    // lost while it was written: the newest, which no timed record follows.
    // (Damaged later, a message is lost all the same.)
    const auto tornBefore = [&](uint64_t at) {
        return at < untilTail && breaks();
    };
    walked = 0;
    while (walked + Slot <= amount) {
        const uint64_t here = along + walked;
        const uint8_t* record = chunk + walked;
        // A window may start here; not inside a damaged block record,
        // whose bytes hold no records.
        if (here >= nextMark && here >= damagedUntil) {
            walk.marks.push_back({here, latest});
            nextMark = here + ScanChunk;
        }
        // Most records are whole messages in one: their time read as
        // they stand.
        if (record[0] == BRX::SyncByte && record[1] == 0x0B) {
            const auto t = BRX0B::CheckedTime(record);
            if (judge)
                t ? judge->timed(here, *t, true) : judge->torn(here);
            if (!t && tornBefore(here))
                return Type::BRXBufferFormat;
            if (t) {
                if (*t + BRXTimeFallBound < latest && breaks())
                    return Type::BRXBufferFormat;
                walk.fell |= here < untilTail && *t < latest;
                latest = std::max(latest, *t);
            }
            walked += Slot;
            continue;
        }
        // So are spread messages' records: the slots' order, and a first
        // record's time.
        if (const auto spread = ReadSpread(record); spread.spread) {
            const auto& first = spread.first;
            if (judge)
                judge->spread(here, record, first ? std::optional(first->timestamp) : std::nullopt,
                              first ? first->recordCount : 0);
            // Only the newest message may fail its check, or its later
            // records be an older message's.
            if (judge && here < untilTail && checks.endsFailed(record))
                judge->breakFromStart();
            if (here < untilTail && here >= damagedUntil &&
                !order.continues(record, first ? first->recordCount : 0) && breaks())
                return Type::BRXBufferFormat;
            if (!first && BRXExtendedMessage::ReadIndexAndSlot(record).first == 0 &&
                tornBefore(here))
                return Type::BRXBufferFormat;
            if (first) {
                if (first->timestamp + BRXTimeFallBound < latest && breaks())
                    return Type::BRXBufferFormat;
                walk.fell |= here < untilTail && first->timestamp < latest;
                latest = std::max(latest, first->timestamp);
            }
            walked += Slot;
            continue;
        }
        const auto status =
            parser.getRecordFromBytes(chunk + walked, size_t(amount - walked), found);
        if (status == Status::InsufficientData && more)
            break;
        if (status == Status::NotARecordStart && here < toNewest && here >= damagedUntil &&
            breaks())
            return Type::BRXBufferFormat;
        if (status == Status::Success && found->type == BRX::Type::BRX6A && found->checksumFailed)
            damagedUntil = here + BRX::BlockRecordSize;
        // A data record whose check fails holds no message: read past.
        if (status == Status::Success && found->type == BRX::Type::BRX6A && found->checksumFailed &&
            tornBefore(here))
            return Type::BRXBufferFormat;
        if (judge && status == Status::Success && Usable(*found))
            judge->timed(here, found->getTimestamp(), false);
        // A block record too: the bytes behind its torn head are older ones.
        // A data record whose check fails shows nothing: it may have been
        // damaged anywhere, and holds no message.
        if (judge && status == Status::Success && found->checksumFailed &&
            found->type == BRX::Type::BRX6A)
            judge->torn(here);
        if (judge && status == Status::NotARecordStart)
            judge->unwritten(here);
        // A sync byte and an older byte after it: power lost a byte into a
        // record.
        if (judge && status == Status::UnrecognisedType)
            judge->torn(here, true);
        if (status == Status::Success && Usable(*found)) {
            if (found->getTimestamp() + BRXTimeFallBound < latest && breaks())
                return Type::BRXBufferFormat;
            walk.fell |= here < untilTail && found->getTimestamp() < latest;
            latest = std::max(latest, found->getTimestamp());
            walked += RecordLength(*found);
        } else {
            walked += Slot;
        }
    }
    return std::nullopt;
}

void LogWalker::advance(uint64_t walked) {
    along += walked;
    left -= std::min<uint64_t>(left, walked);
    offset = AreaStart + (offset + walked - AreaStart) % length;
    if (left < Slot)
        ended();
}

void LogWalker::taken() {
    left = 0;
    order.latest = walk.newest;
}

void LogWalker::ended() {
    left = 0;
    walk.newest = order.latest;
}

std::optional<APIEvent::Type> LogWalker::readOn(const Card& card) {
    if (failed)
        return failed;
    if (done())
        return std::nullopt;
    const uint64_t amount = std::min(left, Chunk);
    if (chunk.empty())
        chunk.resize(Chunk);
    const auto got = ReadRing(card, metadata, offset, chunk.data(), amount);
    if (!got || *got < amount)
        return failed = Type::FailedToRead;
    uint64_t walked = 0;
    if ((failed = walkOn(chunk.data(), amount, walked)))
        return failed;
    if (walked == 0)
        ended();
    else
        advance(walked);
    return std::nullopt;
}

std::optional<APIEvent::Type> LogWalker::walkUntil(const Card& card, uint64_t time) {
    while (!failed && !done() && order.latest < time)
        readOn(card);
    return failed;
}

std::optional<APIEvent::Type> LogWalker::finish(const Card& card) {
    while (!failed && !done())
        readOn(card);
    return failed;
}

std::optional<APIEvent::Type> LogWalker::over(const Card& card, uint64_t position,
                                              const uint8_t* bytes, uint64_t amount) {
    const uint64_t from =
        (position - AreaStart + length - (metadata.firstRecordLocation - AreaStart)) % length;
    // Where the walk has not come to the bytes yet, it reads up to them.
    while (!failed && !done() && along < from)
        readOn(card);
    if (failed || done() || along >= from + amount)
        return failed;
    const uint64_t skip = along - from;
    uint64_t walked = 0;
    if ((failed = walkOn(bytes + skip, std::min(amount - skip, left), walked)))
        return failed;
    if (walked > 0)
        advance(walked);
    return std::nullopt;
}

std::optional<APIEvent::Type> WalkLog(const Card& card, const BRXMetadata& metadata,
                                      BRXLogWalk& walk, WritePointJudge* judge) {
    LogWalker walker(metadata, walk, judge);
    return walker.finish(card);
}

} // namespace qorzen::brx
