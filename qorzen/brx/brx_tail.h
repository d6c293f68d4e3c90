#pragma once

// The tail of a log: after its newest timed record only the later records
// of messages still being read are data, and where older records may follow
// a message whose later records its check does not tie to its start stays
// only where the bytes show where it ended.

#include "qorzen/brx/brx_card.h"
#include "qorzen/brx/brx_log.h"
#include "qorzen/brx/brx_parser.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace qorzen::brx {

// Whether a message whose first record is timed at most `upTo` is still
// being read.
bool Unfinished(const BRXParser& parser, uint64_t upTo);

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
    // Every byte of the area was written by the current log (it wrapped):
    // a record whose check fails is its newest, torn by power lost.
    bool tornIsNewest = false;
    // The newest time of the records before the tail: a record of data
    // timed after it is the current log's.
    uint64_t newest = 0;

    bool& of(uint8_t type, uint16_t slot) {
        return type == 0x0E ? slots0E[slot & 0xFF] : slots0F[slot & 0x7F];
    }
    bool holds(uint8_t type, uint16_t slot) const {
        return type == 0x0E ? slots0E[slot & 0xFF] : type == 0x0F && slots0F[slot & 0x7F];
    }
    // Marks the 0x0E and 0x0F messages that hold only their first record.
    void mark(const BRXParser& parser);
    // The untied messages still open where the log ends were never logged
    // whole: dropped, with a warning where the window holds them.
    void dropOpen(BRXParser& parser);
};

// The slot `k` slots on from a point of the log; null where it cannot be
// read.
using SlotAt = std::function<const uint8_t*(size_t k)>;

// After the newest record with a time only the records of messages still
// being read belong to the log, each the next record of its message: the
// first record that is none of these is no data (older bytes a wrapped log
// has not overwritten, an earlier script's records, an empty card). An older
// message's records behind the write point are not passed over to find a
// tail for a newer one, and a message whose check fails on such a tail is
// dropped, with a warning. A record of data timed after the newest one is
// passed over: the search for the newest did not see it. An untied message
// completed here stays only where the bytes after it show it ended, or a
// tied message completed after it does; until then it is held back, and
// one of the window that nothing settles sets `doubt` and ends the tail.
// Takes the slots at `bytes` while they can be data; how many bytes it
// took, and whether the data ended there. `at(k)`: the slot k slots past
// `bytes`, read from the card beyond `length`.
size_t TakeTail(BRXParser& parser, const uint8_t* bytes, size_t length, Untied& untied,
                const SlotAt& at, bool& ended, bool& doubt);

// Whether a message of the window still being read where the log ends goes
// on in the records from `from` on and ends there whole, tied to its
// start by its check (a 0x0D message's covers its time; a 0x0E or 0x0F
// message needs a later record before the tail for it): then the log does
// not end there, its times do not rise from its oldest record (a clock set
// back hid the write point, or that the ring wrapped), and its order cannot
// be shown. No value: a read failed.
std::optional<bool> ContinuesPastEnd(const Card& card, const BRXParser& parser,
                                     const BRXMetadata& metadata, uint64_t from);

} // namespace qorzen::brx
