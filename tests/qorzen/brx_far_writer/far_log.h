#pragma once

// A BRX record writer made from the record layouts alone, and a device that
// logs with it into a ring the way a device does over a long time: many
// laps, interleaved spread messages, block records after filler, an earlier
// script's log behind the current one, a clock set back, a record torn by
// power loss at the write point. It keeps what it logged: every message,
// where its records went, and whether they are all still there.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace qorzen::farlog {

constexpr uint64_t Slot = 32;
constexpr uint64_t Block = 512;

inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t WordSum(const uint8_t* p, int words) {
    uint32_t s = 0;
    for (int i = 0; i < words; ++i)
        s += Get16(p + 2 * i);
    return uint16_t(s);
}
inline uint32_t Words32(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += Get32(p + 4 * i);
    return s;
}

using Record = std::vector<uint8_t>;

// Records without a message: the data kinds and the block record.
inline Record DataRecord(uint8_t type, uint64_t time, uint32_t salt) {
    Record r(Slot, 0);
    r[0] = 0xAA;
    r[1] = type;
    for (size_t i = 2; i < Slot; ++i)
        r[i] = uint8_t(salt * 7 + i * 13);
    switch (type) {
    case 0x03:
    case 0x04:
    case 0x05:
        Put64(&r[6], time);
        Put16(&r[14], WordSum(r.data(), 7));
        return r;
    case 0x02:
        Put64(&r[6], time);
        break;
    case 0x0C:
        Put64(&r[20], time);
        break;
    default: // 0x06 to 0x09
        Put64(&r[22], time);
        break;
    }
    Put16(&r[30], WordSum(r.data(), 15));
    return r;
}

inline Record BlockRecord(uint64_t time, uint32_t salt) {
    Record r(Block, 0);
    r[0] = 0xAA;
    r[1] = 0x6A;
    for (size_t i = 2; i < Block; ++i)
        r[i] = uint8_t(salt * 3 + i * 5 + (i >> 7));
    Put64(&r[46], time);
    uint16_t head = 0;
    for (size_t i = 48; i < 54; ++i)
        head = uint16_t(head + r[i]);
    Put16(&r[54], head);
    uint32_t sum = 0;
    for (size_t i = 56; i < 508; ++i)
        sum += r[i];
    Put32(&r[508], sum);
    return r;
}

inline Record Filler() {
    Record r(Slot, 0);
    r[0] = 0xAA;
    return r;
}

// Runelet numbers of the networks logged.
constexpr uint8_t RuneletCAN = 0;        // NetID 1
constexpr uint8_t RuneletEthernet1 = 29; // NetID 93
constexpr uint8_t RuneletEthernet2 = 57; // NetID 520
inline uint16_t NetIDOf(uint8_t runelet) {
    return runelet == RuneletCAN ? 1 : runelet == RuneletEthernet1 ? 93 : 520;
}

// A message as the device logs it: its records, and the bytes an
// extraction hands on.
struct Logged {
    uint8_t kind = 0x0B;
    uint64_t time = 0;
    uint8_t runelet = 0;
    std::vector<Record> records;
    std::vector<uint8_t> bytes; // the message bytes, timestamp at 16-23
};

// A CAN frame in one record: standard id, 8 data bytes holding the serial.
inline Logged CANMessage(uint32_t serial, uint64_t time) {
    Logged m;
    m.kind = 0x0B;
    m.time = time;
    m.runelet = RuneletCAN;
    std::vector<uint8_t> b(24, 0);
    Put16(&b[0], uint16_t((serial & 0x7FF) << 2));
    b[4] = 8;
    Put32(&b[6], serial);
    Put32(&b[10], serial * 2654435761u);
    Put16(&b[14], 0);
    Put64(&b[16], time);
    m.bytes = b;
    Record r(Slot, 0);
    r[0] = 0xAA;
    r[1] = 0x0B;
    Put16(&r[2], 0xFFFE);
    std::memcpy(&r[4], b.data(), 24);
    r[28] = uint8_t(serial);
    r[29] = RuneletCAN;
    Put16(&r[30], WordSum(r.data(), 15));
    m.records = {r};
    return m;
}

