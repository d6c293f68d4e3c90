#include "sim/brx_log_generator.h"

#include <algorithm>
#include <optional>

namespace qorzen::test {

namespace {

constexpr uint64_t Block = 512;
constexpr uint64_t Slot = 32;
constexpr uint8_t RuneletCan = 0;       // NetID 1
constexpr uint8_t RuneletCanFd = 5;     // NetID 42
constexpr uint8_t RuneletEthernet = 29; // NetID 93
constexpr size_t MaxInterleaved = 5;
constexpr size_t LongFrame = 1500;
constexpr size_t LongFrames = 4;
// 16 records of either type: a block.
constexpr size_t BusyFrame = 28 + 390;
constexpr uint8_t DataTypes[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0C};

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

// An Ethernet frame's message bytes: a 28-byte header with the time at bytes
// 16-23 and the frame's length at 26-27, then the frame.
std::vector<uint8_t> EthernetRecord(uint32_t seq, uint64_t ticks, size_t length) {
    std::vector<uint8_t> b(length, 0);
    BRXWriter::putU64(b, 16, ticks);
    BRXWriter::putU16(b, 26, uint16_t(length - 28));
    for (size_t i = 28; i < length; ++i)
        b[i] = uint8_t(seq * 3 + i);
    return b;
}

// 0x0F keeps the time in the message bytes, and its middle records name the
// network in a byte of them.
void MarkMiddleRecords(std::vector<uint8_t>& message, uint8_t network) {
    const uint32_t n = BRXWriter::recordsFor(0x0F, message.size());
    for (uint32_t j = 1; j + 1 < n; ++j)
        message[38 + 28 * (j - 1)] = network;
}

} // namespace

std::vector<uint8_t> CanRecord(uint32_t seq, uint64_t ticks, bool fd) {
    std::vector<uint8_t> b(fd ? 28 + 56 : 24, 0);
    uint16_t word0 = uint16_t((seq & 0x7FF) << 2);
    if (fd)
        word0 |= 1 << 13 | 1 << 14;
    b[0] = uint8_t(word0);
    b[1] = uint8_t(word0 >> 8);
    b[4] = fd ? 15 : 8;
    for (int i = 0; i < 8; ++i)
        b[6 + i] = uint8_t(seq + i);
    BRXWriter::putU64(b, 16, ticks);
    if (fd) {
        b[23] |= 0x80;
        for (size_t i = 28; i < b.size(); ++i)
            b[i] = uint8_t(seq + i);
    }
    return b;
}

uint64_t BRXLogGenerator::Stream::boundaryAtOrAfter(uint64_t position) const {
    const auto at = std::lower_bound(recordStarts.begin(), recordStarts.end(), position);
    return at == recordStarts.end() ? bytes.size() : *at;
}

BRXLogGenerator::BRXLogGenerator(uint64_t seed, uint64_t fromTicks)
    : rng(seed), ticks(fromTicks), startTicks(fromTicks) {}

BRXLogGenerator::Stream BRXLogGenerator::make(uint64_t bytes, const Shape& shape) {
    Stream s;
    struct Writing {
        std::vector<BRXWriter::Record> records;
        size_t next = 1; // the first record is written when the message starts
        size_t message;
        uint8_t type;
        uint16_t slot;
        // Its last record waits for this position (0: none).
        uint64_t holdUntil = 0;
    };
    std::vector<Writing> writing;
    bool blockDue = false;
    uint32_t seq = 0;
    unsigned tieRun = 0;
    const auto chance = [&](unsigned percent) {
        return rng() % 100 < percent;
    };
    // Equal times never fill the area: a log of one time has no order.
    const uint64_t tieSpan = shape.area ? std::min<uint64_t>(4, shape.area / Slot / 8) : 4;
    const unsigned longestTie =
        shape.area ? unsigned(std::min<uint64_t>(39, shape.area / Slot / 4)) : 39;
    const auto nearAreaEnd = [&] {
        if (!shape.tieAcrossAreaEnd || shape.area == 0 || s.bytes.size() < shape.area)
            return false;
        const uint64_t at = s.bytes.size() % shape.area;
        return at < tieSpan * Slot || at >= shape.area - tieSpan * Slot;
    };
    uint64_t tieFrom = 0;
    bool wentBack = false;
    auto idleAt = shape.idleAt;
    std::sort(idleAt.begin(), idleAt.end());
    size_t nextIdle = 0;
    // The next position long frames must cover, and how far before it they start.
    auto over = shape.longFramesOver;
    std::sort(over.begin(), over.end());
    size_t nextOver = 0;
    uint64_t lead = over.empty() ? 0 : 256 + rng() % 1280;
    auto stretched = shape.stretchedOver;
    std::sort(stretched.begin(), stretched.end());
    size_t nextStretch = 0;
    uint64_t stretch = stretched.empty() ? 0 : 544 + rng() % 1536;
    const auto nextTicks = [&] {
        if (shape.clockBackAt && !wentBack && s.bytes.size() >= shape.clockBackAt) {
            // Set back, and rising again from there.
            ticks = shape.clockBackBy ? ticks - std::min(ticks - startTicks, shape.clockBackBy)
                                      : startTicks + (ticks - startTicks) / 2;
            wentBack = true;
            tieRun = 0;
            s.clockBack = s.bytes.size();
        }
        while (nextIdle < idleAt.size() && idleAt[nextIdle] <= s.bytes.size()) {
            ticks += 10000000 + rng() % 90000000;
            tieRun = 0;
            ++nextIdle;
        }
        // A run of one time covers at most a quarter of the area.
        if (tieRun > 0 && shape.area && s.bytes.size() - tieFrom > shape.area / 4)
            tieRun = 0;
        if (tieRun > 0) {
            --tieRun;
        } else if (!nearAreaEnd()) {
            tieFrom = s.bytes.size();
            ticks += 1 + rng() % 300;
            if (shape.idlePercent && chance(shape.idlePercent))
                ticks += 100000 + rng() % 100000000;
            if (longestTie > 0 && chance(shape.tieRunPercent))
                tieRun = 1 + unsigned(rng() % longestTie);
        }
        s.lastTicks = ticks;
        return ticks;
    };
    // `boundary`: a log may end before this record.
    const auto put = [&](const BRXWriter::Record& r, bool boundary = true) {
        if (boundary)
            s.recordStarts.push_back(s.bytes.size());
        s.bytes.insert(s.bytes.end(), r.begin(), r.end());
    };
    const auto markTimed = [&](uint64_t t) {
        s.timed.push_back(s.bytes.size());
        s.timedTicks.push_back(t);
    };
    const auto putTimed = [&](const BRXWriter::Record& r, uint64_t t) {
        markTimed(t);
        put(r);
    };
    const auto slotFree = [&](uint8_t type, uint16_t slot) {
        return std::none_of(writing.begin(), writing.end(),
                            [&](const Writing& w) { return w.type == type && w.slot == slot; });
    };
    const auto pickSlot = [&](uint8_t type) -> std::optional<uint16_t> {
        const uint16_t slots =
            shape.slots ? shape.slots : (type == 0x0E ? uint16_t(256) : uint16_t(128));
        const auto first = uint16_t(rng() % slots);
        for (uint16_t k = 0; k < slots; ++k) {
            const auto slot = uint16_t((first + k) % slots);
            if (slotFree(type, slot))
                return slot;
        }
        return std::nullopt;
    };
    const auto wholeMessage = [&] {
        const uint64_t t = nextTicks();
        const auto record = CanRecord(++seq, t, false);
        const auto key = uint16_t(1 + rng() % 3);
        s.messages.push_back(
            {s.bytes.size(), s.bytes.size() + 32, 0x0B, t, key, seq & 0x7FF, DataOf(record)});
        return BRXWriter::messageRecord(key, record, RuneletCan);
    };

    // A CAN FD frame spread over records of a random type, its first record
    // now; its last one waits for `holdUntil` when that is set.
    const auto startSpread = [&](uint64_t holdUntil) {
        const uint8_t type = uint8_t(0x0D + rng() % 3);
        const auto slot = pickSlot(type);
        if (!slot)
            return;
        uint64_t t = nextTicks();
        if (shape.stampedEarlyPercent && chance(shape.stampedEarlyPercent))
            t -= std::min(t - startTicks, 1 + rng() % 4000);
        // A repeat carries an earlier frame's id and data.
        const uint32_t frame =
            seq > 0 && chance(shape.repeatPercent) ? uint32_t(1 + rng() % seq) : ++seq;
        auto record = CanRecord(frame, t, true);
        BRXWriter::Spread m{.type = type,
                            .slot = *slot,
                            .key = uint16_t(1 + rng() % 3),
                            .timestamp = t,
                            .network = RuneletCanFd};
        if (type == 0x0F) {
            MarkMiddleRecords(record, RuneletCanFd);
            m.body = record;
        } else {
            // The others take the time out of the bytes; reading puts it
            // back, for 0x0D without bit 63, which marks the frame as CAN
            // FD: it reads as a classic frame of its first 8 bytes.
            if (type == 0x0E)
                m.timestamp |= uint64_t{1} << 63;
            else
                record[23] &= 0x7F;
            m.body.assign(record.begin(), record.begin() + 16);
            m.body.insert(m.body.end(), record.begin() + 24, record.end());
        }
        s.messages.push_back({s.bytes.size(), 0, type, t, m.key, frame & 0x7FF, DataOf(record)});
        Writing w{BRXWriter::spread(m), 1, s.messages.size() - 1, type, *slot, holdUntil};
        putTimed(w.records.front(), t);
        writing.push_back(std::move(w));
    };
    const auto brokenData = [&](uint8_t type) {
        // A time no log holds, under a check that fails.
        auto r = BRXWriter::dataRecord(type, rng() >> 1, uint8_t(rng()));
        BRXWriter::breakRecordChecksum(r);
        return r;
    };
    const auto putNext = [&](size_t i) {
        Writing& w = writing[i];
        w.holdUntil = 0;
        if (shape.brokenBeforeLastPercent && w.next + 1 == w.records.size() &&
            chance(shape.brokenBeforeLastPercent)) {
            put(brokenData(DataTypes[rng() % std::size(DataTypes)]));
            s.brokenBeforeLast.push_back(w.message);
        }
        put(w.records[w.next++]);
        if (w.next == w.records.size()) {
            s.messages[w.message].end = s.bytes.size();
            writing.erase(writing.begin() + std::ptrdiff_t(i));
        }
    };

    // A whole Ethernet frame of `type` in `slot`, its records one after
    // another; `laterStarts` marks its later records as record starts too.
    const auto putFrame = [&](uint8_t type, uint16_t slot, uint64_t t, auto message,
                              bool laterStarts) {
        const uint64_t here = s.bytes.size();
        BRXWriter::Spread m{.type = type,
                            .slot = slot,
                            .key = uint16_t(1 + rng() % 3),
                            .timestamp = t,
                            .network = RuneletEthernet};
        if (type == 0x0F) {
            MarkMiddleRecords(message, RuneletEthernet);
            m.body = message;
        } else {
            m.body.assign(message.begin(), message.begin() + 16);
            m.body.insert(m.body.end(), message.begin() + 24, message.end());
        }
        const auto records = BRXWriter::spread(m);
        s.messages.push_back({here,
                              here + 32 * records.size(),
                              type,
                              t,
                              m.key,
                              EthernetId,
                              {message.begin() + 28, message.end()}});
        putTimed(records.front(), t);
        for (size_t r = 1; r < records.size(); ++r)
            put(records[r], laterStarts);
    };

    while (s.bytes.size() < bytes || !writing.empty()) {
        const bool finishing = s.bytes.size() >= bytes;
        const uint64_t here = s.bytes.size();
        // A held record at its place, before anything else goes there.
        const auto due = std::find_if(writing.begin(), writing.end(), [&](const Writing& w) {
            return w.holdUntil == here && w.next + 1 == w.records.size();
        });
        if (here > 0 && due != writing.end()) {
            putNext(size_t(due - writing.begin()));
            continue;
        }
        if (shape.area && here % Block == 0 &&
            std::find(shape.fillerBlocks.begin(), shape.fillerBlocks.end(), here % shape.area) !=
                shape.fillerBlocks.end()) {
            for (uint64_t i = 0; i < Block / Slot; ++i)
                put(Plain(0x00));
            continue;
        }
        const bool blockHere =
            here % Block == 0 && std::find(shape.blockRecordsAt.begin(), shape.blockRecordsAt.end(),
                                           here) != shape.blockRecordsAt.end();
        if ((!finishing && blockDue && here % Block == 0) || blockHere) {
            // Block records start blocks; the records before fill up to one.
            s.blockRecords.push_back(here);
            const uint64_t t = nextTicks();
            putTimed(BRXWriter::blockRecord(t), t);
            blockDue = false;
            continue;
        }
        if (shape.wholeFrameType && s.wholeFrame == ~size_t{0} && here >= shape.wholeFrameAt &&
            pickSlot(shape.wholeFrameType)) {
            const uint8_t type = shape.wholeFrameType;
            const uint64_t t = nextTicks();
            const uint32_t n = type == 0x0F ? 3 + uint32_t(rng() % 38) : 2 + uint32_t(rng() % 39);
            auto message = EthernetRecord(++seq, t, type == 0x0E ? 28 * n - 14 : 28 * n - 18);
            const uint16_t slot = *pickSlot(type);
            putFrame(type, slot, t, std::move(message), false);
            s.wholeFrame = s.messages.size() - 1;
            continue;
        }
        if (shape.busyType) {
            // A frame whole, in the one slot, starting a block.
            const uint64_t t = nextTicks();
            putFrame(shape.busyType, 0, t, EthernetRecord(++seq, t, BusyFrame), true);
            continue;
        }
        // A held message's last record waits; the others go as they come.
        const auto free = [&](const Writing& w) {
            return finishing || w.holdUntil <= here || w.next + 1 < w.records.size();
        };
        const auto writable = size_t(std::count_if(writing.begin(), writing.end(), free));
        if (writable > 0 &&
            (finishing || chance(45) || (shape.spreadAtBlockStarts && here % Block == 0))) {
            size_t i = 0;
            for (size_t k = rng() % writable;; ++i)
                if (free(writing[i]) && k-- == 0)
                    break;
            putNext(i);
            continue;
        }
        if (finishing)
            continue;
        // A message whose records stretch over a position: its first record
        // some blocks before, others between.
        while (nextStretch < stretched.size() && stretched[nextStretch] <= here)
            ++nextStretch;
        if (nextStretch < stretched.size() && stretched[nextStretch] <= here + stretch &&
            writing.size() < MaxInterleaved) {
            startSpread(stretched[nextStretch]);
            ++nextStretch;
            stretch = 544 + rng() % 1536;
            continue;
        }
        while (nextOver < over.size() && over[nextOver] <= here)
            ++nextOver;
        const bool coverDue = nextOver < over.size() && over[nextOver] <= here + lead;
        if (coverDue || chance(shape.longFramesPercent)) {
            if (coverDue) {
                ++nextOver;
                lead = 256 + rng() % 1280;
            }
            // Four long frames, their records taken in turn: whole blocks of
            // consecutive records, their first records far behind.
            std::vector<std::vector<BRXWriter::Record>> frames;
            std::vector<size_t> messages;
            for (size_t f = 0; f < LongFrames; ++f) {
                const auto slot = pickSlot(0x0F);
                if (!slot)
                    break;
                const uint64_t t = nextTicks();
                auto message = EthernetRecord(++seq, t, LongFrame);
                MarkMiddleRecords(message, RuneletEthernet);
                BRXWriter::Spread m{.type = 0x0F,
                                    .slot = *slot,
                                    .key = uint16_t(1 + rng() % 3),
                                    .timestamp = t,
                                    .network = RuneletEthernet,
                                    .body = message};
                s.messages.push_back(
                    {0, 0, 0x0F, t, m.key, EthernetId, {message.begin() + 28, message.end()}});
                messages.push_back(s.messages.size() - 1);
                frames.push_back(BRXWriter::spread(m));
                // Held by the frame while it is written.
                writing.push_back({{}, 0, 0, 0x0F, *slot});
            }
            writing.erase(writing.end() - std::ptrdiff_t(frames.size()), writing.end());
            const auto records = BRXWriter::interleave(frames);
            for (size_t r = 0; r < records.size(); ++r) {
                const size_t f = r % frames.size();
                const bool lastRound = r >= records.size() - frames.size();
                if (r < frames.size()) {
                    s.messages[messages[f]].at = s.bytes.size();
                    markTimed(s.messages[messages[f]].ticks);
                }
                put(records[r]);
                if (lastRound)
                    s.messages[messages[f]].end = s.bytes.size();
            }
            continue;
        }
        const unsigned pick = unsigned(rng() % 100);
        if (pick < 3) {
            blockDue = true;
        } else if (pick < 45) {
            const auto record = wholeMessage();
            putTimed(record, s.messages.back().ticks);
        } else if (pick < 75 && writing.size() < MaxInterleaved) {
            startSpread(0);
        } else if (pick < 90) {
            const uint8_t type = DataTypes[rng() % std::size(DataTypes)];
            if (chance(shape.corruptPercent)) {
                put(brokenData(type));
            } else {
                const uint64_t t = nextTicks();
                putTimed(BRXWriter::dataRecord(type, t, uint8_t(rng())), t);
            }
        } else if (pick < 92 && chance(shape.unknownPercent * 10)) {
            // Never the newest record: a whole message follows at once.
            static constexpr uint8_t Types[] = {0x10, 0x3C, 0x6B, 0x7F, 0xE1};
            put(Plain(Types[rng() % std::size(Types)]));
            s.unknown.push_back(s.bytes.size() - 32);
            const auto record = wholeMessage();
            markTimed(s.messages.back().ticks);
            put(record, false);
        } else {
            static constexpr uint8_t Types[] = {0x00, 0x01, 0x0A};
            put(Plain(Types[rng() % std::size(Types)]));
        }
    }
    return s;
}

uint64_t BRXRing::from() const {
    // A torn record overwrote the older bytes it stands over too, where
    // they differ.
    uint64_t over = written;
    for (uint64_t i = 0; i < torn && written + i < stream.bytes.size(); ++i) {
        const uint64_t at = written + i;
        const uint8_t before = at >= areaLength ? stream.bytes[at - areaLength]
                               : behind         ? (*behind)[at]
                                                : 0;
        if (stream.bytes[at] != before)
            over = written + torn;
    }
    return over > areaLength ? over - areaLength : 0;
}

uint64_t BRXRing::end() const {
    if (torn == 0 || written >= stream.bytes.size())
        return written;
    // The torn record whole where the bytes it stands over are the rest of
    // it: a block record over an older one of the same data block.
    const uint64_t next = stream.boundaryAtOrAfter(written + 1);
    const auto ring = image();
    for (uint64_t at = written; at < next; ++at)
        if (ring[at % areaLength] != stream.bytes[at])
            return written;
    return next;
}

std::vector<uint8_t> BRXRing::image() const {
    std::vector<uint8_t> ring = behind ? *behind : std::vector<uint8_t>(areaLength, 0);
    ring.resize(areaLength, 0);
    const uint64_t end = std::min<uint64_t>(written + torn, stream.bytes.size());
    for (uint64_t i = written > areaLength ? written - areaLength : 0; i < end; ++i)
        ring[i % areaLength] = stream.bytes[i];
    return ring;
}

void BRXRing::writeTo(sim::SimulatedDisk& card, uint64_t areaStart) const {
    card.write(areaStart, image());
}

std::vector<const BRXLogGenerator::Message*> BRXRing::kept() const {
    const uint64_t oldest = from();
    const uint64_t whole = end();
    std::vector<const BRXLogGenerator::Message*> out;
    for (const auto& m : stream.messages)
        if (m.at >= oldest && m.end <= whole && m.end != 0)
            out.push_back(&m);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto* a, const auto* b) { return a->end < b->end; });
    return out;
}

