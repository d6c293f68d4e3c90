// The reading of a log's tail, and of what follows where it ends.

#include "qorzen/brx/brx_tail.h"

#include "qorzen/brx/brx_search.h"

#include <algorithm>
#include <vector>

namespace qorzen::brx {

namespace {

using Status = BRXParser::RecordParseStatus;
using Type = APIEvent::Type;

constexpr uint64_t ScanChunk = 4096;

// The farthest past an untied message's last record the bytes are looked at
// for where it ended.
constexpr size_t UntiedLook = 64;

// Whether the records after an untied message's last one show that it ended
// there rather than being an older frame of its slot, the newest first
// record written over that frame's and power lost right after it: then
// every byte after that first record is older, and goes on as the older
// frame's lap went on. Shown by bytes no older lap leaves right there (a
// slot that starts no record where every byte of the area was written, a
// torn record where only the newest can be), by a record newer than the
// message, and by a record of its slot that the older frame's would not be
// followed by. Older timed records fit both and are looked past, and so
// are records whose check fails where more than the newest may; a first
// record of its slot, or the record a longer older frame would go on with,
// fits both and ends the look. `since`: the message's time; `at` gives the
// slot that many slots on, null where it cannot be read.
template <class At>
bool EndsAfter(const At& at, uint8_t type, uint16_t slot, uint32_t count, uint64_t since,
               bool tornIsNewest) {
    static const BRXParser checker(nullptr);
    std::shared_ptr<BRX> found;
    // Past an older record, nothing torn or unwritten fits either history.
    bool older = false;
    const auto timed = [&](uint64_t time) {
        older = older || time <= since;
        return time > since;
    };
    for (size_t k = 0; k < UntiedLook; ++k) {
        const uint8_t* record = at(k);
        if (!record)
            return false;
        if (record[0] != BRX::SyncByte)
            return tornIsNewest && !older;
        const uint8_t t = record[1];
        if (t == 0x6A) {
            uint8_t block[BRX::BlockRecordSize];
            for (size_t j = 0; j < BRX::BlockRecordSize / Slot; ++j) {
                const uint8_t* part = j == 0 ? record : at(k + j);
                if (!part)
                    return false;
                std::copy(part, part + Slot, block + j * Slot);
            }
            if (checker.getRecordFromBytes(block, sizeof block, found) != Status::Success)
                return false;
            if (found->checksumFailed)
                return tornIsNewest && !older;
            if (!Usable(*found) || timed(found->getTimestamp()))
                return Usable(*found);
            k += BRX::BlockRecordSize / Slot - 1;
            continue;
        }
        if (t >= 0x0D && t <= 0x0F) {
            const auto [index, number] = BRXExtendedMessage::ReadIndexAndSlot(record);
            const uint16_t mask = t == 0x0E ? 0xFF : 0x7F;
            const auto first = index == 0 ? BRXExtendedMessage::CheckedFirst(record) : std::nullopt;
            if (index == 0 && !first) {
                if (tornIsNewest && !older)
                    return true;
                continue;
            }
            if (t == type && (number & mask) == slot)
                return index != 0 && index != count;
            // Another message's later records tell nothing; its first
            // record is timed.
            if (index == 0 && timed(first->timestamp))
                return true;
            continue;
        }
        if (t == 0x00 || t == 0x01 || t == 0x0A)
            continue;
        if (checker.getRecordFromBytes(record, Slot, found) != Status::Success ||
            found->checksumFailed) {
            if (tornIsNewest && !older)
                return true;
            continue;
        }
        if (Usable(*found) && timed(found->getTimestamp()))
            return true;
    }
    return false;
}

// A record of data or a block record that the newest timed record's search
// passed over: timed after it, the device wrote it after the newest record
// found, and the tail goes on after it. Its length; 0: none such, or not
// whole in the `length` bytes at `record`.
size_t NewerData(const uint8_t* record, size_t length, uint64_t newest) {
    static const BRXParser checker(nullptr);
    const uint8_t type = record[1];
    const size_t size = type == 0x6A ? BRX::BlockRecordSize : Slot;
    if (type == 0x0B || (type >= 0x0D && type <= 0x0F) || size > length)
        return 0;
    std::shared_ptr<BRX> found;
    if (checker.getRecordFromBytes(record, size, found) != Status::Success || !Usable(*found) ||
        found->getTimestamp() <= newest)
        return 0;
    return size;
}

} // namespace

bool Unfinished(const BRXParser& parser, uint64_t upTo) {
    const auto& state = parser.extendedMessageState;
    const auto busy = [upTo](const BRXParser::ExtendedMessageState::Slot& slot) {
        return slot.first && slot.first->getTimestamp() <= upTo;
    };
    return std::any_of(state.slots0D.begin(), state.slots0D.end(), busy) ||
           std::any_of(state.slots0E.begin(), state.slots0E.end(), busy) ||
           std::any_of(state.slots0F.begin(), state.slots0F.end(), busy);
}

void Untied::mark(const BRXParser& parser) {
    const auto& state = parser.extendedMessageState;
    const auto take = [&](const auto& slots, auto& into) {
        for (size_t i = 0; i < slots.size(); ++i) {
            into[i] = slots[i].first && slots[i].receivedCount <= 1;
            any |= into[i];
        }
    };
    take(state.slots0E, slots0E);
    take(state.slots0F, slots0F);
}

void Untied::dropOpen(BRXParser& parser) {
    auto& state = parser.extendedMessageState;
    const auto drop = [&](auto& slots, auto& flags) {
        for (size_t i = 0; i < slots.size(); ++i) {
            if (!flags[i] || !slots[i].first)
                continue;
            const bool inWindow =
                !parser.messageFilter || slots[i].first->filter(parser.messageFilter);
            slots[i].clear();
            if (inWindow && parser.report)
                parser.report(Type::BRXExtendedSequenceParse, APIEvent::Severity::Warning);
        }
    };
    drop(state.slots0E, slots0E);
    drop(state.slots0F, slots0F);
}

size_t TakeTail(BRXParser& parser, const uint8_t* bytes, size_t length, Untied& untied,
                const SlotAt& at, bool& ended, bool& doubt) {
    size_t i = 0;
    ended = false;
    doubt = false;
    // Where the messages in doubt start among the parsed records.
    std::optional<size_t> held;
    bool heldInWindow = false;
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
            if (const size_t newer = NewerData(record, length - i, untied.newest)) {
                i += newer - Slot;
                continue;
            }
            // A block record cut off where the bytes end is read whole with
            // the next ones.
            if (type == 0x6A && i + BRX::BlockRecordSize > length && i > 0)
                break;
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
        if (index == 0 || !slot || (slot->first && index != slot->receivedCount)) {
            ended = true;
            break;
        }
        if (!slot->first)
            continue;
        const bool isUntied = untied.holds(type, slotNumber);
        const uint32_t count = slot->expectedCount;
        const uint64_t since = slot->first->getTimestamp();
        const size_t before = parser.records.size();
        if (!parser.parseBytes(record, Slot)) {
            if (parser.report)
                parser.report(Type::BRXExtendedSequenceParse, APIEvent::Severity::Warning);
            ended = true;
            break;
        }
        if (parser.records.size() == before)
            continue;
        // A tied message completed here (a 0x0D message's check covers its
        // time, another's a later record before the tail): its records are
        // the current log's, and so is every byte before them.
        if (!isUntied) {
            held.reset();
            continue;
        }
        untied.of(type, slotNumber) = false;
        if (EndsAfter([&](size_t k) { return at(i / Slot + 1 + k); }, type, slotNumber, count,
                      since, untied.tornIsNewest)) {
            held.reset();
            continue;
        }
        // In doubt: held back until the bytes after it settle it.
        if (!held)
            held = before;
        heldInWindow = heldInWindow || !parser.messageFilter ||
                       parser.records[before].filter(parser.messageFilter);
    }
    // Not settled where the tail's bytes end: not handed on; of the window,
    // the window fails.
    if (held) {
        parser.records.erase(parser.records.begin() + std::ptrdiff_t(*held), parser.records.end());
        if (heldInWindow) {
            doubt = true;
            ended = true;
        }
    }
    return i;
}

