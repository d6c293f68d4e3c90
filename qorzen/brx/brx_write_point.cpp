// The judgement of a full log's write point from its whole ring, read once.

#include "qorzen/brx/brx_write_point.h"

#include "qorzen/brx/brx.h"
#include "qorzen/brx/brx_area.h"
#include "qorzen/brx/brx_message.h"
#include "qorzen/brx/brx_order.h"
#include "qorzen/brx/brx_parsed_record.h"
#include "qorzen/brx/brx_parser.h"

#include <algorithm>
#include <array>

namespace qorzen::brx {

namespace {

// Spread-message slots, of the three types one after the other.
constexpr uint16_t Slots = 128 + 256 + 128;

uint16_t SlotKey(const uint8_t* record, uint16_t number) {
    return record[1] == 0x0D   ? uint16_t(number & 0x7F)
           : record[1] == 0x0E ? uint16_t(128 + (number & 0xFF))
                               : uint16_t(384 + (number & 0x7F));
}

// What a judgement may hold and read: a ring of more records is not judged.
constexpr size_t MostItems = size_t{1} << 21;
// Records read, all starts together, before the judgement gives up: every
// start read whole on a ring of up to 16,384 records (512 KiB), at least
// `ReadBudget` on a smaller one, and never more than `MostReads`.
constexpr uint64_t ReadBudget = uint64_t{1} << 25;
constexpr uint64_t MostReads = uint64_t{1} << 28;

uint64_t PlusBound(uint64_t t) {
    return t > ~uint64_t{0} - BRXTimeFallBound ? ~uint64_t{0} : t + BRXTimeFallBound;
}

} // namespace

WritePointJudge::WritePointJudge(uint64_t ringLength, uint64_t script)
    : ring(ringLength), script(script) {
    items.reserve(size_t(std::min<uint64_t>(ringLength / Slot, 1 << 16)));
}

void WritePointJudge::timed(uint64_t along, uint64_t time, bool message) {
    if (items.size() >= MostItems || time <= script) {
        spoiled = true;
        return;
    }
    items.push_back({time, uint32_t(along / Slot), 0, 0, 0, 0, 0, 0, message ? Message : Data});
}

void WritePointJudge::torn(uint64_t along, bool foreign) {
    if (items.size() >= MostItems) {
        spoiled = true;
        return;
    }
    tornTwice |= tornAt.has_value();
    tornAt = items.size();
    items.push_back({None, uint32_t(along / Slot), 0, 0, 0, 0, 0, 0, foreign ? TornForeign : Torn});
}

void WritePointJudge::unwritten(uint64_t along) {
    // One run only, at the write point.
    if (unwrittenFrom && along != unwrittenTo)
        spoiled = true;
    if (!unwrittenFrom)
        unwrittenFrom = along;
    unwrittenTo = along + Slot;
}

void WritePointJudge::spread(uint64_t along, const uint8_t* record, std::optional<uint64_t> time,
                             uint32_t count) {
    const auto [index, number] = BRXExtendedMessage::ReadIndexAndSlot(record);
    // A first record whose check fails is torn.
    if (index == 0 && !time) {
        torn(along);
        return;
    }
    if (items.size() >= MostItems || (index == 0 && *time <= script)) {
        spoiled = true;
        return;
    }
    Item it{
        time.value_or(None), uint32_t(along / Slot), count, 0, 0, 0, SlotKey(record, number), index,
        SpreadRecord};
    if (index == 0) {
        BRXParsedRecord::First(record, it.middle);
    } else {
        it.middle = BRXParsedRecord::LaterSum(record, false);
        it.ending = BRXParsedRecord::LaterSum(record, true);
        // A 0x0F message's words sum to zero; the others' to their stored sum.
        it.stored = record[1] == 0x0F ? 0 : BRX::ReadU32(record + 28);
    }
    items.push_back(it);
}

// The starts the times, the slots' plain breaks and a torn record allow.
// Read from a start, a time falls too far where an earlier-read one exceeds
// it by more than the bound; a slot's record breaks its order where its
// index neither starts a message nor follows the slot's last one. Each such
// pair is harmless only where the start stands between them, or just after
// the later one, which is then read last and may be torn; the pair read
// round the ring's end (the slot's last record, then its first) counts once
// the start lies among the slot's records. A torn record is read last.
std::vector<uint8_t> WritePointJudge::candidates() const {
    const size_t n = items.size();
    std::vector<uint8_t> allowed(n, 0);
    if (tornTwice)
        return allowed;
    // Pairs in ring order that fall too far: the start lies after the
    // latest earlier one of any, at or before the first later one.
    std::optional<size_t> firstLate;
    std::optional<size_t> lastEarly;
    uint64_t top = 0;
    for (size_t k = 0; k < n && !firstLate; ++k) {
        if (items[k].time == None)
            continue;
        if (PlusBound(items[k].time) < top)
            firstLate = k;
        top = std::max(top, items[k].time);
    }
    // From each start on to the ring's end, the newest time; before it, the
    // oldest.
    std::vector<uint64_t> newestFrom(n + 1, 0);
    uint64_t low = None;
    for (size_t k = n; k-- > 0;) {
        const uint64_t t = items[k].time;
        newestFrom[k] = newestFrom[k + 1];
        if (t == None)
            continue;
        if (!lastEarly && low != None && t > PlusBound(low))
            lastEarly = k;
        newestFrom[k] = std::max(newestFrom[k], t);
        low = std::min(low, t);
    }
    // The slots' plain breaks, as ranges of allowed starts: of a pair read
    // `a` then `b`, the starts from after `a` round to just after `b`. A
    // message read from its first record `f` on cannot be followed by a
    // first record while it is open, nor by a later record once whole:
    // the start lies after `f`, at or before the one that follows (just
    // after it where that one is a later record, which may be torn).
    std::vector<int32_t> cover(n + 1, 0);
    int32_t ranges = 0;
    const auto allowStarts = [&](size_t from, size_t to) {
        from %= n;
        to %= n;
        ++ranges;
        ++cover[from];
        --cover[to + 1];
        if (from > to) {
            --cover[n];
            ++cover[0];
        }
    };
    std::array<int64_t, Slots> first;
    std::array<int64_t, Slots> last;
    // Of each slot, the first record of the message its last record is in,
    // where read since.
    std::array<int64_t, Slots> opened;
    first.fill(-1);
    last.fill(-1);
    opened.fill(-1);
    const auto pair = [&](size_t a, size_t b) {
        const Item& before = items[a];
        const Item& after = items[b];
        const int64_t f = opened[after.key];
        if (after.index != 0 && after.index != before.index + 1) {
            allowStarts(a + 1, b + 1);
        } else if (f >= 0 && items[size_t(f)].count > 0) {
            const bool whole = uint32_t(before.index) + 1 >= items[size_t(f)].count;
            if (after.index == 0 && !whole)
                allowStarts(size_t(f) + 1, b);
            else if (after.index != 0 && whole)
                allowStarts(size_t(f) + 1, b + 1);
        }
    };
    for (size_t k = 0; k < n; ++k) {
        const Item& it = items[k];
        if (it.kind != SpreadRecord)
            continue;
        if (last[it.key] >= 0)
            pair(size_t(last[it.key]), k);
        if (it.index == 0)
            opened[it.key] = int64_t(k);
        else if (last[it.key] < 0 || it.index != items[size_t(last[it.key])].index + 1)
            opened[it.key] = -1;
        if (first[it.key] < 0)
            first[it.key] = int64_t(k);
        last[it.key] = int64_t(k);
    }
    for (size_t key = 0; key < Slots; ++key)
        if (first[key] >= 0 && first[key] != last[key])
            pair(size_t(last[key]), size_t(first[key]));
    // Behind bytes that start no record, the oldest one.
    std::optional<size_t> afterUnwritten;
    if (unwrittenFrom) {
        const auto next = std::find_if(items.begin(), items.end(), [&](const Item& it) {
            return uint64_t(it.at) * Slot >= unwrittenTo;
        });
        afterUnwritten = next == items.end() ? 0 : size_t(next - items.begin());
    }
    const std::optional<size_t> afterTorn =
        tornAt ? std::optional<size_t>((*tornAt + 1) % n) : std::nullopt;
    int32_t covered = 0;
    uint64_t oldestBefore = None;
    for (size_t s = 0; s < n; ++s) {
        covered += cover[s];
        const bool pairsAllow = !firstLate || (lastEarly && s > *lastEarly && s <= *firstLate);
        const bool roundAllows =
            s == 0 || oldestBefore == None || newestFrom[s] <= PlusBound(oldestBefore);
        allowed[s] = covered == ranges && pairsAllow && roundAllows &&
                     (!afterUnwritten || s == *afterUnwritten) && (!afterTorn || s == *afterTorn);
        if (items[s].time != None)
            oldestBefore = std::min(oldestBefore, items[s].time);
    }
    return allowed;
}

// The ring read from `start`: whether a device can have written it in that
// order, and the messages a reader completes, by their last record. The
// record read last may be torn: it breaks nothing, and its message is not
// whole.
bool WritePointJudge::fits(size_t start, std::vector<uint32_t>& messages, uint64_t& budget) const {
    struct SlotState {
        int32_t last = -1;
        uint32_t count = 0; // 0: its first record not read
        uint32_t running = 0;
        bool started = false;
        uint32_t first = 0; // the item of its first record
    };
    std::array<SlotState, Slots> slots{};
    const size_t n = items.size();
    uint64_t latest = 0;
    for (size_t k = 0, i = start; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
        // Out of budget: not judged.
        if (budget == 0)
            return false;
        --budget;
        const Item& it = items[i];
        const bool readLast = k + 1 == n;
        if (it.kind == Torn || it.kind == TornForeign) {
            if (!readLast)
                return false;
            continue;
        }
        if (it.time != None) {
            if (PlusBound(it.time) < latest)
                return false;
            latest = std::max(latest, it.time);
        }
        if (it.kind == Message) {
            messages.push_back(it.at);
            continue;
        }
        if (it.kind != SpreadRecord)
            continue;
        SlotState& s = slots[it.key];
        // A device finishes a slot's message before it starts the next,
        // from index 0.
        const bool whole = s.last >= 0 && s.count > 0 && uint32_t(s.last) + 1 >= s.count;
        const bool open = s.last >= 0 && s.count > 0 && !whole;
        if (it.index == 0) {
            if (open)
                return false;
            s.count = it.count;
            s.started = true;
            s.running = it.middle;
            s.first = uint32_t(i);
        } else if (s.last < 0) {
            s.started = false;
        } else if (int32_t(it.index) != s.last + 1 || whole) {
            if (readLast)
                continue;
            return false;
        }
        s.last = it.index;
        if (!s.started || s.count == 0)
            continue;
        const bool ends = uint32_t(it.index) + 1 == s.count;
        if (it.index > 0)
            s.running += ends ? it.ending : it.middle;
        if (!ends)
            continue;
        // A message whose check fails was torn at its last record.
        if (it.index > 0 && s.running != it.stored) {
            if (readLast)
                continue;
            return false;
        }
        messages.push_back(it.at);
    }
    // A message left open at the end that the records after the stop make
    // whole, the bytes after them showing its end: the device finished it,
    // and stopped further on.
    for (uint16_t key = 0; key < Slots; ++key) {
        const SlotState& s = slots[key];
        if (s.started && s.count > 0 && s.last >= 0 && uint32_t(s.last) + 1 < s.count &&
            continuedPastStop(start, key, uint32_t(s.last) + 1, s.count, s.running,
                              items[s.first].time, budget))
            return false;
    }
    return true;
}

bool WritePointJudge::unwrittenSlot(uint64_t slot) const {
    return unwrittenFrom && slot * Slot >= *unwrittenFrom && slot * Slot < unwrittenTo;
}

bool WritePointJudge::continuedPastStop(size_t start, uint16_t key, uint32_t next, uint32_t count,
                                        uint32_t running, uint64_t time, uint64_t& budget) const {
    const size_t n = items.size();
    const uint64_t ringSlots = ring / Slot;
    uint32_t sum = running;
    // As far as one message's records reach.
    const size_t reach = std::min<size_t>(n, BRXExtendedMessage::MaxRecords);
    for (size_t k = 0, i = start; k < reach; ++k, i = i + 1 == n ? 0 : i + 1) {
        // Out of budget: not judged.
        if (budget == 0)
            return false;
        --budget;
        const Item& it = items[i];
        if (it.kind != SpreadRecord || it.key != key)
            continue;
        if (it.index != next)
            return false;
        if (next + 1 < count) {
            sum += it.middle;
            ++next;
            continue;
        }
        if (sum + it.ending != it.stored)
            return false;
        // Right after its last record: bytes that start no record, a record
        // older than the message, or one of its slot that cannot follow it.
        const uint64_t after = (uint64_t(it.at) + 1) % ringSlots;
        if (unwrittenSlot(after))
            return true;
        const Item& following = items[i + 1 == n ? 0 : i + 1];
        if (following.at != after)
            return false;
        if (following.kind == TornForeign ||
            (following.kind == SpreadRecord && following.key == key && following.index != 0))
            return true;
        return following.kind != Torn && following.time != None && following.time < time;
    }
    return false;
}

WritePointJudge::Result WritePointJudge::judge() const {
    const size_t n = items.size();
    if (spoiled || n == 0)
        return {};
    // A record of no type is a torn head only where it stands over what is
    // left of an older block record; elsewhere no reader knows it.
    if (tornAt && items[*tornAt].kind == TornForeign &&
        !unwrittenSlot((uint64_t(items[*tornAt].at) + 1) % (ring / Slot)))
        return {};
    const auto allowed = candidates();
    uint64_t budget = std::clamp<uint64_t>(uint64_t(n) * n, ReadBudget, MostReads);
    std::vector<uint32_t> shown;
    std::vector<uint32_t> messages;
    std::optional<size_t> chosen;
    // The walk's own start first: where the others agree with it, the log
    // reads as the probe found it.
    for (size_t s = 0; s < n; ++s) {
        if (!allowed[s])
            continue;
        messages.clear();
        const bool fit = fits(s, messages, budget);
        if (budget == 0)
            return {Verdict::Ambiguous, 0};
        if (!fit)
            continue;
        if (!chosen) {
            chosen = s;
            shown.swap(messages);
        } else if (messages != shown) {
            return {Verdict::Ambiguous, 0};
        }
    }
    if (!chosen)
        return {};
    // A reading starts at a timed record; what stands before it is read
    // last, after the newest, as later records of messages whose first
    // records are gone. A message or a first record there would move.
    size_t i = *chosen;
    for (size_t k = 0; k < n && items[i].time == None; ++k, i = i + 1 == n ? 0 : i + 1) {
        if (items[i].kind == Message || (items[i].kind == SpreadRecord && items[i].index == 0))
            return {Verdict::Ambiguous, 0};
    }
    if (items[i].time == None)
        return {};
    return {Verdict::Shown, uint64_t(items[i].at) * Slot};
}

void WritePointJudge::rewalk(uint64_t firstTimed, BRXLogWalk& walk) const {
    const size_t n = items.size();
    size_t from = 0;
    while (from < n && uint64_t(items[from].at) * Slot != firstTimed)
        ++from;
    walk.marks.clear();
    walk.fell = false;
    uint64_t latest = 0;
    uint64_t nextMark = 0;
    for (size_t k = 0, i = from; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
        const Item& it = items[i];
        const uint64_t along = (uint64_t(it.at) * Slot + ring - firstTimed) % ring;
        if (along >= nextMark) {
            walk.marks.push_back({along, latest});
            nextMark = along + 4096;
        }
        if (it.time != None) {
            walk.fell |= it.time < latest;
            latest = std::max(latest, it.time);
        }
    }
    walk.newest = latest;
    walk.judged = true;
}

bool WritePointInDoubt(const BRXMetadata& metadata) {
    const bool full = metadata.isOverlapped || metadata.bufferEnd >= metadata.diskSize;
    const uint64_t newest = metadata.lastRecord ? metadata.lastRecord->getTimestamp() : 0;
    const uint64_t oldest = metadata.firstRecord ? metadata.firstRecord->getTimestamp() : 0;
    return full && newest <= PlusBound(oldest);
}

std::optional<APIEvent::Type> WalkJudgingWritePoint(const Card& card, BRXMetadata& metadata,
                                                    const BRXExtractionSettings& settings,
                                                    BRXLogWalk& walk) {
    using Type = APIEvent::Type;
    const uint64_t length = metadata.diskSize - AreaStart;
    // Only a ring walked whole from its first byte on can be judged: one
    // that wrapped, or fills the area from its start.
    if (!metadata.isOverlapped && metadata.firstRecordLocation != AreaStart)
        return WalkLog(card, metadata, walk);
    const uint64_t script =
        settings.parseOldRecords || metadata.scriptTimestamp == BRXMetadata::Unknown
            ? 0
            : metadata.scriptTimestamp;
    WritePointJudge judge(length, script);
    if (const auto failed = WalkLog(card, metadata, walk, &judge))
        return failed;
    // Read from the probe's write point too the times may rise all round,
    // where those of the device's own reading fell: each start is judged.
    const auto result = judge.judge();
    if (result.verdict != WritePointJudge::Verdict::Shown)
        return Type::BRXBufferFormat;
    judge.rewalk(result.firstTimed, walk);
    if (result.firstTimed == 0)
        return std::nullopt;
    // Read from the write point the bytes show: its first record the oldest,
    // the newest below it.
    const uint64_t at =
        AreaStart + (metadata.firstRecordLocation - AreaStart + result.firstTimed) % length;
    std::vector<uint8_t> bytes(BRX::BlockRecordSize);
    const auto got = ReadRing(card, metadata, at, bytes.data(), bytes.size());
    if (!got || *got < bytes.size())
        return Type::FailedToRead;
    BRXParser parser(nullptr);
    std::shared_ptr<BRX> first;
    if (parser.getRecordFromBytes(bytes.data(), bytes.size(), first) !=
        BRXParser::RecordParseStatus::Success)
        return Type::BRXBufferFormat;
    BRXMetadata moved = metadata;
    moved.isOverlapped = true;
    moved.firstRecordLocation = at;
    moved.firstRecord = first;
    moved.bufferEnd = at;
    const Card quiet{card.read, nullptr};
    if (!FindLastRecord(quiet, moved.lastRecordLocation, moved.lastRecord, settings, moved))
        return Type::BRXBufferFormat;
    metadata = moved;
    return std::nullopt;
}

} // namespace qorzen::brx