// The bytes of an Ethernet receive record of `total` bytes: a header alike
// for every frame of a network in its first bytes, the time at 16-23, the
// frame's length at 26, then frame bytes that carry the serial throughout.
inline std::vector<uint8_t> EthernetBytes(uint32_t serial, uint64_t time, size_t total) {
    std::vector<uint8_t> b(total, 0);
    b[0] = 0x04; // padded, no FCS
    Put64(&b[16], time);
    Put16(&b[26], uint16_t(total - 28));
    for (size_t i = 28; i < total; ++i)
        b[i] = uint8_t((i % 4 == 0 ? serial : serial >> (8 * (i % 4))) + i / 4);
    return b;
}

// An Ethernet frame spread over `n` records (n >= 2) of kind 0x0D, 0x0E or
// 0x0F in `slot`.
inline Logged SpreadMessage(uint8_t kind, uint16_t slot, uint32_t n, uint32_t serial, uint64_t time,
                            uint8_t runelet) {
    Logged m;
    m.kind = kind;
    m.time = time;
    m.runelet = runelet;
    const size_t total = kind == 0x0D ? 28 * n - 12 : kind == 0x0E ? 28 * n - 14 : 28 * n - 18;
    m.bytes = EthernetBytes(serial, time, total);
    const auto& b = m.bytes;
    const auto head = [&](Record& r, uint32_t index) {
        r[0] = 0xAA;
        r[1] = kind;
        if (kind == 0x0E) {
            r[2] = uint8_t(index);
            r[3] = uint8_t(slot);
        } else {
            Put16(&r[2], uint16_t((index & 0x1FF) | (slot << 9)));
        }
    };
    // The payload of each record: the message bytes with the timestamp
    // taken out where record 1 gets it back (0x0D, 0x0E).
    std::vector<uint8_t> flat;
    if (kind == 0x0F) {
        flat = b;
    } else {
        const size_t k = kind == 0x0D ? 4 : 6;
        const size_t firstLength = kind == 0x0D ? 12 : 10;
        flat.assign(b.begin(), b.begin() + long(firstLength + k));
        flat.insert(flat.end(), b.begin() + long(firstLength + k + 8), b.end());
    }
    size_t at = 0;
    uint32_t sum = 0;
    Record first(Slot, 0);
    head(first, 0);
    Put16(&first[4], 0xFFFE);
    if (kind == 0x0D) {
        Put16(&first[6], uint16_t(n));
        std::memcpy(&first[8], &flat[0], 12);
        Put64(&first[20], time);
        first[28] = uint8_t(serial);
        first[29] = runelet;
        Put16(&first[30], WordSum(first.data(), 15));
        sum = Words32(&first[8], 3) + uint32_t(time) + uint32_t(time >> 32);
        at = 12;
    } else if (kind == 0x0E) {
        Put32(&first[6], n);
        std::memcpy(&first[10], &flat[0], 10);
        Put64(&first[20], time);
        first[28] = runelet;
        first[29] = uint8_t(serial);
        Put16(&first[30], WordSum(first.data(), 15));
        sum = (uint32_t(first[10]) << 16 | uint32_t(first[11]) << 24) + Words32(&first[12], 2);
        at = 10;
    } else {
        Put16(&first[6], uint16_t(total));
        Put64(&first[8], time);
        std::memcpy(&first[18], &flat[0], 14);
        // Word 8 is the stored value: the sum leaves it out.
        Put16(&first[16], WordSum(first.data(), 15));
        sum = (uint32_t(first[18]) << 16 | uint32_t(first[19]) << 24) + Words32(&first[20], 3);
        at = 14;
    }
    m.records.push_back(first);
    for (uint32_t index = 1; index < n; ++index) {
        Record r(Slot, 0);
        head(r, index);
        const bool last = index + 1 == n;
        const size_t take = last ? 24 : 28;
        if (kind == 0x0F && !last)
            flat[at + 24] = runelet; // also in the message bytes
        std::memcpy(&r[4], &flat[at], take);
        at += take;
        if (kind == 0x0F) {
            if (last) {
                sum += Words32(r.data(), 7);
                Put32(&r[28], uint32_t(0) - sum);
            } else {
                sum += Words32(r.data(), 8);
            }
        } else {
            sum += Words32(&r[4], take / 4);
            if (last)
                Put32(&r[28], sum);
        }
        m.records.push_back(r);
    }
    if (kind == 0x0F)
        m.bytes = flat;
    return m;
}

