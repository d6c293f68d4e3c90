#pragma once

// What an extraction knows of a device's BRX log area, and what it is asked
// to do.

#include "qorzen/brx/brx.h"
#include "qorzen/brx/brx_message.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qorzen {

// Where the BRX log area starts on a device's SD card; it ends at the disk
// size the script engine reports.
constexpr uint64_t BRXAreaStart = 0x6000000;

// The most a log's record times fall without its clock set back. A device
// stamps a frame when it starts and writes it when it ends, other networks'
// records arriving meanwhile; the longest frame of any network it carries is
// an Ethernet record of its 16-bit length, 65,536 bytes, on the slowest
// Ethernet, 10 Mbit/s: 52.4 ms, 4 ticks of 25 ns a bit. A larger fall is a
// clock set back.
constexpr uint64_t BRXTimeFallBound = uint64_t{65536} * 8 * 4;

// The state of one device's log as the searches find it. Positions are
// logical-disk positions of the SD card; all ones: not found yet.
struct BRXMetadata {
    static constexpr uint64_t Unknown = ~uint64_t{0};

    uint64_t firstRecordLocation = Unknown; // the oldest record of the current log
    std::shared_ptr<BRX> firstRecord;
    uint64_t lastRecordLocation = Unknown; // the newest record
    std::shared_ptr<BRX> lastRecord;
    // The byte after the newest record; of a wrapped log, the oldest record.
    uint64_t bufferEnd = Unknown;
    uint64_t diskSize = 0; // the end of the area
    bool isOverlapped = false;
    // When the current script was made, in device ticks: older records are
    // an earlier script's.
    uint64_t scriptTimestamp = Unknown;
};

// What one walk over a whole log found, kept for the windows of one
// extraction: whether its times fall at all, its newest time, and at points
// along it from its oldest record (record starts, in rising order), the
// newest time before each.
struct BRXLogWalk {
    struct Mark {
        uint64_t along = 0;
        uint64_t newestBefore = 0;
    };
    bool fell = false;
    uint64_t newest = 0;
    // Whether the write point was judged from the whole ring, the times
    // not showing it.
    bool judged = false;
    std::vector<Mark> marks;
};

struct BRXExtractionSettings {
    bool parseOldRecords = false;   // also records older than the script
    bool stopRuneletScript = false; // keep a running script stopped while reading
    // The windows to extract, in order; none: the whole log.
    std::vector<BRXMessageReadFilter> filters;
};

} // namespace qorzen
