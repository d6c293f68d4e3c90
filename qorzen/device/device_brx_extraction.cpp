// Extraction of a device's BRX log by time window: the search for the record
// nearest a time point, the chunked read of one window, and the dispatch of
// the logged messages through the communication object, on the caller's
// thread.

#include "qorzen/brx/brx_parser.h"
#include "qorzen/device/device.h"
#include "qorzen/device/device_brx_search.h"
#include "qorzen/message/script_status_message.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

namespace qorzen {

namespace {

using Status = BRXParser::RecordParseStatus;
using Type = APIEvent::Type;

constexpr uint64_t AreaStart = Device::BRXAreaStart;
constexpr uint64_t Block = 512;
constexpr uint64_t Slot = BRX::RecordSize;
constexpr uint64_t Chunk = 0x10000;
constexpr int ChunkAttempts = 10;
// Within this many ticks (2.5 ms) of the time point halving gives way to a scan.
constexpr uint64_t Nearness = 100000;
constexpr uint64_t ScanChunk = 4096;

using brx::Usable;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > ~uint64_t{0} - b ? ~uint64_t{0} : a + b;
}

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
        o += status == Status::Success ? brx::RecordLength(*found) : Slot;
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
                o += brx::RecordLength(*found);
            } else {
                o += Slot;
            }
        }
    }
};

} // namespace

bool Device::findBRXOffsetFromTimepoint(uint64_t timepoint, uint64_t& offset,
                                        std::shared_ptr<BRX>& record,
                                        const BRXExtractionSettings& settings,
                                        std::optional<BRXMetadata> metadata) {
    if (!metadata || metadata->diskSize <= AreaStart || !metadata->firstRecord ||
        !metadata->lastRecord) {
        raise(Type::RequiredParameterNull);
        return false;
    }
    const BRXMetadata& log = *metadata;
    if (log.firstRecord->getTimestamp() >= timepoint) {
        offset = log.firstRecordLocation;
        record = log.firstRecord;
        return true;
    }
    if (log.lastRecord->getTimestamp() < timepoint) {
        raise(Type::ParameterOutOfRange);
        return false;
    }
    BRXParser parser(report);
    const uint64_t length = log.diskSize - AreaStart;
    const uint64_t span = log.isOverlapped ? length
                                           : std::min(log.bufferEnd, log.diskSize) -
                                                 std::min(log.firstRecordLocation, log.bufferEnd);
    const bool aged = !settings.parseOldRecords && log.scriptTimestamp != BRXMetadata::Unknown;
    Nearest nearest{timepoint, log.firstRecordLocation, length, span,
                    aged ? log.scriptTimestamp + 1 : 0};
    std::vector<uint8_t> block(Block);
    const auto readBlock = [&](uint64_t at) {
        const auto got = brxReadLogicalDisk(at, block.data(), Block, metadata);
        if (got && *got >= Block)
            return true;
        raise(Type::FailedToRead);
        return false;
    };

    uint64_t base = log.firstRecordLocation;
    if (base % Block != 0) {
        // Only from the oldest record on: in a wrapped log the records
        // before it are the newest.
        const uint64_t holder = base / Block * Block;
        if (!readBlock(holder))
            return false;
        nearest.offerBlock(parser, block, holder, base - holder);
        base = holder + Block;
    }
    // The blocks from base to where the log ends: a whole lap of a wrapped
    // log; of an unwrapped one, from its oldest record on, which filler
    // blocks may put after the area's start.
    const uint64_t end = std::min(log.bufferEnd, log.diskSize);
    const auto n = static_cast<int64_t>(log.isOverlapped ? length / Block
                                        : end > base     ? (end - base + Block - 1) / Block
                                                         : 0);
    const auto positionOf = [&](int64_t index) {
        return static_cast<uint64_t>(static_cast<int64_t>(base) + index * int64_t{Block});
    };

    // The nearest record found, if any.
    const auto answer = [&] {
        if (!nearest.record) {
            raise(Type::BRXNoValidTimestamp);
            return false;
        }
        offset = nearest.position;
        record = nearest.record;
        return true;
    };

    // The scan forward from a block near the time point.
    const auto scan = [&](int64_t from) {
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
            const auto got = brxReadLogicalDisk(pos, chunk.data(), scanChunk, metadata);
            if (!got || *got < scanChunk) {
                raise(Type::FailedToRead);
                return false;
            }
            for (uint64_t i = 0; i < scanChunk;) {
                const auto status =
                    parser.getRecordFromBytes(chunk.data() + i, scanChunk - i, found);
                if (status == Status::NotARecordStart)
                    break;
                if (status == Status::Success && Usable(*found)) {
                    lastDistance = nearest.offer(found, pos + i);
                } else {
                    lastDistance = 0;
                }
                i += status == Status::Success ? brx::RecordLength(*found) : Slot;
            }
            const uint64_t next = pos + scanChunk;
            // Up to the oldest record, round the ring's end too.
            if (log.isOverlapped ? nearest.along(pos) + scanChunk >= length : log.bufferEnd < next)
                break;
            if (lastDistance >= Nearness)
                break;
            pos = next;
        }
        return answer();
    };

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
            const auto search = brx::PreviousWithTimestamp(*this, found, q, parser, *metadata);
            if (search != brx::Found::Yes) {
                raise(search == brx::Found::ReadFailed ? Type::FailedToRead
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
            raise(Type::BRXBufferFormat);
            return false;
        }
        if (t >= timepoint) {
            hi = mid;
            hiTime = t;
        } else if (t + Nearness <= timepoint) {
            lo = mid;
            loTime = t;
        } else {
            return scan(mid);
        }
    }
    if (hi < lo) {
        raise(Type::BRXUnknownError);
        return false;
    }
    // Left early, the search has blocks lo to hi still to offer, not lo alone.
    for (int64_t k = lo; k <= hi && k - lo <= n; ++k) {
        if (!readBlock(positionOf(k)))
            return false;
        nearest.offerBlock(parser, block, positionOf(k));
    }
    return answer();
}

