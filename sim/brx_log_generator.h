#pragma once

// Random BRX logs as a device writes them into its SD card's log area: whole
// CAN messages, CAN FD messages spread over records of all three spread
// types and interleaved in their slots, long Ethernet frames interleaved over
// whole blocks, data, filler and block records, and on request the shapes a
// reader finds hardest: filler-only blocks, runs of equal times, unknown and
// corrupt records, one busy network in one slot, spread records at block
// starts, a clock set back. The ring lays a stream over an earlier log and
// can tear the record the write point stood in. The record bytes come from
// BRXWriter; this knows nothing of the reader.

#include "sim/brx_writer.h"
#include "sim/simulated_disk.h"

#include <cstdint>
#include <random>
#include <vector>

namespace qorzen::test {

// A receive record of a CAN frame as the device's message bytes hold it: the
// sequence number picks its id and data, `ticks` its time (bytes 16-23).
std::vector<uint8_t> CanRecord(uint32_t seq, uint64_t ticks, bool fd);

class BRXLogGenerator {
public:
    // The id a long Ethernet frame is known by: the frames carry none.
    static constexpr uint32_t EthernetId = 0xE000;

    struct Message {
        uint64_t at;  // the first record, from the log's first byte
        uint64_t end; // the byte after its last record
        uint8_t type; // of its records
        uint64_t ticks;
        uint16_t key;
        uint32_t id;
        std::vector<uint8_t> data; // as a decoded CAN or Ethernet message holds it
    };
    struct Stream {
        std::vector<uint8_t> bytes; // in write order, from the area's start
        std::vector<Message> messages;
        std::vector<uint64_t> recordStarts; // where a log may end, ascending
        std::vector<uint64_t> blockRecords; // where the 512-byte records start
        std::vector<uint64_t> timed;        // records a reader can take a time from
        std::vector<uint64_t> timedTicks;   // their times
        std::vector<uint64_t> unknown;      // records of a type no reader knows
        // Messages whose last record follows a broken data record.
        std::vector<size_t> brokenBeforeLast;
        uint64_t lastTicks = 0;
        // The first timed record after the clock went back (0: it never did).
        uint64_t clockBack = 0;
        // The whole frame Shape::wholeFrameAt asked for, in `messages`.
        size_t wholeFrame = ~size_t{0};

        // The first record start at or after `position` (the stream's end if none).
        uint64_t boundaryAtOrAfter(uint64_t position) const;
    };

    // What a log holds beyond the plain mix; percentages are per record drawn.
    struct Shape {
        // The ring's length: filler blocks and equal times stand at the same
        // place of the area on every lap. 0: none of these.
        uint64_t area = 0;
        // Offsets in the area of blocks that hold filler only.
        std::vector<uint64_t> fillerBlocks;
        // The records around the area's end (on every lap) share one time.
        bool tieAcrossAreaEnd = false;
        unsigned tieRunPercent = 6;     // a run of 2-40 records of one time starts
        unsigned longFramesPercent = 0; // four 1500-byte frames interleaved
        // Stream positions that consecutive records of interleaved long
        // frames cover, their first records some blocks before.
        std::vector<uint64_t> longFramesOver;
        // Block starts where a later record of a spread message stands, its
        // first record up to 2 KiB before, other records between.
        std::vector<uint64_t> stretchedOver;
        unsigned unknownPercent = 0; // a record of an unknown type, then a whole message
        unsigned corruptPercent = 0; // a data record with a broken check and time
        unsigned repeatPercent = 0;  // a spread message repeats an earlier one's bytes
        uint16_t slots = 0;          // spread messages use this many slots (0: all)
        // One busy Ethernet network in one slot: every message is a 390-byte
        // frame spread over 16 records of this type (0x0E or 0x0F) in slot
        // 0, frame after frame, each filling a block, so the older frame of
        // the slot stands behind any record of a newer one. 0: none.
        uint8_t busyType = 0;
        // At a block start with a spread message open, its next record goes
        // there: consecutive records start blocks, their first records
        // blocks before.
        bool spreadAtBlockStarts = false;
        // Once the stream holds this many bytes the clock is set back (0:
        // never), by this many ticks (0: to the middle of the times logged
        // so far).
        uint64_t clockBackAt = 0;
        uint64_t clockBackBy = 0;
        // Stream positions (block starts) where a block record goes.
        std::vector<uint64_t> blockRecordsAt;
        // A broken data record right before a spread message's last record.
        unsigned brokenBeforeLastPercent = 0;
        // The bus falls idle: the next timed record comes 2.5 ms to 2.5 s
        // later.
        unsigned idlePercent = 0;
        // The bus idle for 0.25-2.5 s before the first timed record at or
        // after each of these stream positions.
        std::vector<uint64_t> idleAt;
        // A spread frame stamped when it started, up to 4,000 ticks before
        // it is written: times fall.
        unsigned stampedEarlyPercent = 0;
        // At the first record start from this stream position on, a whole
        // frame of this type (0x0E or 0x0F; 0: none) of 2 to 40 records,
        // its records one after the other.
        uint64_t wholeFrameAt = 0;
        uint8_t wholeFrameType = 0;
    };