namespace {

// Whether a data or whole-message record passes its record check.
bool HoldsCheck(const uint8_t* r) {
    const auto sum = [&](int words) {
        uint32_t total = 0;
        for (int i = 0; i < words; ++i)
            total += uint32_t(r[2 * i] | r[2 * i + 1] << 8);
        return uint16_t(total);
    };
    switch (r[1]) {
    case 0x03:
    case 0x04:
    case 0x05:
        return sum(7) == uint16_t(r[14] | r[15] << 8);
    case 0x02:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0B:
    case 0x0C:
        return sum(15) == uint16_t(r[30] | r[31] << 8);
    default:
        return false;
    }
}

uint64_t Get64(const uint8_t* at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | at[i];
    return v & ~(uint64_t(1) << 63);
}

// The time of a data, whole-message or first record whose check holds.
std::optional<uint64_t> TimeOf(const uint8_t* r) {
    uint16_t words = 0;
    for (int i = 0; i < 15; ++i)
        words = uint16_t(words + (r[2 * i] | r[2 * i + 1] << 8));
    const uint16_t stored = uint16_t(r[30] | r[31] << 8);
    switch (r[1]) {
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
        return HoldsCheck(r) ? std::optional(Get64(r + 6)) : std::nullopt;
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
        return HoldsCheck(r) ? std::optional(Get64(r + 22)) : std::nullopt;
    case 0x0B:
    case 0x0C:
        return HoldsCheck(r) ? std::optional(Get64(r + 20)) : std::nullopt;
    case 0x0D:
    case 0x0E:
        return words == stored ? std::optional(Get64(r + 20)) : std::nullopt;
    case 0x0F: {
        const uint16_t check = uint16_t(r[16] | r[17] << 8);
        return uint16_t(words - check) == check ? std::optional(Get64(r + 8)) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The time of a block record whose checks hold.
std::optional<uint64_t> BlockTimeOf(const uint8_t* r) {
    uint32_t block = 0;
    for (size_t i = 56; i < 508; ++i)
        block += r[i];
    uint16_t header = 0;
    for (size_t i = 48; i < 54; ++i)
        header = uint16_t(header + r[i]);
    const uint32_t storedBlock = uint32_t(r[508] | r[509] << 8 | r[510] << 16) | uint32_t(r[511])
                                                                                     << 24;
    if (block != storedBlock || header != uint16_t(r[54] | r[55] << 8))
        return std::nullopt;
    return Get64(r + 46);
}

// The falls of a ring's timed records, oldest to newest, and their ends.
struct Falls {
    unsigned count = 0;
    uint64_t oldest = 0;
    uint64_t newest = 0;
    bool any = false;
    uint64_t largest = 0; // below the highest time before
    uint64_t lowest = ~uint64_t{0};
    uint64_t highest = 0;
};

Falls FallsOf(const BRXLogGenerator::Stream& stream, uint64_t from, uint64_t written) {
    Falls out;
    const auto first = std::lower_bound(stream.timed.begin(), stream.timed.end(), from);
    for (auto at = first; at != stream.timed.end() && *at + 32 <= written; ++at) {
        const uint64_t t = stream.timedTicks[size_t(at - stream.timed.begin())];
        if (!out.any)
            out.oldest = t;
        else if (t < out.newest)
            ++out.count;
        if (out.any && t < out.highest)
            out.largest = std::max(out.largest, out.highest - t);
        out.lowest = std::min(out.lowest, t);
        out.highest = std::max(out.highest, t);
        out.newest = t;
        out.any = true;
    }
    return out;
}

} // namespace

bool BRXRing::timesFall() const {
    return FallsOf(stream, from(), end()).count > 0;
}

uint64_t BRXRing::largestFall() const {
    return FallsOf(stream, from(), end()).largest;
}

uint64_t BRXRing::timeSpan() const {
    const auto falls = FallsOf(stream, from(), end());
    return falls.any ? falls.highest - falls.lowest : 0;
}

bool BRXRing::timesHideWritePoint() const {
    const auto falls = FallsOf(stream, from(), end());
    return falls.count == 1 && written >= areaLength && falls.oldest >= falls.newest;
}

std::vector<const BRXLogGenerator::Message*> BRXRing::inDoubt() const {
    std::vector<const BRXLogGenerator::Message*> out;
    // Nothing follows the write point where no record stands there. A log
    // that fills the area is followed by its own start, as a wrapped one.
    if (!wrapped() && written < areaLength && (!behind || (*behind)[written] != 0xAA))
        return out;
    const auto newest = std::lower_bound(stream.timed.begin(), stream.timed.end(), written);
    if (newest == stream.timed.begin())
        return out;
    const uint64_t newestAt = *std::prev(newest);
    const uint64_t newestEnd = newestAt + (std::binary_search(stream.blockRecords.begin(),
                                                              stream.blockRecords.end(), newestAt)
                                               ? Block
                                               : Slot);
    const auto ring = image();
    // A new first record written over an older frame's first record of its
    // slot and count, the power lost right after it, leaves the older
    // frame's lap going on after it: every record older. Only what that lap
    // does not leave there shows the end: a newer record, a record of its
    // slot that is neither a first one nor the index a longer older frame
    // goes on with, or, where every slot was written, a slot that starts no
    // record or a torn record before any older one.
    const bool full = fills();
    const auto endsThere = [&](const BRXLogGenerator::Message& m) {
        const auto& first = stream.bytes;
        const uint16_t slot = m.type == 0x0E ? first[m.at + 3] : uint16_t(first[m.at + 3] >> 1);
        const uint32_t count = uint32_t((m.end - m.at) / Slot);
        const uint64_t since = Get64(first.data() + m.at + (m.type == 0x0E ? 20 : 8));
        bool older = false;
        for (uint64_t k = 0; k < 64; ++k) {
            const uint8_t* r = ring.data() + (m.end + k * Slot) % areaLength;
            if (r[0] != 0xAA)
                return full && !older;
            const uint8_t t = r[1];
            std::optional<uint64_t> time;
            if (t == 0x6A) {
                uint8_t block[Block];
                for (uint64_t j = 0; j < Block; ++j)
                    block[j] = ring[(m.end + k * Slot + j) % areaLength];
                time = BlockTimeOf(block);
                if (!time)
                    return full && !older;
                k += Block / Slot - 1;
            } else if (t >= 0x0D && t <= 0x0F) {
                const uint16_t index = t == 0x0E ? r[2] : uint16_t((r[2] | r[3] << 8) & 0x1FF);
                const uint16_t number = t == 0x0E ? r[3] : uint16_t(r[3] >> 1);
                if (t == m.type && number == slot)
                    return index != 0 && index != count;
                if (index != 0)
                    continue;
                time = TimeOf(r);
            } else if (t == 0x00 || t == 0x01 || t == 0x0A) {
                continue;
            } else {
                time = TimeOf(r);
            }
            if (!time) {
                if (full && !older)
                    return true;
                continue;
            }
            if (*time > since)
                return true;
            older = true;
        }
        return false;
    };
    for (const auto* m : kept())
        if ((m->type == 0x0E || m->type == 0x0F) && m->end > newestEnd && !endsThere(*m))
            out.push_back(m);
    // A frame whose first record is the newest timed one, cut there: the
    // records after it that continue its slot's indices, older ones, read as
    // its tail.
    for (const auto& m : stream.messages) {
        if (m.at != newestAt || (m.type != 0x0E && m.type != 0x0F) || m.end <= written)
            continue;
        const auto& b = stream.bytes;
        const uint16_t slot = m.type == 0x0E ? b[m.at + 3] : uint16_t(b[m.at + 3] >> 1);
        const uint32_t count = uint32_t((m.end - m.at) / Slot);
        uint32_t next = 1;
        uint64_t at = newestEnd;
        for (uint64_t k = 0; k < areaLength / Slot && next < count; ++k, at += Slot) {
            const uint8_t* r = ring.data() + at % areaLength;
            if (r[0] != 0xAA || r[1] < 0x0D || r[1] > 0x0F)
                break;
            const uint16_t index = r[1] == 0x0E ? r[2] : uint16_t((r[2] | r[3] << 8) & 0x1FF);
            const uint16_t number = r[1] == 0x0E ? r[3] : uint16_t(r[3] >> 1);
            if (index == 0 || (r[1] == m.type && number == slot && index != next))
                break;
            next += r[1] == m.type && number == slot;
        }
        if (next == count) {
            BRXLogGenerator::Message read = m;
            read.end = at;
            if (!endsThere(read))
                out.push_back(&m);
        }
    }
    return out;
}

bool BRXRing::showsWrap() const {
    if (!wrapped())
        return false;
    const uint64_t from = written - areaLength;
    const uint64_t lap = written / areaLength * areaLength;
    const auto oldest = std::lower_bound(stream.timed.begin(), stream.timed.end(), from);
    const auto newer = std::lower_bound(stream.timed.begin(), stream.timed.end(), lap);
    return oldest != stream.timed.end() && *oldest + 32 <= lap && newer != stream.timed.end() &&
           *newer + 32 <= written;
}

bool BRXRing::holdsUnknown() const {
    const auto oldest = std::lower_bound(stream.timed.begin(), stream.timed.end(), from());
    if (oldest == stream.timed.end() || *oldest >= written)
        return false;
    return std::any_of(stream.unknown.begin(), stream.unknown.end(),
                       [&](uint64_t u) { return u > *oldest && u + 64 <= written; });
}

} // namespace qorzen::test