// Whether a message whose first record is timed at most `upTo` is still
// being read.
static bool Unfinished(const BRXParser& parser, uint64_t upTo) {
    const auto& state = parser.extendedMessageState;
    const auto busy = [upTo](const BRXParser::ExtendedMessageState::Slot& slot) {
        return !slot.records.empty() && slot.records.front().getTimestamp() <= upTo;
    };
    return std::any_of(state.slots0D.begin(), state.slots0D.end(), busy) ||
           std::any_of(state.slots0E.begin(), state.slots0E.end(), busy) ||
           std::any_of(state.slots0F.begin(), state.slots0F.end(), busy);
}

// Where older records may follow the log's end (a wrapped log, or one
// written over an earlier log), nothing in a 0x0E or 0x0F message that has
// only its first record before the newest timed one ties its later records
// to it: their check does not cover the first record's time, and the first
// bytes of a network's frames are alike, so they may be an older frame's of
// its slot, which the first record was written over. Such messages are
// untied until the bytes after their last record show where they ended.
struct Untied {
    std::array<bool, 256> slots0E{};
    std::array<bool, 128> slots0F{};
    bool any = false;

    bool& of(uint8_t type, uint16_t slot) {
        return type == 0x0E ? slots0E[slot & 0xFF] : slots0F[slot & 0x7F];
    }
    bool holds(uint8_t type, uint16_t slot) const {
        return type == 0x0E ? slots0E[slot & 0xFF] : type == 0x0F && slots0F[slot & 0x7F];
    }
    void mark(const BRXParser& parser) {
        const auto& state = parser.extendedMessageState;
        const auto take = [&](const auto& slots, auto& into) {
            for (size_t i = 0; i < slots.size(); ++i) {
                into[i] = !slots[i].records.empty() && slots[i].receivedCount <= 1;
                any |= into[i];
            }
        };
        take(state.slots0E, slots0E);
        take(state.slots0F, slots0F);
    }
    // The untied messages still open where the log ends were never logged
    // whole: dropped, with a warning where the window holds them.
    void dropOpen(BRXParser& parser) {
        auto& state = parser.extendedMessageState;
        const auto drop = [&](auto& slots, auto& flags) {
            for (size_t i = 0; i < slots.size(); ++i) {
                if (!flags[i] || slots[i].records.empty())
                    continue;
                const bool inWindow =
                    !parser.messageFilter || slots[i].records.front().filter(parser.messageFilter);
                slots[i].clear();
                if (inWindow && parser.report)
                    parser.report(Type::BRXExtendedSequenceParse, APIEvent::Severity::Warning);
            }
        };
        drop(state.slots0E, slots0E);
        drop(state.slots0F, slots0F);
    }
};

// The farthest past an untied message's last record the bytes are looked at
// for where it ended.
constexpr size_t UntiedLook = 64;