// What a log must give back: a message of the current script, logged whole
// and still whole in the area, in the order its last record was written.
struct Truth {
    uint64_t time;
    uint16_t netId;
    std::vector<uint8_t> bytes;
    uint64_t completed; // write number of its last record
    bool whole;
    bool current;
    uint8_t kind = 0;
    uint64_t firstAt = 0, lastAt = 0; // where its first and last record went
    uint64_t firstWrite = 0, secondWrite = 0;
};

// The device: a ring of `length` bytes written record by record.
class Ring {
public:
    explicit Ring(uint64_t length) : bytes(length, 0), owner(length / Slot, 0) {}

    std::vector<uint8_t> bytes;
    std::vector<uint64_t> owner; // the write that last touched each slot
    uint64_t at = 0;             // the write point
    uint64_t writes = 0;
    uint64_t written = 0; // bytes, over all laps
    struct Timed {
        uint64_t id, slot, slots;
    };
    std::vector<Timed> timed; // the records with a time, in write order

    // The newest record with a time that still stands whole.
    uint64_t newestTimed() const {
        for (auto t = timed.rbegin(); t != timed.rend(); ++t) {
            bool whole = true;
            for (uint64_t k = 0; k < t->slots; ++k)
                whole = whole && owner[(t->slot + k) % owner.size()] == t->id;
            if (whole)
                return t->id;
        }
        return 0;
    }
    uint64_t putTimed(const Record& r) {
        const uint64_t slot = at / Slot;
        const uint64_t id = put(r);
        timed.push_back({id, slot, r.size() / Slot});
        return id;
    }

    uint64_t length() const { return bytes.size(); }
    // Writes one record at the write point; its write number.
    uint64_t put(const Record& r) {
        const uint64_t id = ++writes;
        for (size_t i = 0; i < r.size(); i += Slot) {
            std::memcpy(&bytes[at], &r[i], Slot);
            owner[at / Slot] = id;
            at = (at + Slot) % length();
            written += Slot;
        }
        return id;
    }
    // The first `n` bytes of a record, power lost after them.
    void tear(const Record& r, size_t n) {
        const uint64_t id = ++writes;
        uint64_t p = at;
        for (size_t i = 0; i < n; ++i) {
            // A byte written as it stood leaves the record as it was.
            if (bytes[p + i % Slot] != r[i])
                owner[p / Slot] = id;
            bytes[p + i % Slot] = r[i];
            if ((i + 1) % Slot == 0)
                p = (p + Slot) % length();
        }
    }
};

// One log's shape, drawn from a seed.
struct Shape {
    uint64_t length = 0;  // the area, a multiple of 512
    uint64_t target = 0;  // bytes the current script writes, over all laps
    bool earlier = false; // an earlier script's log lies behind
    uint64_t earlierWritten = 0;
    bool busy = false; // one network in one slot, frame after frame
    uint32_t busyRecords = 16;
    uint8_t busyKind = 0x0E;
    int setBacks = 0; // clock set back this many times
    bool setBackAtLap = false;
    std::optional<size_t> tornLength; // a torn record at the write point
    uint8_t tornKind = 0x0B;
    bool newestBlock = false; // the newest record a block record
    int openMessages = 3;     // spread messages in progress at once
    int slots = 4;            // slots they share
    // Frames stamped when they started, written when they ended: times
    // fall by up to a long frame's length.
    bool stampedEarly = false;
    // The log ends on a whole 0x0E or 0x0F frame, its records one after the
    // other, older bytes behind it.
    bool newestWholeFrame = false;
};

