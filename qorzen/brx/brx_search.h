#pragma once

// The record searches the BRX operations share. They raise nothing: a caller
// that can do without what was not found decides what it reports.

#include "qorzen/brx/brx_card.h"
#include "qorzen/brx/brx_parser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qorzen::brx {

enum class Found : uint8_t { Yes, No, ReadFailed };

// From a consecutive record at `offset` back to its message's first record.
Found FirstOfMessage(const Card& card, std::shared_ptr<BRXExtendedMessage>& record,
                     uint64_t& offset, const BRXParser& parser, const BRXMetadata& metadata);
// The nearest record with a usable timestamp below `offset`, at most a lap back.
Found PreviousWithTimestamp(const Card& card, std::shared_ptr<BRX>& record, uint64_t& offset,
                            const BRXParser& parser, const BRXMetadata& metadata);
// The first record with a usable timestamp at or after `offset`, walked
// record by record through the ring for at most `limit` bytes.
Found NextWithTimestamp(const Card& card, std::shared_ptr<BRX>& record, uint64_t& offset,
                        const BRXParser& parser, const BRXMetadata& metadata, uint64_t limit);

// The event of a search that found nothing, when that ends its caller.
inline APIEvent::Type MissEvent(Found outcome) {
    return outcome == Found::ReadFailed ? APIEvent::Type::FailedToRead
                                        : APIEvent::Type::BRXMaxReadAttempts;
}

// The time of the record at `position`, or of the nearest one before it
// down to `minimum` (of a consecutive record, its message's first record);
// raises why there is none. `buffer` is reused.
std::optional<uint64_t> TimeOrBefore(const Card& card, BRXParser& parser,
                                     std::vector<uint8_t>& buffer, uint64_t position,
                                     uint64_t minimum, const BRXMetadata& metadata);
// The same, at or after `position` up to `maximum`.
std::optional<uint64_t> TimeOrAfter(const Card& card, BRXParser& parser,
                                    std::vector<uint8_t>& buffer, uint64_t position,
                                    uint64_t maximum, const BRXMetadata& metadata);

// A record with a usable time, by its position.
struct TimedAt {
    uint64_t at = 0;
    std::shared_ptr<BRX> record;
};

// The record scan: the records with a usable time among `length` bytes,
// walked from their first byte record by record (a block record that passes
// its checks takes its 512 bytes, anything else a slot), of those that start
// before `until`; positions from the bytes' start.
std::vector<TimedAt> ScanTimed(const BRXParser& parser, const uint8_t* bytes, uint64_t length,
                               uint64_t until);

// Reads the block of 512 bytes at a position of the area; false: it failed.
using BlockReader = std::function<bool(uint64_t position, uint8_t* into)>;

// The ring walk: the newest timed record below `limit`, from the block that
// holds the byte before it back round the ring of blocks [areaStart,
// areaEnd), each block scanned from its start, at most a lap.
Found NewestBelow(const BlockReader& read, const BRXParser& parser, uint64_t areaStart,
                  uint64_t areaEnd, uint64_t limit, TimedAt& newest);

// The times at the start and the end of one half of a wrap search, where the
// half holds them.
struct HalfTimes {
    std::optional<uint64_t> start;
    std::optional<uint64_t> end;
};
// The wrap decision over two halves: the half whose times fall most from its
// start to its end (drop 0: neither falls), and the half that starts lowest.
// Times at or below `script` count only with `old` set.
struct HalfChoice {
    uint64_t drop = 0;
    int dropHalf = 0;
    uint64_t lowestStart = ~uint64_t{0};
    int lowestHalf = 0;
};
HalfChoice ChooseHalf(const HalfTimes (&halves)[2], uint64_t script, bool old);
// The oldest record of a search's last window: of the records of the oldest
// time, the one after a newer record (round the window when it is the whole
// area), else the first. `timed` is not empty.
size_t OldestOfWindow(const std::vector<TimedAt>& timed, bool wholeArea);

// The bytes a record takes in the log. A block record that fails its checks
// takes its own slot only: a torn head, power lost while it was written,
// stands over older records, which follow it.
inline uint64_t RecordLength(const BRX& record) {
    return record.type == BRX::Type::BRX6A && !record.checksumFailed ? BRX::BlockRecordSize
                                                                     : BRX::RecordSize;
}

// A record whose time can be gone by: one that has a time and passes its check.
inline bool Usable(const BRX& record) {
    return record.getTimestamp() != ~uint64_t{0} && !record.checksumFailed;
}

} // namespace qorzen::brx