// Whether the records after an untied message's last one show that it ended
// there: bytes never written or torn, a timed record of another message
// (after the newest timed record, an older one), or a record of its slot
// that no frame it could have been written over continues with. A first
// record of its own slot, or the next index of it, fits an older frame of
// the slot as well: the bytes cannot tell. `at` gives the slot that many
// slots on, null where it cannot be read.
template <class At>
static bool EndsAfter(const At& at, uint8_t type, uint16_t slot, uint32_t count) {
    static const BRXParser checker(nullptr);
    std::shared_ptr<BRX> found;
    for (size_t k = 0; k < UntiedLook; ++k) {
        const uint8_t* record = at(k);
        if (!record)
            return false;
        if (record[0] != BRX::SyncByte)
            return true;
        const uint8_t t = record[1];
        if (t >= 0x0D && t <= 0x0F) {
            const auto [index, number] = BRXExtendedMessage::ReadIndexAndSlot(record);
            const uint16_t mask = t == 0x0E ? 0xFF : 0x7F;
            if (t == type && (number & mask) == slot)
                return index != 0 && index != count;
            // Another message's first record is timed; its later records
            // tell nothing.
            if (index == 0)
                return true;
            continue;
        }
        if (t == 0x6A)
            return true;
        if (checker.getRecordFromBytes(record, Slot, found) == Status::Success && Usable(*found))
            return true;
    }
    return false;
}

// What a log read in order has shown so far: the newest time, and of each
// spread-message slot the index of its last record and how many records
// the message it is in holds (0: not known, its first record not seen).
struct Order {
    uint64_t latest = 0;
    struct SlotState {
        int last = -1;
        uint32_t count = 0;
    };
    std::array<SlotState, 128> last0D;
    std::array<SlotState, 256> last0E;
    std::array<SlotState, 128> last0F;
    // The rest of a damaged block record, which holds no records.
    uint64_t damaged = 0;
    // Whether a time fell, by however little.
    bool fell = false;
    // Whether the record continues its slot: the first one seen of the slot
    // (its message began earlier), the next index, or a first record once
    // the slot's message is whole. A device writes a message's records in
    // index order and finishes it before the slot takes a new one; `found`
    // is the record read from `record`, if any.
    bool continues(const uint8_t* record, const BRX* found) {
        const auto [index, number] = BRXExtendedMessage::ReadIndexAndSlot(record);
        SlotState& slot = record[1] == 0x0E   ? last0E[number & 0xFF]
                          : record[1] == 0x0D ? last0D[number & 0x7F]
                                              : last0F[number & 0x7F];
        const bool open = slot.last >= 0 && slot.count > 0 && uint32_t(slot.last) + 1 < slot.count;
        const bool next = index == 0 ? !open : slot.last < 0 || index == slot.last + 1;
        if (index == 0) {
            const auto* first = dynamic_cast<const BRXExtendedMessage*>(found);
            slot.count = first && !first->checksumFailed ? first->recordCount : 0;
        }
        slot.last = index;
        return next;
    }
};

// The first record of `bytes` that breaks the order of a log: a time more
// than times fall below one before it, or a spread-message record that does not continue its
// slot's last one (records of one slot are written in index order, a new
// message from index 0). Either shows a clock set back and a write point
// where the reading does not put one. `length` when there is none.
static size_t OutOfOrder(const uint8_t* bytes, size_t length, Order& order) {
    // Every timed record counts, data and block records too.
    static const BRXParser parser(nullptr);
    std::shared_ptr<BRX> found;
    for (size_t i = 0; i + Slot <= length;) {
        const auto status = parser.getRecordFromBytes(bytes + i, length - i, found);
        if (status == Status::InsufficientData)
            break;
        const uint8_t* record = bytes + i;
        const bool inDamaged = i < order.damaged;
        if (!inDamaged && record[0] == BRX::SyncByte && record[1] >= 0x0D && record[1] <= 0x0F &&
            !order.continues(record, status == Status::Success ? found.get() : nullptr))
            return i;
        if (status == Status::Success && found->type == BRX::Type::BRX6A && found->checksumFailed)
            order.damaged = i + BRX::BlockRecordSize;
        if (status == Status::Success && Usable(*found)) {
            const uint64_t t = found->getTimestamp();
            if (t + BRXTimeFallBound < order.latest)
                return i;
            order.fell |= t < order.latest;
            order.latest = std::max(order.latest, t);
            i += brx::RecordLength(*found);
        } else {
            i += Slot;
        }
    }
    order.damaged = order.damaged > length ? order.damaged - length : 0;
    return length;
}

