// The record searches: back and forth from a position to the nearest
// record with a time, back to a message's first record, the scan of a run
// of bytes, and the choices the wrap search makes between its halves.

#include "qorzen/brx/brx_search.h"

#include <algorithm>

namespace qorzen::brx {

namespace {

using Status = BRXParser::RecordParseStatus;
using Type = APIEvent::Type;

constexpr uint64_t PreviousChunk = 4096;
constexpr int PreviousPasses = 100;
// The farthest back a message's first record is looked for.
constexpr uint64_t FirstOfMessageReach = 0x40000;

} // namespace

Found PreviousWithTimestamp(const Card& card, std::shared_ptr<BRX>& record, uint64_t& offset,
                            const BRXParser& parser, const BRXMetadata& metadata) {
    // A chunk never longer than the area, and at most one lap of it: a
    // small area holds fewer bytes than a pass reads.
    const uint64_t length = metadata.diskSize - AreaStart;
    const uint64_t step = std::min(PreviousChunk, length);
    std::vector<uint8_t> chunk(step);
    uint64_t p = offset;
    for (int pass = 0; pass < PreviousPasses && uint64_t(pass) * step < length; ++pass, p -= step) {
        const auto got = ReadRing(card, metadata, p - step, chunk.data(), step);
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

Found FirstOfMessage(const Card& card, std::shared_ptr<BRXExtendedMessage>& record,
                     uint64_t& offset, const BRXParser& parser, const BRXMetadata& metadata) {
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
        const auto got = ReadRing(card, metadata, top - step, chunk.data(), step);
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
                    const auto read =
                        ReadRing(card, metadata, position, block.data(), BRX::BlockRecordSize);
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

Found NextWithTimestamp(const Card& card, std::shared_ptr<BRX>& record, uint64_t& offset,
                        const BRXParser& parser, const BRXMetadata& metadata, uint64_t limit) {
    const uint64_t length = metadata.diskSize - AreaStart;
    const uint64_t step = std::min(PreviousChunk, length);
    limit = std::min(limit, length);
    std::vector<uint8_t> chunk(step);
    uint64_t p = offset;
    for (uint64_t walked = 0; walked < limit;) {
        const auto got = ReadRing(card, metadata, p, chunk.data(), step);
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
    // point is where they drop most, from the newest to the oldest. Where
    // that drop is no larger than times fall, the extraction refuses a log
    // that falls anywhere else.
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
    if (drop > 0)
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

std::optional<uint64_t> TimeOrBefore(const Card& card, BRXParser& parser,
                                     std::vector<uint8_t>& buffer, uint64_t position,
                                     uint64_t minimum, const BRXMetadata& metadata) {
    buffer.resize(std::max<size_t>(buffer.size(), Block));
    std::shared_ptr<BRX> record;
    // Stepping down stops at 0 too: a position cannot go below it.
    while (position >= minimum) {
        if (!ReadWhole(card, position, buffer.data(), Block)) {
            card.raise(Type::FailedToRead);
            return std::nullopt;
        }
        const auto status = parser.getRecordFromBytes(buffer.data(), Block, record);
        if (status == Status::ConsecutiveRecord) {
            auto message = std::static_pointer_cast<BRXExtendedMessage>(record);
            uint64_t q = position;
            auto found = FirstOfMessage(card, message, q, parser, metadata);
            if (found == Found::Yes)
                return message->getTimestamp();
            if (found == Found::No)
                found = PreviousWithTimestamp(card, record, position, parser, metadata);
            if (found == Found::Yes)
                return record->getTimestamp();
            card.raise(MissEvent(found));
            return std::nullopt;
        }
        if (status == Status::Success && Usable(*record))
            return record->getTimestamp();
        if (position < Slot)
            break;
        position -= Slot;
    }
    card.raise(Type::BRXNoValidTimestamp);
    return std::nullopt;
}

std::optional<uint64_t> TimeOrAfter(const Card& card, BRXParser& parser,
                                    std::vector<uint8_t>& buffer, uint64_t position,
                                    uint64_t maximum, const BRXMetadata& metadata) {
    buffer.resize(std::max<size_t>(buffer.size(), Block));
    std::shared_ptr<BRX> record;
    for (; position <= maximum; position += Slot) {
        if (!ReadWhole(card, position, buffer.data(), Block)) {
            card.raise(Type::FailedToRead);
            return std::nullopt;
        }
        const auto status = parser.getRecordFromBytes(buffer.data(), Block, record);
        if (status == Status::ConsecutiveRecord) {
            auto message = std::static_pointer_cast<BRXExtendedMessage>(record);
            uint64_t q = position;
            const auto found = FirstOfMessage(card, message, q, parser, metadata);
            if (found == Found::Yes)
                return message->getTimestamp();
            if (found == Found::ReadFailed) {
                card.raise(Type::FailedToRead);
                return std::nullopt;
            }
        } else if (status == Status::Success && Usable(*record)) {
            return record->getTimestamp();
        }
    }
    card.raise(Type::BRXNoValidTimestamp);
    return std::nullopt;
}

} // namespace qorzen::brx
