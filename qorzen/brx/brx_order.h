#pragma once

// The order of a log's records: where times fall by more than they may, or
// a spread message's records do not follow each other, the log was not
// written in the order it is read in (a clock set back).

#include "qorzen/brx/brx.h"
#include "qorzen/brx/brx_card.h"
#include "qorzen/brx/brx_log.h"
#include "qorzen/brx/brx_parser.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qorzen::brx {

class WritePointJudge;

inline uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > ~uint64_t{0} - b ? ~uint64_t{0} : a + b;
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
    // (its message began earlier), the next index of a message not yet
    // whole, or a first record once the slot's message is whole. A device
    // writes a message's records in index order and finishes it before the
    // slot takes a new one, so nothing of its slot follows a whole message
    // but a new one's first record. `count`:
    // of a first record whose check holds, the records of its message; else 0.
    bool continues(const uint8_t* record, uint32_t count);
};

// The first record of `bytes` that breaks the order of a log: a time more
// than times fall below one before it, or a spread-message record that does
// not continue its slot's last one (records of one slot are written in
// index order, a new message from index 0). Either shows a clock set back
// and a write point where the reading does not put one. `length` when there
// is none.
size_t OutOfOrder(const uint8_t* bytes, size_t length, Order& order);

// Reads the log from its oldest record to its end, filling `walk`: the
// event of a broken order (a clock set back while it logged) or of a failed
// read, if any. A window is found by its time: only where the times rise
// through the whole log, within what they may fall, are all of its messages
// where it reads. With `judge`, every record of the whole ring goes to it
// as well, and what breaks the order read from the walk's start is left to
// its judgement.
std::optional<APIEvent::Type> WalkLog(const Card& card, const BRXMetadata& metadata,
                                      BRXLogWalk& walk, WritePointJudge* judge = nullptr);

// The same walk taken a piece at a time, so that the windows of one
// extraction and the walk read the card once where they read the same
// bytes: the walk goes on over the bytes a window reads once it has come
// to them, and reads the card itself elsewhere. Each call returns the
// walk's event once it has one, and every call after. With `judge`, as
// `WalkLog`'s.
class LogWalker {
public:
    LogWalker(const BRXMetadata& metadata, BRXLogWalk& walk, WritePointJudge* judge = nullptr);

    // The walk was taken whole already, into `walk` (one that judged the
    // write point): every call finds it done.
    void taken();

    // Walks on until a time at or after `time` was seen or the log ended.
    std::optional<APIEvent::Type> walkUntil(const Card& card, uint64_t time);
    // Walks to the log's end.
    std::optional<APIEvent::Type> finish(const Card& card);
    // Walks on over `amount` bytes just read at card position `position`,
    // as far as they go from where the walk stands; first up to them.
    std::optional<APIEvent::Type> over(const Card& card, uint64_t position, const uint8_t* bytes,
                                       uint64_t amount);

    bool done() const { return left < Slot; }
    // The newest time seen so far.
    uint64_t latest() const { return order.latest; }
    // What the walk found so far.
    const BRXLogWalk& found() const { return walk; }

private:
    // The records of `amount` bytes from where the walk stands; how far it
    // got in `walked`.
    std::optional<APIEvent::Type> walkOn(const uint8_t* chunk, uint64_t amount, uint64_t& walked);
    // One chunk from the card.
    std::optional<APIEvent::Type> readOn(const Card& card);
    void advance(uint64_t walked);
    void ended();

    const BRXMetadata& metadata;
    BRXLogWalk& walk;
    WritePointJudge* const judge;
    const uint64_t size;
    const uint64_t length;
    // Where the walk stands: on the card, along the log from its oldest
    // record, and the bytes left of the log.
    uint64_t offset;
    uint64_t along = 0;
    uint64_t left = 0;
    uint64_t end = 0;
    uint64_t untilTail = 0;
    uint64_t toNewest = 0;
    uint64_t damagedUntil = 0;
    uint64_t nextMark = 0;
    BRXParser parser;
    Order order;
    BRXMessageChecks checks;
    std::vector<uint8_t> chunk;
    std::optional<APIEvent::Type> failed;
};

// Whether the times of a log fall anywhere from its oldest record on, by
// however little: read whole, a log whose times span no more than they may
// fall. No value: a read failed.
std::optional<bool> FallsAnywhere(const Card& card, const BRXMetadata& metadata);

// Back along the log from the record at `offset`, where a window from
// `start` begins to read: a timed record more than times fall before
// `start`, none before which is timed at or after it; the oldest record
// when there is none. No value: a read failed.
std::optional<uint64_t> WindowReadStart(const Card& card, const BRXParser& parser,
                                        const BRXMetadata& metadata, uint64_t offset,
                                        const BRX& found, uint64_t start);

// The latest record start along the log from its oldest record before which
// every time lies below `start`, as a walk over the whole log found it.
uint64_t WalkedReadStart(const BRXLogWalk& walk, uint64_t start);

} // namespace qorzen::brx