// After the newest record with a time only the records of messages still
// being read belong to the log, each the next record of its message: the
// first record that is none of these is no data (older bytes a wrapped log
// has not overwritten, an earlier script's records, an empty card). An older
// message's records behind the write point are not passed over to find a
// tail for a newer one, and a message whose check fails on such a tail is
// dropped, with a warning. An untied message completed here stays only where
// the bytes after it show it ended; one of the window that they do not sets
// `doubt` and ends the tail. Takes the slots at `bytes` while they can be
// data; how many bytes it took, and whether the data ended there. `at(k)`:
// the slot k slots past `bytes`, read from the card beyond `length`.
template <class At>
static size_t TakeTail(BRXParser& parser, const uint8_t* bytes, size_t length, Untied& untied,
                       const At& at, bool& ended, bool& doubt) {
    size_t i = 0;
    ended = false;
    doubt = false;
    for (; i + Slot <= length; i += Slot) {
        if (!Unfinished(parser, ~uint64_t{0})) {
            ended = true;
            break;
        }
        const uint8_t* record = bytes + i;
        if (record[0] != BRX::SyncByte) {
            ended = true;
            break;
        }
        const uint8_t type = record[1];
        if (type == 0x00 || type == 0x01 || type == 0x0A)
            continue;
        if (type < 0x0D || type > 0x0F) {
            // A record whose check fails holds nothing to go by: newer or
            // older, the records after it decide.
            static const BRXParser checker(nullptr);
            std::shared_ptr<BRX> found;
            if (checker.getRecordFromBytes(record, Slot, found) == Status::Success &&
                found->checksumFailed && found->type != BRX::Type::BRX6A)
                continue;
            ended = true;
            break;
        }
        const auto [index, slotNumber] = BRXExtendedMessage::ReadIndexAndSlot(record);
        const auto& state = parser.extendedMessageState;
        const BRXParser::ExtendedMessageState::Slot* slot =
            type == 0x0E ? &state.slots0E[slotNumber & 0xFF]
            : slotNumber < state.slots0D.size()
                ? (type == 0x0D ? &state.slots0D[slotNumber] : &state.slots0F[slotNumber])
                : nullptr;
        // A first record is timed: after the newest one, it is older data;
        // so is a record that does not continue the message its slot holds.
        // A record of an idle slot is passed over: its message began before
        // the window, or is older data.
        if (index == 0 || !slot || (!slot->records.empty() && index != slot->receivedCount)) {
            ended = true;
            break;
        }
        if (slot->records.empty())
            continue;
        const bool closes = untied.holds(type, slotNumber) && index + 1u == slot->expectedCount;
        const uint32_t count = slot->expectedCount;
        const size_t before = parser.records.size();
        if (!parser.parseBytes(record, Slot)) {
            if (parser.report)
                parser.report(Type::BRXExtendedSequenceParse, APIEvent::Severity::Warning);
            ended = true;
            break;
        }
        if (!closes || parser.records.size() == before)
            continue;
        untied.of(type, slotNumber) = false;
        if (EndsAfter([&](size_t k) { return at(i / Slot + 1 + k); }, type, slotNumber, count))
            continue;
        // In doubt: not handed on; of the window, the window fails.
        const bool inWindow =
            !parser.messageFilter || parser.records[before].filter(parser.messageFilter);
        parser.records.erase(parser.records.begin() + std::ptrdiff_t(before), parser.records.end());
        if (inWindow) {
            doubt = true;
            ended = true;
            i += Slot;
            break;
        }
    }
    return i;
}

// The farthest a message's records are looked for past where the log ends.
constexpr uint64_t ContinuationReach = 0x40000;