// The device's writer with its clock and the messages it is logging.
class Logger {
public:
    Logger(Ring& ring, std::mt19937_64& rng, std::vector<Truth>& truth, uint64_t clock,
           bool current)
        : ring(ring), rng(rng), truth(truth), clock(clock), current(current), base(truth.size()) {}

    Ring& ring;
    std::mt19937_64& rng;
    std::vector<Truth>& truth;
    uint64_t clock;
    bool current;
    size_t base; // the first of `truth` that this logger logged
    uint32_t serial = 1;
    uint32_t salt = 0;

    struct Open {
        size_t truthIndex;
        Logged message;
        size_t next = 0;
        std::vector<std::pair<uint64_t, uint64_t>> placed; // (slot, write)
    };
    std::vector<Open> open;
    std::vector<size_t> cut; // messages the end of the log cut short
    // Per message in `truth`, the slots and writes of its records.
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> placement;

    uint64_t draw(uint64_t n) { return n ? rng() % n : 0; }
    void tick() {
        const uint64_t r = draw(100);
        clock += r < 5 ? 0 : r < 90 ? 1 + draw(20000) : 1 + draw(3000000);
    }

    size_t note(const Logged& m) {
        truth.push_back({m.time, NetIDOf(m.runelet), m.bytes, 0, false, current, m.kind});
        placement.emplace_back();
        return truth.size() - 1;
    }
    void place(size_t index, const Record& r) {
        const uint64_t slot = ring.at / Slot;
        const uint64_t id = placement[index - base].empty() ? ring.putTimed(r) : ring.put(r);
        if (placement[index - base].empty())
            truth[index].firstWrite = id;
        else if (placement[index - base].size() == 1)
            truth[index].secondWrite = id;
        if (placement[index - base].empty())
            truth[index].firstAt = slot * Slot;
        placement[index - base].push_back({slot, id});
        truth[index].completed = id;
        truth[index].lastAt = slot * Slot;
    }

    void dataRecord() {
        static const uint8_t kinds[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0C};
        tick();
        ring.putTimed(DataRecord(kinds[draw(9)], clock, ++salt));
    }
    void canMessage() {
        tick();
        const auto m = CANMessage(serial++, clock);
        place(note(m), m.records[0]);
    }
    void padToBlock() {
        while (ring.at % Block != 0)
            ring.put(Filler());
    }
    void blockRecord() {
        padToBlock();
        tick();
        ring.putTimed(BlockRecord(clock, ++salt));
    }
    bool stampedEarly = false;
    void startMessage(uint8_t kind, uint16_t slot, uint32_t n, uint8_t runelet) {
        tick();
        // Up to 1,000,000 ticks (25 ms) before it is written, never at or
        // before the script.
        uint64_t stamp = clock;
        if (stampedEarly && draw(3) == 0)
            stamp -= std::min<uint64_t>(clock - floor - 1, draw(1000000));
        Open o{0, SpreadMessage(kind, slot, n, serial++, stamp, runelet)};
        o.truthIndex = note(o.message);
        place(o.truthIndex, o.message.records[0]);
        o.next = 1;
        open.push_back(std::move(o));
    }
    // The next record of an open message; true when it completed.
    void continueMessage(size_t which) {
        auto& o = open[which];
        place(o.truthIndex, o.message.records[o.next++]);
        if (o.next == o.message.records.size())
            open.erase(open.begin() + long(which));
    }

