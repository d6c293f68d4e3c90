#pragma once

// Where a log that fills the area was written last, when its times do not
// show it. The record after the write point is the oldest one left, the one
// before it the newest, but inside a lap times fall by as much as a frame
// lasts; where the whole ring spans no more than that, any record start may
// be the write point as far as the times go. What the ring read from each
// start shows decides: a history is possible from a start only where, read
// from it, the slots of spread messages go on in index order (the first
// record seen of a slot aside, whose message began before the oldest record
// left), no time falls by more than a frame may last, nothing stands that no
// record starts, and every check holds but the last record's: power lost
// while the newest record was written tears it, and a torn record is none.
// A data record's check proves nothing: one may be damaged anywhere. Nor is
// a reading possible that leaves the newest message open where the records
// after its stop finish it, its check passing, and the bytes after them
// show its end: the device wrote it whole and stopped past it.

#include "qorzen/brx/brx_card.h"
#include "qorzen/brx/brx_log.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qorzen::brx {

// What a walk over the whole ring keeps of each record for the judgement:
// its place, its time, and of a spread message's record its slot, index and
// the records its message holds.
class WritePointJudge {
public:
    // Records timed at or before `script` are an earlier log's.
    WritePointJudge(uint64_t ringLength, uint64_t script);

    // A record with a time of its own (data, block or whole-message record).
    void timed(uint64_t along, uint64_t time, bool message);
    // A record whose own check fails: torn by power lost while it was
    // written, so the newest one, and no message. `foreign`: its type is
    // none, the byte after its sync byte an older one's.
    void torn(uint64_t along, bool foreign = false);
    // A spread message's record; `count` and `time` of a first record whose
    // check holds.
    void spread(uint64_t along, const uint8_t* record, std::optional<uint64_t> time,
                uint32_t count);
    // A slot that starts no record: what is left of an older block record
    // behind the write point, which the newest records stopped short of.
    // The oldest record follows it.
    void unwritten(uint64_t along);
    // Bytes no history lets a start read past unseen (a record of an
    // earlier log): the judgement is not made.
    void spoil() { spoiled = true; }
    // The order read from the walk's start breaks.
    void breakFromStart() { broken = true; }
    bool brokeFromStart() const { return broken; }

    enum class Verdict : uint8_t { Shown, NoneFits, Ambiguous };
    struct Result {
        Verdict verdict = Verdict::NoneFits;
        // Of the start the bytes allow, along the ring from the walk's
        // start: the first record with a time from it on.
        uint64_t firstTimed = 0;
    };
    Result judge() const;

    // The walk's marks, newest times and falls as read from `firstTimed`.
    void rewalk(uint64_t firstTimed, BRXLogWalk& walk) const;

private:
    enum Kind : uint8_t { Data, Message, SpreadRecord, Torn, TornForeign };
    struct Item {
        uint64_t time; // all ones: none
        uint32_t at;   // slots along the ring from the walk's start
        uint32_t count;
        // A spread record's part of its message's check: a first record's
        // start of it; what a later one adds as a middle record and as the
        // last, and the value the sum must reach at the last.
        uint32_t middle;
        uint32_t ending;
        uint32_t stored;
        uint16_t key; // type and slot of a spread record
        uint16_t index;
        Kind kind;
    };
    static constexpr uint64_t None = ~uint64_t{0};

    std::vector<Item> items;
    uint64_t ring;
    uint64_t script;
    bool spoiled = false;
    bool broken = false;
    // The run of slots that start no record, from its first to past its last.
    std::optional<uint64_t> unwrittenFrom;
    uint64_t unwrittenTo = 0;
    // Of a torn record, the item; more than one: no history wrote the ring.
    std::optional<size_t> tornAt;
    bool tornTwice = false;

    std::vector<uint8_t> candidates() const;
    bool fits(size_t start, std::vector<uint32_t>& messages, uint64_t& budget) const;
    // Whether the records from item `start` on make whole the message of
    // slot `key` left open by a reading that stops there, its check
    // passing, and the bytes after it show its end.
    bool continuedPastStop(size_t start, uint16_t key, uint32_t next, uint32_t count,
                           uint32_t running, uint64_t time, uint64_t& budget) const;
    bool unwrittenSlot(uint64_t slot) const;
};

// Whether a full log's times may hide where it was written last: its oldest
// and newest times lie no further apart than times fall inside a lap.
bool WritePointInDoubt(const BRXMetadata& metadata);

// Walks a log whose write point is in doubt once, judging it from the whole
// ring (read from the probe's write point its times may rise all round and
// still not be the device's order), and moves `metadata` and `walk` to the
// write point the bytes show. The event of a refusal: the bytes allow no
// write point, or several whose readings differ.
std::optional<APIEvent::Type> WalkJudgingWritePoint(const Card& card, BRXMetadata& metadata,
                                                    const BRXExtractionSettings& settings,
                                                    BRXLogWalk& walk);

} // namespace qorzen::brx