// The farthest a message's records are looked for past where the log ends.
constexpr uint64_t ContinuationReach = 0x40000;

std::optional<bool> ContinuesPastEnd(const Card& card, const BRXParser& parser,
                                     const BRXMetadata& metadata, uint64_t from) {
    BRXParser probe(nullptr, BRXParser::Settings::MessageRecordsOnly);
    bool any = false;
    const auto take = [&](auto& into, const auto& slots, bool tiedByTime) {
        for (size_t i = 0; i < slots.size(); ++i) {
            const auto& slot = slots[i];
            if (!slot.first || (!tiedByTime && slot.receivedCount < 2) ||
                (parser.messageFilter && !slot.first->filter(parser.messageFilter)))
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
        const auto got = ReadRing(card, metadata, from + walked, chunk.data(), step);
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
            if (!slot || !slot->first)
                continue;
            if (index != slot->receivedCount || !probe.parseBytes(record, Slot))
                slot->clear();
            if (!probe.records.empty())
                return true;
            any = std::any_of(mine.slots0D.begin(), mine.slots0D.end(),
                              [](const auto& s) { return s.first.has_value(); }) ||
                  std::any_of(mine.slots0E.begin(), mine.slots0E.end(),
                              [](const auto& s) { return s.first.has_value(); }) ||
                  std::any_of(mine.slots0F.begin(), mine.slots0F.end(),
                              [](const auto& s) { return s.first.has_value(); });
        }
    }
    return false;
}

} // namespace qorzen::brx