// Whether a message of the window still being read where the log ends goes
// on in the records from `from` on and ends there whole, tied to its
// start by its check (a 0x0D message's covers its time; a 0x0E or 0x0F
// message needs a later record before the tail for it): then the log does
// not end there, its times do not rise from its oldest record (a clock set
// back hid the write point, or that the ring wrapped), and its order cannot
// be shown. No value: a read failed.
static std::optional<bool> ContinuesPastEnd(Device& device, const BRXParser& parser,
                                            const BRXMetadata& metadata, uint64_t from) {
    BRXParser probe(nullptr, BRXParser::Settings::MessageRecordsOnly);
    bool any = false;
    const auto take = [&](auto& into, const auto& slots, bool tiedByTime) {
        for (size_t i = 0; i < slots.size(); ++i) {
            const auto& slot = slots[i];
            if (slot.records.empty() || (!tiedByTime && slot.receivedCount < 2) ||
                (parser.messageFilter && !slot.records.front().filter(parser.messageFilter)))
                continue;
            into[i] = slot;
            any = true;
        }
    };
    const auto& state = parser.extendedMessageState;
    auto& mine = probe.extendedMessageState;
    take(mine.slots0D, state.slots0D, true);
    take(mine.slots0E, state.slots0E, false);
    take(mine.slots0F, state.slots0F, false);
    const uint64_t length = metadata.diskSize - AreaStart;
    const uint64_t step = std::min(ScanChunk, length);
    const uint64_t reach = std::min(length, ContinuationReach);
    std::vector<uint8_t> chunk(step);
    for (uint64_t walked = 0; any && walked < reach;) {
        const auto got = device.brxReadLogicalDisk(from + walked, chunk.data(), step, metadata);
        if (!got || *got < step)
            return std::nullopt;
        for (uint64_t i = 0; any && i + Slot <= step;) {
            const uint8_t* record = chunk.data() + i;
            if (record[0] != BRX::SyncByte)
                return false;
            const uint8_t type = record[1];
            // A block record's bytes are no records.
            const uint64_t advance = type == 0x6A ? BRX::BlockRecordSize : Slot;
            i += advance;
            walked += advance;
            if (type < 0x0D || type > 0x0F)
                continue;
            const auto [index, number] = BRXExtendedMessage::ReadIndexAndSlot(record);
            auto* slot = type == 0x0E    ? &mine.slots0E[number & 0xFF]
                         : number >= 128 ? nullptr
                         : type == 0x0D  ? &mine.slots0D[number]
                                         : &mine.slots0F[number];
            if (!slot || slot->records.empty())
                continue;
            if (index != slot->receivedCount || !probe.parseBytes(record, Slot))
                slot->clear();
            if (!probe.records.empty())
                return true;
            any = std::any_of(mine.slots0D.begin(), mine.slots0D.end(),
                              [](const auto& s) { return !s.records.empty(); }) ||
                  std::any_of(mine.slots0E.begin(), mine.slots0E.end(),
                              [](const auto& s) { return !s.records.empty(); }) ||
                  std::any_of(mine.slots0F.begin(), mine.slots0F.end(),
                              [](const auto& s) { return !s.records.empty(); });
        }
    }
    return false;
}

// Whether the times of a log fall anywhere from its oldest record on, by
// however little: read whole, a log whose times span no more than they may
// fall. No value: a read failed.
static std::optional<bool> FallsAnywhere(Device& device, const BRXMetadata& metadata) {
    const uint64_t length = metadata.diskSize - AreaStart;
    uint64_t offset = metadata.firstRecordLocation;
    // Up to the newest record: older ones stand behind it.
    uint64_t left =
        metadata.isOverlapped ? length : metadata.bufferEnd - std::min(offset, metadata.bufferEnd);
    if (metadata.lastRecord && metadata.lastRecordLocation != BRXMetadata::Unknown)
        left = std::min(left, (metadata.lastRecordLocation + length - offset) % length +
                                  brx::RecordLength(*metadata.lastRecord));
    std::vector<uint8_t> chunk(Chunk);
    Order order;
    while (left >= Slot) {
        const uint64_t amount = std::min(left, Chunk);
        const auto got = device.brxReadLogicalDisk(offset, chunk.data(), amount, metadata);
        if (!got || *got < amount)
            return std::nullopt;
        if (OutOfOrder(chunk.data(), size_t(amount), order) < amount || order.fell)
            return true;
        left -= amount;
        offset = AreaStart + (offset + amount - AreaStart) % length;
    }
    return false;
}

