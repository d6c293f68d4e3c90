/*
 * Draws random records from one seeded generator and appends them to a byte stream, noting beside
 * the bytes where each record starts and what each CAN message should decode to. CAN records are
 * built first, then written whole or spread over several records with other traffic in between.
 * The ring functions work out which bytes and messages of a finished stream remain once a given
 * number has gone into an area of fixed length. They read the stream through a reference, so it
 * must outlive the ring.
 */
#include "brx_log_generator.h"

#include <algorithm>

namespace qorzen::test {

namespace {

constexpr uint64_t Block = 512;
constexpr uint8_t RuneletCan = 0;   // NetID 1
constexpr uint8_t RuneletCanFd = 5; // NetID 42
// Stays far below the 128 slots of the smallest spread types, so the search for a free slot in
// `make` ends.
constexpr size_t MaxInterleaved = 5;

// A decoded CAN message's data: bytes 6-13, then for CAN FD (bit 63 of the
// time set) bytes 28 on.
std::vector<uint8_t> DataOf(const std::vector<uint8_t>& message) {
    std::vector<uint8_t> data(message.begin() + 6, message.begin() + 14);
    if (message.size() > 28 && (message[23] & 0x80))
        data.insert(data.end(), message.begin() + 28, message.end());
    return data;
}

BRXWriter::Record Plain(uint8_t type) {
    BRXWriter::Record r(32, 0);
    r[0] = 0xAA;
    r[1] = type;
    return r;
}

} // namespace

std::vector<uint8_t> CanRecord(uint32_t seq, uint64_t ticks, bool fd) {
    std::vector<uint8_t> b(fd ? 28 + 56 : 24, 0);
    // The 11-bit id sits in bits 2 to 12, clear of the CAN FD flags in 13 and 14. Sequence number
    // 2049 wraps to id 1.
    uint16_t word0 = uint16_t((seq & 0x7FF) << 2);
    if (fd)
        word0 |= 1 << 13 | 1 << 14;
    b[0] = uint8_t(word0);
    b[1] = uint8_t(word0 >> 8);
    // Length code 15 means 64 bytes in CAN FD: 8 from byte 6 and 56 from byte 28.
    b[4] = fd ? 15 : 8;
    for (int i = 0; i < 8; ++i)
        b[6 + i] = uint8_t(seq + i);
    BRXWriter::putU64(b, 16, ticks);
    if (fd) {
        // Set after the ticks are written, since `putU64` would overwrite the bit.
        b[23] |= 0x80;
        for (size_t i = 28; i < b.size(); ++i)
            b[i] = uint8_t(seq + i);
    }
    return b;
}

uint64_t BRXLogGenerator::Stream::boundaryAtOrAfter(uint64_t position) const {
    // Needs `recordStarts` ascending, which `put` ensures by noting the size before it appends.
    // With starts 0, 32 and 64, position 32 gives 32 and position 33 gives 64.
    const auto at = std::lower_bound(recordStarts.begin(), recordStarts.end(), position);
    return at == recordStarts.end() ? bytes.size() : *at;
}

BRXLogGenerator::BRXLogGenerator(uint64_t seed, uint64_t fromTicks) : rng(seed), ticks(fromTicks) {}

// Each pass appends at most one record. Sequence numbers restart at 1 in each call, while the
// ticks and the random state carry on from the last one.
BRXLogGenerator::Stream BRXLogGenerator::make(uint64_t bytes) {
    Stream s;
    struct Writing {
        std::vector<BRXWriter::Record> records;
        size_t next = 1; // the first record is written when the message starts
        // An index, not a pointer, because `messages` can move as it grows while this message is
        // still open.
        size_t message;
        uint8_t type;
        uint16_t slot;
    };
    std::vector<Writing> writing;
    bool blockDue = false;
    uint32_t seq = 0;
    const auto chance = [&](unsigned percent) {
        return rng() % 100 < percent;
    };
    const auto nextTicks = [&] {
        // Now and then two records in the same tick.
        ticks += rng() % 16 == 0 ? 0 : 1 + rng() % 300;
        s.lastTicks = ticks;
        return ticks;
    };
    const auto put = [&](const BRXWriter::Record& r) {
        s.recordStarts.push_back(s.bytes.size());
        s.bytes.insert(s.bytes.end(), r.begin(), r.end());
    };
    const auto slotFree = [&](uint8_t type, uint16_t slot) {
        return std::none_of(writing.begin(), writing.end(),
                            [&](const Writing& w) { return w.type == type && w.slot == slot; });
    };

    while (s.bytes.size() < bytes || !writing.empty()) {
        // Once the stream is long enough nothing new starts: the open messages are drained, and a
        // block record still due is dropped.
        const bool finishing = s.bytes.size() >= bytes;
        if (!finishing && blockDue && s.bytes.size() % Block == 0) {
            // Block records start blocks; the records before fill up to one.
            s.blockRecords.push_back(s.bytes.size());
            put(BRXWriter::blockRecord(nextTicks()));
            blockDue = false;
            continue;
        }
        if (!writing.empty() && (finishing || chance(45))) {
            const size_t i = rng() % writing.size();
            Writing& w = writing[i];
            // Which message goes next is random, but its own records keep their order. A message
            // joins `writing` with one record out, so it must have at least one more.
            put(w.records[w.next++]);
            if (w.next == w.records.size()) {
                s.messages[w.message].end = s.bytes.size();
                writing.erase(writing.begin() + std::ptrdiff_t(i));
            }
            continue;
        }
        // Of 100 picks, 3 ask for a block, 42 give a whole message, 30 a spread one, 17 a data
        // record and 8 filler. With five spread messages open, those 30 give data records too.
        const unsigned pick = unsigned(rng() % 100);
        if (pick < 3) {
            blockDue = true;
        } else if (pick < 45) {
            const uint64_t t = nextTicks();
            const auto record = CanRecord(++seq, t, false);
            const auto key = uint16_t(1 + rng() % 3);
            s.messages.push_back(
                {s.bytes.size(), s.bytes.size() + 32, t, key, seq & 0x7FF, DataOf(record)});
            put(BRXWriter::messageRecord(key, record, RuneletCan));
        } else if (pick < 75 && writing.size() < MaxInterleaved) {
            const uint8_t type = uint8_t(0x0D + rng() % 3);
            const uint16_t slots = type == 0x0E ? 256 : 128;
            // Two open messages of one type must not share a slot, so a taken one moves on to the
            // next, from 127 of 128 back to 0.
            auto slot = uint16_t(rng() % slots);
            while (!slotFree(type, slot))
                slot = uint16_t((slot + 1) % slots);
            const uint64_t t = nextTicks();
            auto record = CanRecord(++seq, t, true);
            BRXWriter::Spread m{.type = type,
                                .slot = slot,
                                .key = uint16_t(1 + rng() % 3),
                                .timestamp = t,
                                .network = RuneletCanFd};
            if (type == 0x0F) {
                // 0x0F keeps the time in the message bytes, and its middle
                // records name the network in a byte of them.
                const uint32_t n = BRXWriter::recordsFor(type, record.size());
                // Skips the first and last records: `j` 1 gives byte 38, 2 gives byte 66. These
                // bytes lie in the data, so `DataOf` must run after this change.
                for (uint32_t j = 1; j + 1 < n; ++j)
                    record[38 + 28 * (j - 1)] = RuneletCanFd;
                m.body = record;
            } else {
                // The others take the time out of the bytes; reading puts it
                // back, for 0x0D without bit 63, which marks the frame as CAN
                // FD: it reads as a classic frame of its first 8 bytes.
                if (type == 0x0E)
                    m.timestamp |= uint64_t{1} << 63;
                else
                    record[23] &= 0x7F;
                // Leaves out the time in bytes 16 to 23, so 76 of the 84 bytes remain.
                m.body.assign(record.begin(), record.begin() + 16);
                m.body.insert(m.body.end(), record.begin() + 24, record.end());
            }
            // `end` stays 0 until the last record is out. `DataOf` sees the altered record, so
            // 0x0D expects 8 bytes and the other two types 64.
            s.messages.push_back({s.bytes.size(), 0, t, m.key, seq & 0x7FF, DataOf(record)});
            Writing w{BRXWriter::spread(m), 1, s.messages.size() - 1, type, slot};
            put(w.records.front());
            writing.push_back(std::move(w));
        } else if (pick < 92) {
            static constexpr uint8_t Types[] = {0x02, 0x03, 0x04, 0x05, 0x06,
                                                0x07, 0x08, 0x09, 0x0C};
            put(BRXWriter::dataRecord(Types[rng() % std::size(Types)], nextTicks(),
                                      uint8_t(rng())));
        } else {
            static constexpr uint8_t Types[] = {0x00, 0x01, 0x0A};
            put(Plain(Types[rng() % std::size(Types)]));
        }
    }
    return s;
}

// Copies the last `areaLength` bytes, each to its position modulo the area. With 1536 bytes
// written to an area of 1024, bytes 512 to 1023 stay in place and 1024 to 1535 land at 0 to 511.
// `written` must not exceed the stream's size.
std::vector<uint8_t> BRXRing::image() const {
    std::vector<uint8_t> ring(areaLength, 0);
    const uint64_t from = wrapped() ? written - areaLength : 0;
    for (uint64_t i = from; i < written; ++i)
        ring[i % areaLength] = stream.bytes[i];
    return ring;
}

void BRXRing::writeTo(sim::SimulatedDisk& card, uint64_t areaStart) const {
    card.write(areaStart, image());
}

// A message counts only if its first record survives: with 1536 bytes in an area of 1024, one
// starting at 480 is lost and one starting at 512 can be kept. The pointers lead into the stream's
// own list.
std::vector<const BRXLogGenerator::Message*> BRXRing::kept() const {
    const uint64_t from = wrapped() ? written - areaLength : 0;
    std::vector<const BRXLogGenerator::Message*> out;
    for (const auto& m : stream.messages)
        if (m.at >= from && m.end <= written)
            out.push_back(&m);
    // The stream lists messages by first record, but interleaved ones can finish in another order.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto* a, const auto* b) { return a->end < b->end; });
    return out;
}

} // namespace qorzen::test