    // Timestamps start above `fromTicks`.
    BRXLogGenerator(uint64_t seed, uint64_t fromTicks);

    // Writes records until the stream holds at least `bytes`; messages still
    // being written then are finished.
    Stream make(uint64_t bytes, const Shape& shape);
    Stream make(uint64_t bytes) { return make(bytes, Shape{}); }

    std::mt19937_64& random() { return rng; }

private:
    std::mt19937_64 rng;
    uint64_t ticks;
    uint64_t startTicks;
};

// The first `written` bytes of a stream laid into a ring of `areaLength`
// bytes, as the device overwrites its oldest records once the area is full.
struct BRXRing {
    const BRXLogGenerator::Stream& stream;
    uint64_t areaLength;
    uint64_t written;
    // The area's bytes before the stream was written (an earlier script's
    // log); none: zeros.
    const std::vector<uint8_t>* behind = nullptr;
    // Bytes of the record at `written` that reached the card before the
    // power went: a torn record over what stood there.
    uint64_t torn = 0;

    bool wrapped() const { return written > areaLength; }
    // Where the oldest bytes left of the stream start.
    uint64_t from() const;
    // Where the stream's bytes end in the ring: after a torn record that
    // its bytes and those it stands over make whole, else `written`.
    uint64_t end() const;
    // Wrapped, with timed records of both laps left to tell so.
    bool showsWrap() const;
    // The area's bytes; never-written ones read as zeros.
    std::vector<uint8_t> image() const;
    // Puts the image onto the card from `areaStart`.
    void writeTo(sim::SimulatedDisk& card, uint64_t areaStart) const;
    // The messages whole in the ring, in the order their last records stand.
    std::vector<const BRXLogGenerator::Message*> kept() const;
    // Whether a record of an unknown type stands inside the log, from its
    // oldest timed record to its newest: one a reader must report.
    bool holdsUnknown() const;
    // Whether the log's timed records, oldest to newest, fall somewhere.
    bool timesFall() const;
    // The most a timed record's time lies below one before it, oldest to
    // newest; and how far the times lie apart.
    uint64_t largestFall() const;
    uint64_t timeSpan() const;
    // Whether the log fills the area: wrapped, or written to its end.
    bool fills() const { return written >= areaLength; }
    // Whether times that fall hide the write point: read round a ring that
    // wrapped or fills the area they fall once only, where the clock was
    // set back, so that the ring reads as a log wrapped there.
    bool timesHideWritePoint() const;
    // The kept messages of types 0x0E and 0x0F with records after the
    // newest timed record while older records follow the write point, that
    // the bytes after them do not show ended there: their check does not
    // cover their time, and an older frame of their slot, a first record
    // over its own and the power lost right after it, would read alike, its
    // lap going on after it. Within 64 slots after them stands no newer
    // record, no record of their slot but a first one or its next index,
    // and, where every slot was written, no torn record or slot that starts
    // none before an older record.
    std::vector<const BRXLogGenerator::Message*> inDoubt() const;
};

} // namespace qorzen::test