    // One step of mixed traffic.
    void step(const Shape& shape, bool blockAllowed) {
        const uint64_t r = draw(100);
        if (r < 12) {
            dataRecord();
        } else if (r < 35) {
            canMessage();
        } else if (r < 40 && blockAllowed) {
            blockRecord();
        } else if (r < 48 && int(open.size()) < shape.openMessages) {
            static const uint8_t kinds[] = {0x0D, 0x0E, 0x0F};
            const uint8_t kind = kinds[draw(3)];
            for (int tries = 0; tries < 4; ++tries) {
                const auto slot = uint16_t(draw(uint64_t(shape.slots)));
                const bool taken = std::any_of(open.begin(), open.end(), [&](const Open& o) {
                    return o.message.kind == kind && SlotOf(o.message) == slot;
                });
                if (taken)
                    continue;
                uint32_t n = draw(4) == 0 ? 2 + uint32_t(draw(40)) : 2 + uint32_t(draw(8));
                // A 0x0F message of two records names no network: no
                // Ethernet frame is that short.
                if (kind == 0x0F)
                    n = std::max<uint32_t>(n, 3);
                startMessage(kind, slot, n, draw(2) ? RuneletEthernet1 : RuneletEthernet2);
                break;
            }
        } else if (!open.empty()) {
            continueMessage(draw(open.size()));
        } else {
            canMessage();
        }
    }

    static uint16_t SlotOf(const Logged& m) {
        const auto& r = m.records[0];
        return m.kind == 0x0E ? r[3] : uint16_t(Get16(&r[2]) >> 9);
    }

    // One frame of the busy network, records back to back.
    void busyFrame(const Shape& shape, uint64_t stopAt) {
        // A frame takes its time on the wire: two of one network never
        // share a time.
        tick();
        clock += 120;
        Open o{0, SpreadMessage(shape.busyKind, 5, shape.busyRecords, serial++, clock,
                                RuneletEthernet1)};
        o.truthIndex = note(o.message);
        for (const auto& r : o.message.records) {
            if (ring.written >= stopAt) {
                cut.push_back(o.truthIndex);
                return;
            }
            place(o.truthIndex, r);
        }
    }

    // Writes until `stopAt` bytes are written in all.
    void run(const Shape& shape, uint64_t stopAt, bool busy) {
        while (ring.written < stopAt) {
            const uint64_t left = stopAt - ring.written;
            if (busy) {
                busyFrame(shape, stopAt);
            } else {
                // A block record only where its padding and 512 bytes fit.
                const uint64_t pad = (Block - ring.at % Block) % Block;
                step(shape, left >= pad + Block);
            }
            if (shape.setBacks > 0 && setBacksLeft > 0 && ring.written >= nextSetBack) {
                setBack(shape);
            }
        }
    }

    int setBacksLeft = 0;
    uint64_t nextSetBack = ~uint64_t{0};
    uint64_t floor = 0; // the clock never goes at or below this
    void setBack(const Shape&) {
        --setBacksLeft;
        const uint64_t back =
            1 + draw(clock - floor > 1 ? std::min<uint64_t>(clock - floor - 1, 400000000) : 1);
        if (clock - back > floor)
            clock -= back;
        nextSetBack = ring.written + 1 + draw(ring.length() * 2);
    }
};

struct Log {
    Shape shape;
    std::vector<uint8_t> area;
    uint64_t scriptTime = 0;
    uint64_t newestTimed = 0; // the write number of the newest timed record
    std::vector<Truth> truth; // the current script's messages, and earlier ones
};

// Marks the messages whose records all still stand where they were written.
inline void MarkWhole(const Ring& ring, const Logger& logger, std::vector<Truth>& truth,
                      size_t from) {
    for (size_t i = from; i < truth.size(); ++i) {
        const auto& placed = logger.placement[i - from];
        // Complete: as many records as the message has.
        const bool complete =
            std::none_of(logger.open.begin(), logger.open.end(),
                         [&](const Logger::Open& o) { return o.truthIndex == i; }) &&
            std::find(logger.cut.begin(), logger.cut.end(), i) == logger.cut.end() &&
            !placed.empty();
        bool intact = complete;
        for (const auto& [slot, id] : placed)
            intact = intact && ring.owner[slot] == id;
        truth[i].whole = intact;
    }
}

