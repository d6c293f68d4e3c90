#pragma once

// Random BRX logs as a device writes them into its SD card's log area: whole
// CAN messages, CAN FD messages spread over records of all three spread
// types and interleaved in their slots, data, filler and block records. The
// record bytes come from BRXWriter; this knows nothing of the reader.

#include "brx_writer.h"
#include "simulated_disk.h"

#include <cstdint>
#include <random>
#include <vector>

namespace qorzen::test {

// A receive record of a CAN frame as the device's message bytes hold it: the
// sequence number picks its id and data, `ticks` its time (bytes 16-23).
std::vector<uint8_t> CanRecord(uint32_t seq, uint64_t ticks, bool fd);

class BRXLogGenerator {
public:
    struct Message {
        uint64_t at;  // the first record, from the log's first byte
        uint64_t end; // the byte after its last record
        uint64_t ticks;
        uint16_t key;
        uint32_t id;
        std::vector<uint8_t> data; // as a decoded CAN message holds it
    };
    struct Stream {
        std::vector<uint8_t> bytes; // in write order, from the area's start
        std::vector<Message> messages;
        std::vector<uint64_t> recordStarts; // every record, ascending
        std::vector<uint64_t> blockRecords; // where the 512-byte records start
        uint64_t lastTicks = 0;

        // The first record start at or after `position` (the stream's end if none).
        uint64_t boundaryAtOrAfter(uint64_t position) const;
    };

    // Timestamps start above `fromTicks`.
    BRXLogGenerator(uint64_t seed, uint64_t fromTicks);

    // Writes records until the stream holds at least `bytes`; messages still
    // being written then are finished.
    Stream make(uint64_t bytes);

    std::mt19937_64& random() { return rng; }

private:
    std::mt19937_64 rng;
    uint64_t ticks;
};

// The first `written` bytes of a stream laid into a ring of `areaLength`
// bytes, as the device overwrites its oldest records once the area is full.
struct BRXRing {
    const BRXLogGenerator::Stream& stream;
    uint64_t areaLength;
    uint64_t written;

    bool wrapped() const { return written > areaLength; }
    // The area's bytes; never-written ones read as zeros.
    std::vector<uint8_t> image() const;
    // Puts the image onto the card from `areaStart`.
    void writeTo(sim::SimulatedDisk& card, uint64_t areaStart) const;
    // The messages whole in the ring, in the order their last records stand.
    std::vector<const BRXLogGenerator::Message*> kept() const;
};

} // namespace qorzen::test