// Back along the log from the record at `offset`, where a window from
// `start` begins to read: a timed record more than times fall before
// `start`, none before which is timed at or after it; the oldest record
// when there is none. A chunk of whole blocks a read. No value: a read
// failed.
static std::optional<uint64_t> WindowReadStart(Device& device, const BRXParser& parser,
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
        const auto got =
            device.brxReadLogicalDisk(AreaStart + from, chunk.data(), end - from, metadata);
        if (!got || *got < end - from)
            return std::nullopt;
        const auto timed = brx::ScanTimed(parser, chunk.data(), end - from, end - from);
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

bool Device::parseBRX(BRXMetadata& metadata, const BRXExtractionSettings& settings,
                      const BRXMessageReadFilter& filter) {
    return parseBRXWindow(metadata, settings, filter, nullptr);
}

// The latest record start along the log from its oldest record before which
// every time lies below `start`, as a walk over the whole log found it.
static uint64_t WalkedReadStart(const BRXLogWalk& walk, uint64_t start) {
    const auto after =
        std::partition_point(walk.marks.begin(), walk.marks.end(),
                             [&](const BRXLogWalk::Mark& m) { return m.newestBefore < start; });
    return after == walk.marks.begin() ? 0 : std::prev(after)->along;
}

bool Device::parseBRXWindow(BRXMetadata& metadata, const BRXExtractionSettings& settings,
                            const BRXMessageReadFilter& filter, const BRXLogWalk* walk) {
    if (filter.endTimestamp < filter.startTimestamp) {
        raise(Type::ParameterOutOfRange, APIEvent::Severity::Warning);
        return true;
    }
    uint64_t offset = 0;
    std::shared_ptr<BRX> start;
    if (!findBRXOffsetFromTimepoint(filter.startTimestamp, offset, start, settings, metadata)) {
        raise(Type::BRXNoValidTimestamp);
        return false;
    }
    const uint64_t size = metadata.diskSize;
    const uint64_t length = size - AreaStart;
    if (offset >= size)
        offset = offset - size + AreaStart;
    // Times fall: records of the window's start may stand before the one
    // found.
    if (walk) {
        offset = AreaStart + (metadata.firstRecordLocation - AreaStart +
                              WalkedReadStart(*walk, filter.startTimestamp)) %
                                 length;
    } else {
        BRXParser searcher(report);
        const auto from =
            WindowReadStart(*this, searcher, metadata, offset, *start, filter.startTimestamp);
        if (!from) {
            raise(Type::FailedToRead);
            return false;
        }
        offset = *from;
    }
    // Distances along the log from the window's start, in ring order: to
    // where the data ends and to the byte after the newest timed record.
    const auto distance = [&](uint64_t to) {
        return (to + length - offset) % length;
    };
    uint64_t left = metadata.isOverlapped
                        ? distance(metadata.bufferEnd)
                        : metadata.bufferEnd - std::min(offset, metadata.bufferEnd);
    if (metadata.isOverlapped && left == 0)
        left = length; // from the oldest record: the whole ring
    uint64_t untilTail = left;
    if (metadata.lastRecord && metadata.lastRecordLocation != BRXMetadata::Unknown)
        untilTail = std::min(left, distance(metadata.lastRecordLocation) +
                                       brx::RecordLength(*metadata.lastRecord));

    // Older records may follow where the log ends: behind the write point of
    // a wrapped log, an earlier log's behind an unwrapped one, and at the
    // start of an area the log fills, which may have wrapped one slot short.
    bool olderFollows = metadata.isOverlapped || metadata.bufferEnd >= size;
    if (!olderFollows) {
        uint8_t head[Slot] = {};
        const auto got = brxReadLogicalDisk(metadata.bufferEnd, head, Slot, metadata);
        olderFollows = !got || *got < Slot || head[0] == BRX::SyncByte;
    }

    // In a log that fills the area, times that fall may hide where the ring
    // was written round: a log whose newest and oldest times lie no further
    // apart than times fall drops no more there than inside a lap, and the
    // order it is read in cannot be shown once its times fall anywhere.
    const bool full = metadata.isOverlapped || metadata.bufferEnd >= size;
    const uint64_t newest = metadata.lastRecord ? metadata.lastRecord->getTimestamp() : 0;
    const uint64_t oldest = metadata.firstRecord ? metadata.firstRecord->getTimestamp() : 0;
    if (full && newest <= SaturatingAdd(oldest, BRXTimeFallBound)) {
        const auto fell = walk ? std::optional(walk->fell) : FallsAnywhere(*this, metadata);
        if (!fell || *fell) {
            raise(fell ? Type::BRXBufferFormat : Type::FailedToRead);
            return false;
        }
    }

    BRXParser parser(report, BRXParser::Settings::MessageRecordsOnly);
    auto window = filter;
    // Nothing older than the script is the current log's.
    if (!settings.parseOldRecords && metadata.scriptTimestamp != BRXMetadata::Unknown)
        window.startTimestamp = std::max(window.startTimestamp, metadata.scriptTimestamp + 1);
    parser.messageFilter = std::make_shared<BRXMessageReadFilter>(window);
    std::vector<uint8_t> chunk(Chunk);
    Order order;
    bool inTail = false;
    Untied untied;
    // Where the chunk read last starts, and how much it holds: the tail
    // looks past its end on the card.
    uint64_t chunkAt = offset;
    uint64_t chunkLength = 0;
    uint8_t beyond[Slot];
    const auto slotAt = [&](uint64_t from) -> const uint8_t* {
        if (from + Slot <= chunkLength)
            return chunk.data() + from;
        const auto got = brxReadLogicalDisk(chunkAt + from, beyond, Slot, metadata);
        return got && *got >= Slot ? beyond : nullptr;
    };
    // Where the extraction stopped reading.
    uint64_t resume = offset;
    while (left >= Slot) {
        const uint64_t amount = std::min(left, Chunk);
        bool got = false;
        for (int attempt = 1; attempt <= ChunkAttempts && !got; ++attempt) {
            const auto n = brxReadLogicalDisk(offset, chunk.data(), amount, metadata);
            got = n && *n == amount;
            if (!got && attempt < ChunkAttempts)
                raise(Type::FailedToRead, APIEvent::Severity::Warning);
        }
        if (!got) {
            raise(Type::FailedToRead);
            return false;
        }
        chunkAt = offset;
        chunkLength = amount;
        // The records before the tail parse as they stand, while their times
        // rise; a block record cut off by the chunk's end is read whole with
        // the next chunk.
        size_t consumed = 0;
        size_t plain = size_t(std::min(untilTail, amount));
        const size_t fall = OutOfOrder(chunk.data(), plain, order);
        const bool falls = fall < plain;
        plain = fall;
        const bool parsed = parser.parseBytes(chunk.data(), plain, consumed);
        bool ended = falls;
        bool doubt = false;
        if (parsed && !falls && consumed == plain && plain < amount) {
            if (!inTail && olderFollows)
                untied.mark(parser);
            inTail = true;
            const size_t tailAt = plain;
            consumed += TakeTail(
                parser, chunk.data() + plain, size_t(amount - plain), untied,
                [&](size_t k) { return slotAt(tailAt + k * Slot); }, ended, doubt);
        }
        // What was parsed goes out also when the rest cannot be. The end is
        // inclusive, and times fall: past it once a time lies more than they
        // fall beyond it.
        const bool last = order.latest > SaturatingAdd(filter.endTimestamp, BRXTimeFallBound);
        if (!dispatchBRXMessages(parser))
            return false;
        // A whole frame of the window, or a new frame's first record over
        // an older frame of its slot: the bytes do not tell.
        if (doubt) {
            raise(Type::BRXExtendedSequenceParse);
            return false;
        }
        if (!parsed) {
            raise(Type::BRXRecordParse);
            return false;
        }
        // Times that fall: the searches cannot have found the window's
        // messages, nor the log's order.
        if (falls) {
            raise(Type::BRXBufferFormat);
            return false;
        }
        // Past the window's end once no message of it is still being read.
        if (last && !Unfinished(parser, filter.endTimestamp))
            return true;
        resume = offset + consumed;
        // Nothing more to take before the newest record (a damaged block
        // record that the bytes left cannot hold): the records after it
        // would be lost without a word.
        if (consumed == 0 && !ended && untilTail >= Slot) {
            raise(Type::BRXRecordParse);
            return false;
        }
        if (ended || consumed == 0)
            break;
        left -= consumed;
        untilTail -= std::min<uint64_t>(untilTail, consumed);
        offset += consumed;
        if (offset >= size)
            offset = AreaStart + (offset - size);
    }
    untied.dropOpen(parser);
    if (Unfinished(parser, filter.endTimestamp)) {
        const auto continues = ContinuesPastEnd(*this, parser, metadata, resume);
        if (!continues) {
            raise(Type::FailedToRead);
            return false;
        }
        if (*continues) {
            raise(Type::BRXBufferFormat);
            return false;
        }
    }
    // The data ended with a message of the window still open: it was never
    // logged whole.
    if (Unfinished(parser, filter.endTimestamp))
        raise(Type::BRXExtendedSequenceParse, APIEvent::Severity::Warning);
    return true;
}

bool Device::dispatchBRXMessages(BRXParser& parser) {
    // A one-record message whose check fails is no message logged: torn by
    // power lost while it was written, or damaged since. Its bytes are not
    // handed on as one.
    const auto failed = std::erase_if(parser.records, [](const BRXParsedRecord& record) {
        return record.type == BRX::Type::BRX0B && record.checksumFailed;
    });
    if (failed)
        raise(Type::BRXRecordParse, APIEvent::Severity::Warning);
    std::vector<std::shared_ptr<Packet>> packets;
    if (!parser.extractMessagePackets(packets)) {
        raise(Type::BRXRecordParse);
        return false;
    }
    if (!com || !com->decoder)
        return false;
    for (const auto& packet : packets) {
        std::shared_ptr<Message> message;
        if (!com->decoder->decode(message, packet))
            return false;
        com->dispatchMessage(message);
    }
    return true;
}

// Reads the log from its oldest record to its end: the event of a broken
// order (a clock set back while it logged) or of a failed read, if any. A
// window is found by its time: only where the times rise through the whole
// log, within what they may fall, are all of its messages where it reads.
static std::optional<Type> TimesFall(Device& device, const BRXMetadata& metadata,
                                     BRXLogWalk& walk) {
    const uint64_t size = metadata.diskSize;
    const uint64_t length = size - AreaStart;
    uint64_t offset = metadata.firstRecordLocation;
    uint64_t left =
        metadata.isOverlapped ? length : metadata.bufferEnd - std::min(offset, metadata.bufferEnd);
    // Up to the newest record's end the slots' records continue each other;
    // behind it stand older ones.
    uint64_t untilTail = left;
    if (metadata.lastRecord && metadata.lastRecordLocation != BRXMetadata::Unknown)
        untilTail = std::min(left, (metadata.lastRecordLocation + length - offset) % length +
                                       brx::RecordLength(*metadata.lastRecord));
    // A wrapped log was written all round: up to its newest record every slot
    // is a record's, but inside a block record that fails its checks. One
    // never written shows an unwrapped log whose times fell where the wrap
    // seemed to be.
    const uint64_t toNewest = metadata.isOverlapped ? untilTail : 0;
    uint64_t along = 0;
    uint64_t damagedUntil = 0;
    BRXParser parser(nullptr);
    std::vector<uint8_t> chunk(Chunk);
    Order order;
    uint64_t& latest = order.latest;
    uint64_t nextMark = 0;
    while (left >= Slot) {
        const uint64_t amount = std::min(left, Chunk);
        const auto got = device.brxReadLogicalDisk(offset, chunk.data(), amount, metadata);
        if (!got || *got < amount)
            return Type::FailedToRead;
        // A block record across the chunk's end is read whole with the next.
        size_t walked = 0;
        std::shared_ptr<BRX> found;
        while (walked + Slot <= amount) {
            const uint64_t here = along + walked;
            const uint8_t* record = chunk.data() + walked;
            // A window may start here; not inside a damaged block record,
            // whose bytes hold no records.
            if (here >= nextMark && here >= damagedUntil) {
                walk.marks.push_back({here, latest});
                nextMark = here + ScanChunk;
            }
            // Most records are whole messages in one: their time read as
            // they stand.
            if (record[0] == BRX::SyncByte && record[1] == 0x0B) {
                if (const auto t = BRX0B::CheckedTime(record)) {
                    if (*t + BRXTimeFallBound < latest)
                        return Type::BRXBufferFormat;
                    walk.fell |= here < untilTail && *t < latest;
                    latest = std::max(latest, *t);
                }
                walked += Slot;
                continue;
            }
            const auto status =
                parser.getRecordFromBytes(chunk.data() + walked, size_t(amount - walked), found);
            if (status == Status::InsufficientData && walked > 0 && amount == Chunk)
                break;
            if (status == Status::NotARecordStart && here < toNewest && here >= damagedUntil)
                return Type::BRXBufferFormat;
            if (here < untilTail && here >= damagedUntil && record[0] == BRX::SyncByte &&
                record[1] >= 0x0D && record[1] <= 0x0F &&
                !order.continues(record, status == Status::Success ? found.get() : nullptr))
                return Type::BRXBufferFormat;
            if (status == Status::Success && found->type == BRX::Type::BRX6A &&
                found->checksumFailed)
                damagedUntil = here + BRX::BlockRecordSize;
            if (status == Status::Success && Usable(*found)) {
                if (found->getTimestamp() + BRXTimeFallBound < latest)
                    return Type::BRXBufferFormat;
                walk.fell |= here < untilTail && found->getTimestamp() < latest;
                latest = std::max(latest, found->getTimestamp());
                walked += brx::RecordLength(*found);
            } else {
                walked += Slot;
            }
        }
        if (walked == 0)
            break;
        along += walked;
        left -= std::min<uint64_t>(left, walked);
        offset = AreaStart + (offset + walked - AreaStart) % length;
    }
    return std::nullopt;
}

bool Device::readBRX(const BRXExtractionSettings& settings) {
    if (isOnline())
        goOffline();
    const auto size = getBRXDiskSize();
    if (!size)
        return false;
    const auto status = getScriptStatus();
    const bool running = status && status->isRuneletRunning;
    const bool restart = settings.stopRuneletScript && running;
    if (restart)
        stopScript();

    bool result = false;
    const auto logOffset = getBRXOffsetInLogicalDisk();
    if (!logOffset) {
        raise(Type::FailedToRead);
    } else {
        if (*logOffset != 0)
            diskReadDriver->brxOffset = *logOffset;
        BRXMetadata metadata;
        metadata.diskSize = *size;
        if (probeBRX(metadata, settings)) {
            if (settings.filters.empty()) {
                result = parseBRX(metadata, settings, BRXMessageReadFilter{});
            } else {
                BRXLogWalk walk;
                const auto fall = TimesFall(*this, metadata, walk);
                if (fall)
                    raise(*fall);
                result = !fall;
                for (const auto& filter : settings.filters)
                    if (result && !parseBRXWindow(metadata, settings, filter, &walk)) {
                        result = false;
                        break;
                    }
            }
        }
    }
    if (restart)
        startScript(Disk::MemoryType::SD);
    return result;
}

} // namespace qorzen