// `largest`: the largest area drawn, in bytes.
inline Shape DrawShape(std::mt19937_64& rng, uint64_t largest = ~uint64_t{0}) {
    const auto draw = [&](uint64_t n) {
        return rng() % n;
    };
    Shape s;
    static const uint64_t blocks[] = {1,   2,   3,   5,    8,    15,   16,   31,
                                      63,  64,  65,  96,   127,  128,  129,  192,
                                      255, 256, 500, 1024, 2048, 4096, 6144, 8192};
    const uint64_t pick = draw(100);
    const size_t n = sizeof blocks / sizeof blocks[0];
    s.length = Block * (pick < 60   ? blocks[draw(12)]
                        : pick < 95 ? blocks[12 + draw(7)]
                                    : blocks[19 + draw(n - 19)]);
    while (s.length > largest)
        s.length /= 2;
    s.length = std::max<uint64_t>(s.length / Block * Block, Block);
    const uint64_t L = s.length;
    // Laps: most logs few, small areas up to 40.
    uint64_t laps = draw(3) == 0 ? 0 : draw(4) ? 1 + draw(3) : draw(41);
    laps = std::min<uint64_t>(laps, std::max<uint64_t>(1, (64u << 20) / L));
    if (L >= (4u << 20))
        laps = std::min<uint64_t>(laps, 2);
    uint64_t end;
    switch (draw(9)) {
    case 0:
        end = 0;
        break;
    case 1:
        end = Slot;
        break;
    case 2:
        end = L - Slot;
        break;
    case 3:
        end = L >= Block ? L - Block : 0;
        break;
    case 4:
        end = L / 2 / Block * Block;
        break;
    case 5:
        end = (L / 2 / Block * Block + Slot * draw(16)) % L;
        break;
    default:
        end = draw(L / Slot) * Slot;
        break;
    }
    s.target = laps * L + end;
    if (s.target == 0)
        s.target = Slot * (1 + draw(L / Slot));
    s.earlier = draw(4) == 0;
    s.earlierWritten = draw(2) ? L * (1 + draw(3)) + draw(L / Slot) * Slot : L;
    s.busy = draw(6) == 0;
    if (s.busy) {
        s.busyRecords = draw(2) ? 16 : 16 + uint32_t(draw(24));
        s.busyKind = uint8_t(0x0D + draw(3));
        // Cut after each of its records.
        const uint64_t frame = s.busyRecords * Slot;
        const uint64_t frames = s.target / frame;
        s.target = frames * frame + Slot * (1 + draw(s.busyRecords - 1));
    }
    s.setBacks = draw(5) == 0 ? 1 + int(draw(3)) : 0;
    s.setBackAtLap = draw(2) == 0;
    if (draw(5) == 0) {
        static const uint8_t kinds[] = {0x02, 0x03, 0x06, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x6A};
        s.tornKind = kinds[draw(9)];
    } else {
        s.tornKind = 0;
    }
    s.newestBlock = !s.busy && draw(8) == 0;
    s.openMessages = 1 + int(draw(6));
    s.slots = 1 + int(draw(5));
    // Drawn from a second stream: the shapes above stay those of their seed.
    std::mt19937_64 more(rng());
    s.stampedEarly = more() % 3 == 0;
    s.newestWholeFrame = !s.busy && s.length >= 4 * Block && more() % 6 == 0;
    if (s.newestWholeFrame) {
        s.tornKind = 0;
        s.newestBlock = false;
    }
    return s;
}

// Writes a log of `shape`: the earlier script's first, when there is one.
inline Log Write(const Shape& shape, std::mt19937_64& rng) {
    Log log;
    log.shape = shape;
    Ring ring(shape.length);
    const auto draw = [&](uint64_t n) {
        return n ? rng() % n : 0;
    };
    uint64_t clock = 1000000000ull + draw(1ull << 40);
    if (shape.earlier) {
        Logger before(ring, rng, log.truth, clock, false);
        Shape older = shape;
        older.busy = false;
        older.setBacks = 0;
        // Filler blocks anywhere: long stretches of padding.
        while (ring.written < shape.earlierWritten) {
            if (draw(20) == 0) {
                before.padToBlock();
                for (int k = 0; k < 16; ++k)
                    ring.put(Filler());
            }
            before.run(older, std::min(shape.earlierWritten, ring.written + Block * 4), false);
        }
        clock = before.clock;
    }
    // The script's creation, then its log from the area's start.
    log.scriptTime = clock + 1 + draw(1000000);
    clock = log.scriptTime + 1 + draw(100000);
    ring.at = 0;
    const uint64_t startWritten = ring.written;
    const size_t from = log.truth.size();
    Logger logger(ring, rng, log.truth, clock, true);
    logger.floor = log.scriptTime;
    logger.setBacksLeft = shape.setBacks;
    const uint64_t stopAt = startWritten + shape.target;
    if (shape.setBacks)
        logger.nextSetBack =
            startWritten + (shape.setBackAtLap && shape.target > shape.length
                                ? shape.length * (1 + draw(shape.target / shape.length))
                                : draw(shape.target));
    logger.stampedEarly = shape.stampedEarly;
    if (shape.newestWholeFrame) {
        logger.run(shape, stopAt, false);
        // A frame whole, in a slot no open message holds.
        const uint8_t kind = draw(2) ? 0x0E : 0x0F;
        uint16_t slot = 0;
        while (std::any_of(logger.open.begin(), logger.open.end(), [&](const Logger::Open& o) {
            return o.message.kind == kind && Logger::SlotOf(o.message) == slot;
        }))
            ++slot;
        const uint32_t n = kind == 0x0F ? 3 + uint32_t(draw(38)) : 2 + uint32_t(draw(39));
        logger.startMessage(kind, slot, n, RuneletEthernet1);
        const size_t which = logger.open.size() - 1;
        for (uint32_t k = 1; k < n; ++k)
            logger.continueMessage(which);
    } else if (shape.newestBlock && shape.target >= Block * 3) {
        // Padding and a block record end the log.
        logger.run(shape, stopAt - 2 * Block, false);
        logger.blockRecord();
    } else {
        logger.run(shape, stopAt, shape.busy);
    }
    std::optional<Truth> tornWhole;
    if (shape.tornKind) {
        Record r;
        const uint8_t k = shape.tornKind;
        if (k == 0x6A) {
            logger.padToBlock();
            r = BlockRecord(logger.clock + 1, 99);
        } else if (k == 0x0B) {
            r = CANMessage(999999, logger.clock + 1).records[0];
        } else if (k >= 0x0D && k <= 0x0F) {
            r = SpreadMessage(k, 1, 3, 999999, logger.clock + 1, RuneletEthernet1).records[0];
        } else {
            r = DataRecord(k, logger.clock + 1, 7);
        }
        const uint64_t at = ring.at;
        ring.tear(r, 1 + draw(r.size() - 1));
        // A CAN record torn only in bytes its check still matches is the
        // message, logged: all its bytes but the unused last ones are new.
        const uint8_t* torn = &ring.bytes[at];
        if (k == 0x0B && WordSum(torn, 15) == Get16(torn + 30) &&
            std::equal(torn, torn + 30, r.begin())) {
            const auto m = CANMessage(999999, logger.clock + 1);
            tornWhole =
                Truth{m.time, NetIDOf(m.runelet), m.bytes, ring.writes, true, true, 0x0B, at,
                      at,     ring.writes,        0};
        }
    }
    // Whole messages of the earlier script too: nothing of them is taken.
    MarkWhole(ring, logger, log.truth, from);
    log.area = ring.bytes;
    log.newestTimed = ring.newestTimed();
    if (tornWhole) {
        log.truth.push_back(*tornWhole);
        log.newestTimed = tornWhole->completed;
    }
    return log;
}

} // namespace qorzen::farlog
