// A logging device modelled from the record layouts alone: networks whose
// frames are stamped when they start or end, written when they end or
// streamed between other networks' records, laps round the card's area, a
// script over an earlier script's log, the clock set either way, and power
// lost at any byte. Beside the card's bytes it keeps the history it wrote,
// and a reader of the bytes that tries every place the device could have
// stopped at, so that a test can tell whether the bytes show one reading.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qorzen::lap_writer {

using Bytes = std::vector<uint8_t>;

inline uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

class Rng {
public:
    explicit Rng(uint64_t seed) : s(Mix(seed ^ 0x5151)) {}
    uint64_t next() { return s = Mix(s); }
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
    uint64_t range(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }
    bool one(unsigned in) { return below(in) == 0; }

private:
    uint64_t s;
};

inline void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline void Put64(Bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t* p) {
    return Get32(p) | (uint64_t(Get32(p + 4)) << 32);
}

// The 16-bit sum of the little-endian words [from, to) of a record.
inline uint16_t WordSum(const uint8_t* r, size_t from, size_t to) {
    uint32_t s = 0;
    for (size_t i = from; i < to; i += 2)
        s += Get16(r + i);
    return uint16_t(s);
}
// The sum of `count` little-endian 32-bit words from `p`.
inline uint32_t LongSum(const uint8_t* p, size_t count) {
    uint32_t s = 0;
    for (size_t i = 0; i < count; ++i)
        s += Get32(p + 4 * i);
    return s;
}

// How many records a 0x0F message of `length` bytes takes.
inline uint32_t RecordsOf0F(uint32_t length) {
    if (length <= 14)
        return 1;
    if (length <= 38)
        return 2;
    return 2 + (length - 38 + 27) / 28;
}

// The bytes a spread message of `records` records carries.
inline size_t SpreadLength(uint8_t type, size_t records) {
    const size_t later = 28 * (records - 2) + 24;
    return type == 0x0D ? 12 + 8 + later : type == 0x0E ? 10 + 8 + later : 14 + later;
}

// One logged message as the device wrote it: its place in the stream of
// records, and the message bytes a reader hands on.
struct Logged {
    uint16_t key = 0;
    uint64_t time = 0; // the record's time, as a window selects it
    uint8_t runelet = 0;
    Bytes bytes;
    std::vector<uint64_t> records; // stream offsets of its records, first to last
    uint8_t type = 0x0B;
    size_t count = 1; // records it takes
};

// A record in the stream: where it starts, its bytes, and the message it
// belongs to (or none).
struct Written {
    uint64_t at = 0;
    uint64_t when = 0; // the device's true time when it wrote the record
    Bytes bytes;
    int message = -1;
    std::optional<uint64_t> time;
};

// Record builders. Each returns the record's bytes.
inline Bytes Record0B(uint16_t key, const Bytes& payload, uint8_t runelet, uint8_t stored) {
    Bytes r(32, 0);
    r[0] = 0xAA;
    r[1] = 0x0B;
    Put16(r, 2, key);
    std::copy(payload.begin(), payload.begin() + 24, r.begin() + 4);
    r[28] = stored;
    r[29] = runelet;
    Put16(r, 30, WordSum(r.data(), 0, 30));
    return r;
}

// The records of a spread message `m` (bytes already laid out with the time
// at 16-23 for 0x0D and 0x0E), in slot `slot`.
inline std::vector<Bytes> SpreadRecords(uint8_t type, const Logged& m, uint16_t slot,
                                        uint8_t stored, uint64_t rawTime) {
    const size_t n = m.count;
    std::vector<Bytes> out;
    const Bytes& b = m.bytes;
    Bytes f(32, 0);
    f[0] = 0xAA;
    f[1] = type;
    uint32_t sum = 0;
    size_t taken = 0; // message bytes taken so far
    auto header = [&](Bytes& r, uint16_t index) {
        if (type == 0x0E) {
            r[2] = uint8_t(index);
            r[3] = uint8_t(slot);
        } else {
            Put16(r, 2, uint16_t(index | (slot << 9)));
        }
    };
    header(f, 0);
    Put16(f, 4, m.key);
    if (type == 0x0D) {
        Put16(f, 6, uint16_t(n));
        std::copy(b.begin(), b.begin() + 12, f.begin() + 8);
        Put64(f, 20, rawTime);
        f[28] = stored;
        f[29] = m.runelet;
        Put16(f, 30, WordSum(f.data(), 0, 30));
        sum = LongSum(f.data() + 8, 3) + uint32_t(rawTime) + uint32_t(rawTime >> 32);
        taken = 12;
    } else if (type == 0x0E) {
        Put32(f, 6, uint32_t(n));
        std::copy(b.begin(), b.begin() + 10, f.begin() + 10);
        Put64(f, 20, rawTime);
        f[28] = m.runelet;
        f[29] = stored;
        Put16(f, 30, WordSum(f.data(), 0, 30));
        sum = (uint32_t(f[10]) << 16) + (uint32_t(f[11]) << 24) + LongSum(f.data() + 12, 2);
        taken = 10;
    } else {
        // messageLength: any length that takes exactly n records.
        uint32_t length = uint32_t(SpreadLength(0x0F, n));
        if (n > 2)
            length -= uint32_t(rawTime % 28);
        else
            length -= uint32_t(rawTime % 24);
        Put16(f, 6, uint16_t(length));
        Put64(f, 8, rawTime);
        std::copy(b.begin(), b.begin() + 14, f.begin() + 18);
        // The first record's own check: words 0-14 without the stored one.
        Put16(f, 16, uint16_t(WordSum(f.data(), 0, 16) + WordSum(f.data(), 18, 30)));
        sum = (uint32_t(f[18]) << 16) + (uint32_t(f[19]) << 24) + LongSum(f.data() + 20, 3);
        taken = 14;
    }
    out.push_back(f);
    for (size_t k = 1; k < n; ++k) {
        Bytes r(32, 0);
        r[0] = 0xAA;
        r[1] = type;
        header(r, uint16_t(k));
        const bool last = k + 1 == n;
        const size_t len = last ? 24 : 28;
        if (type != 0x0F && k == 1) {
            const size_t lead = type == 0x0D ? 4 : 6;
            std::copy(b.begin() + taken, b.begin() + taken + lead, r.begin() + 4);
            std::copy(b.begin() + taken + lead + 8, b.begin() + taken + len + 8,
                      r.begin() + 4 + lead);
            taken += len + 8;
        } else {
            std::copy(b.begin() + taken, b.begin() + taken + len, r.begin() + 4);
            taken += len;
        }
        if (type == 0x0F) {
            if (last) {
                sum += LongSum(r.data(), 7);
                Put32(r, 28, uint32_t(0) - sum);
            } else {
                sum += LongSum(r.data(), 8);
            }
        } else {
            sum += LongSum(r.data() + 4, len / 4);
            if (last)
                Put32(r, 28, sum);
        }
        out.push_back(r);
    }
    return out;
}

// A record that carries no message, stamped `t`.
inline Bytes DataRecord(uint8_t type, uint64_t t, Rng& rnd) {
    Bytes r(type == 0x6A ? 512 : 32, 0);
    for (auto& b : r)
        b = uint8_t(rnd.next());
    r[0] = 0xAA;
    r[1] = type;
    switch (type) {
    case 0x02:
        Put64(r, 6, t);
        Put16(r, 30, WordSum(r.data(), 0, 30));
        break;
    case 0x03:
    case 0x04:
    case 0x05:
        Put64(r, 6, t);
        Put16(r, 14, WordSum(r.data(), 0, 14));
        break;
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
        Put64(r, 22, t);
        Put16(r, 30, WordSum(r.data(), 0, 30));
        break;
    case 0x0C:
        Put64(r, 20, t);
        Put16(r, 30, WordSum(r.data(), 0, 30));
        break;
    case 0x6A: {
        // No slot of the block's body starts with a sync byte.
        for (size_t i = 32; i < 512; i += 32)
            if (r[i] == 0xAA)
                r[i] = 0x55;
        Put64(r, 46, t);
        uint16_t h = 0;
        for (size_t i = 48; i < 54; ++i)
            h = uint16_t(h + r[i]);
        Put16(r, 54, h);
        uint32_t s = 0;
        for (size_t i = 56; i < 508; ++i)
            s += r[i];
        Put32(r, 508, s);
        break;
    }
    default: // filler and skipped records: nothing to check
        break;
    }
    return r;
}

// A network the device logs: how its frames look, how long they last, how
// they are stamped and written.
struct Net {
    enum Kind { Can, CanFd, Ethernet, Lin, FlexRay } kind = Can;
    uint8_t runelet = 0;
    uint8_t type = 0x0B;       // the record type its frames go in
    bool stampAtStart = false; // else stamped when the frame ends
    bool streamed = false;     // records written while the frame lasts
    int slot = -1;             // its own slot, or -1 to take one by the slot rule
    uint64_t gapMax = 0;       // ticks between frames, at most
    uint64_t lengthMax = 0;    // ticks a frame lasts, at most
    size_t recordsMin = 2, recordsMax = 2;
    bool sameSize = false;   // every frame as long as the first
    bool fixedHeader = true; // the record's flag bytes never change
};

// What the device did, and what the card holds.
struct Log {
    Bytes area;              // the card's log area as read
    uint64_t scriptTime = 0; // records at or below it are an earlier script's
    std::vector<Logged> messages;
    std::vector<Written> stream; // every record of the current script, in order
    uint64_t end = 0;            // stream bytes written before the power went
    std::string shape;
    // Whether the device's clock was set back by more than the bound.
    bool setBackFar = false;
    uint64_t newestTime = 0; // of any record the card holds of this script
};

// The knobs of one log.
struct Shape {
    size_t area = 16384;
    double laps = 1.5;
    bool overEarlier = false;
    int clock = 0;    // 0 steady; 1 back by less than the bound; 2 back by more; 3 back past
                      // the span; 4 forward by a little; 5 forward by a lot
    int ending = 0;   // 0 anywhere; 1 inside a record; 2 after a first record; 3 after a
                      // whole spread message; 4 between records of a spread message; 5 at a
                      // sector's end; 6 with the area exactly full
    int slotRule = 0; // 0 each network its own; 1 rotating; 2 lowest free
    bool dataRecords = true;
    bool fillers = true;
    std::vector<Net> nets;
};

class Device {
public:
    Device(const Shape& shape, uint64_t seed, uint64_t bound)
        : shape(shape), rnd(seed), bound(bound) {}
    uint64_t areaSize = 0; // a block record never runs over the area's end

    // Writes until `bytes` of records are in the stream, from time `from`.
    void run(uint64_t from, uint64_t bytes, std::vector<Written>& out,
             std::vector<Logged>& messages, std::optional<uint64_t> jumpAt, int64_t jump);

private:
    struct Pending {
        uint64_t when;
        uint64_t order;
        Bytes bytes;
        int message;
        std::optional<uint64_t> time;
        int job;
        size_t part;
    };
    Bytes frameBytes(const Net& n, size_t length, uint64_t stamp, Bytes& head);
    uint16_t takeSlot(uint8_t type, const Net& n);

    Shape shape;
    Rng rnd;
    uint64_t bound;
    std::map<uint8_t, std::vector<bool>> open;
    std::map<uint8_t, uint16_t> rotor;
    std::map<int, Bytes> heads;
    std::map<int, size_t> sizes;
};

inline uint16_t Device::takeSlot(uint8_t type, const Net& n) {
    const uint16_t slots = type == 0x0E ? 256 : 128;
    auto& o = open[type];
    o.resize(slots);
    if (n.slot >= 0)
        return uint16_t(n.slot);
    if (shape.slotRule == 1) {
        uint16_t s = rotor[type];
        while (o[s % slots])
            ++s;
        rotor[type] = uint16_t((s + 1) % slots);
        return uint16_t(s % slots);
    }
    for (uint16_t s = 0; s < slots; ++s)
        if (!o[s])
            return s;
    return 0;
}

// A frame's message bytes: the 28-byte receive block of its bus with the
// time at 16-23, then its data; `head` keeps the flag bytes a network repeats.
inline Bytes Device::frameBytes(const Net& n, size_t length, uint64_t stamp, Bytes& head) {
    Bytes b(length, 0);
    for (auto& x : b)
        x = uint8_t(rnd.next());
    if (head.empty() || !n.fixedHeader) {
        head.assign(16, 0);
        for (auto& x : head)
            x = uint8_t(rnd.next());
    }
    std::copy(head.begin(), head.end(), b.begin());
    switch (n.kind) {
    case Net::Can:
        b[0] &= 0xFC; // standard data frame
        b[0] &= uint8_t(~0x20);
        b[1] &= 0x1F; // not FD
        b[3] &= 0x0F; // not transmitted, no faults
        b[4] = uint8_t(rnd.below(9));
        b[5] &= 0x00;
        break;
    case Net::CanFd:
        b[0] &= 0xFC;
        b[1] = uint8_t((b[1] & 0x1F) | 0x20); // FD
        b[3] &= 0x0F;
        {
            // The longest data the message's bytes hold.
            static const size_t lengths[] = {8, 12, 16, 20, 24, 32, 48, 64};
            uint8_t dlc = 8;
            for (uint8_t c = 0; c < 8; ++c)
                if (lengths[c] <= length - 20)
                    dlc = uint8_t(8 + c);
            b[4] = dlc;
        }
        b[5] = 0;
        break;
    case Net::Ethernet: {
        b[0] &= 0x05; // fcs bit and padding only
        b[1] &= 0x30;
        b[3] &= 0x20;
        const size_t frame = length - 28;
        const size_t l = frame - size_t(rnd.below(std::min<size_t>(frame - 4, 24)));
        Put16(b, 26, uint16_t(l));
        break;
    }
    case Net::Lin:
    case Net::FlexRay:
        break;
    }
    Put64(b, 16, stamp);
    return b;
}

inline void Device::run(uint64_t from, uint64_t bytes, std::vector<Written>& out,
                        std::vector<Logged>& messages, std::optional<uint64_t> jumpAt,
                        int64_t jump) {
    // Frames per network go one after the other; each network's next frame
    // starts a random gap after its last one ends.
    std::vector<uint64_t> nextStart(shape.nets.size());
    for (auto& t : nextStart)
        t = from + rnd.below(1000);
    uint64_t order = 0;
    std::vector<Pending> pending;
    // A spread message's records are made when its first one is written,
    // which is when it takes its slot.
    struct Job {
        size_t net;
        int message;
        uint64_t raw;
        uint16_t slot = 0;
        std::vector<Bytes> records;
    };
    std::vector<Job> jobs;
    uint64_t written = 0;
    uint64_t dataAt = from + rnd.below(400000);
    auto clock = [&](uint64_t t) {
        if (jumpAt && t >= *jumpAt)
            return uint64_t(int64_t(t) + jump);
        return t;
    };
    auto flush = [&](uint64_t upTo) {
        std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
            return a.when != b.when ? a.when < b.when : a.order < b.order;
        });
        size_t i = 0;
        for (; i < pending.size() && pending[i].when <= upTo; ++i) {
            Pending& p = pending[i];
            if (p.job >= 0) {
                Job& job = jobs[size_t(p.job)];
                const Net& n = shape.nets[job.net];
                if (p.part == 0) {
                    job.slot = takeSlot(n.type, n);
                    open[n.type][job.slot] = true;
                    job.records = SpreadRecords(n.type, messages[size_t(job.message)], job.slot,
                                                uint8_t(rnd.next()), job.raw);
                }
                p.bytes = job.records[p.part];
                if (p.part + 1 == job.records.size())
                    open[n.type][job.slot] = false;
            }
            Written w;
            w.at = out.empty() ? 0 : out.back().at + out.back().bytes.size();
            if (p.bytes.size() == 512 && areaSize && w.at % areaSize + 512 > areaSize) {
                const uint64_t t = Get64(p.bytes.data() + 46);
                p.bytes = DataRecord(0x0C, t, rnd);
            }
            w.when = p.when;
            w.bytes = std::move(p.bytes);
            w.message = p.message;
            w.time = p.time;
            if (w.message >= 0)
                messages[size_t(w.message)].records.push_back(w.at);
            written += w.bytes.size();
            out.push_back(std::move(w));
        }
        pending.erase(pending.begin(), pending.begin() + long(i));
    };
    while (written < bytes) {
        // The network whose frame starts next.
        size_t k = 0;
        for (size_t j = 1; j < nextStart.size(); ++j)
            if (nextStart[j] < nextStart[k])
                k = j;
        const Net& n = shape.nets[k];
        const uint64_t start = nextStart[k];
        // Records of other kinds fall between frames.
        while (shape.dataRecords && dataAt < start) {
            static const uint8_t kinds[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                            0x09, 0x0C, 0x6A, 0x00, 0x01, 0x0A};
            uint8_t type = kinds[rnd.below(sizeof kinds)];
            if (!shape.fillers && (type == 0x00 || type == 0x01 || type == 0x0A))
                type = 0x02;
            const uint64_t t = clock(dataAt);
            Bytes r = DataRecord(type, t, rnd);
            const bool timed = type != 0x00 && type != 0x01 && type != 0x0A;
            pending.push_back({dataAt, order++, std::move(r), -1,
                               timed ? std::optional<uint64_t>(t) : std::nullopt, -1, 0});
            dataAt += 1 + rnd.below(std::max<uint64_t>(1, n.gapMax * 4));
        }
        flush(start);
        const uint64_t length = 1 + rnd.below(n.lengthMax);
        const uint64_t end = start + length;
        nextStart[k] = end + 1 + rnd.below(n.gapMax);
        const uint64_t stamp = clock(n.stampAtStart ? start : end);
        Logged m;
        m.key = uint16_t(rnd.below(4));
        m.time = stamp;
        m.runelet = n.runelet;
        m.type = n.type;
        const int id = int(messages.size());
        if (n.type == 0x0B) {
            Bytes head = heads[int(k)];
            m.bytes = frameBytes(n, 24, stamp, head);
            heads[int(k)] = head;
            messages.push_back(m);
            pending.push_back(
                {end, order++,
                 Record0B(m.key, messages.back().bytes, n.runelet, uint8_t(rnd.next())), id, stamp,
                 -1, 0});
            continue;
        }
        size_t records = rnd.range(n.recordsMin, n.recordsMax);
        if (n.sameSize) {
            if (!sizes.count(int(k)))
                sizes[int(k)] = records;
            records = sizes[int(k)];
        }
        const uint8_t type = n.type;
        uint64_t raw = stamp;
        if (type == 0x0E && (n.kind == Net::CanFd || n.kind == Net::FlexRay))
            raw |= uint64_t(1) << 63;
        Bytes head = heads[int(k)];
        m.bytes = frameBytes(n, SpreadLength(type, records), raw, head);
        heads[int(k)] = head;
        if (type == 0x0D)
            Put64(m.bytes, 16, stamp);
        if (type == 0x0F)
            for (size_t j = 1; j + 1 < records; ++j)
                m.bytes[14 + 28 * (j - 1) + 24] = n.runelet;
        m.count = records;
        messages.push_back(m);
        jobs.push_back({k, id, raw, 0, {}});
        // Written when the frame ends, or streamed as its bytes arrive.
        const uint64_t firstAt = n.streamed ? start + rnd.below(length / records + 1) : end;
        for (size_t j = 0; j < records; ++j) {
            const uint64_t when = n.streamed ? firstAt + (end - firstAt) * j / (records - 1) : end;
            pending.push_back({when,
                               order++,
                               {},
                               id,
                               j == 0 ? std::optional<uint64_t>(stamp) : std::nullopt,
                               int(jobs.size() - 1),
                               j});
        }
    }
    flush(~uint64_t{0});
}

// A reading of the card's bytes: the place where the device stopped, and the
// messages read from there, each named by the places of its first and last
// records in the area.
using MessagePlaces = std::vector<std::pair<uint32_t, uint32_t>>;

// Reads the area's bytes in every order a device could have written them,
// under the rules a device keeps: records follow each other whole; each slot
// of a spread type goes on in index order, takes a first record only when
// idle and no later record when idle; every message's check holds; the
// newest record alone may be torn (then it fails its check, or ends past the
// reading); no record of this script is at or below the script's time; and
// no time falls by more than `bound` below one read before it.
class Reader {
public:
    Reader(const Bytes& area, uint64_t scriptTime, uint64_t bound)
        : area(area), n(area.size() / 32), scriptTime(scriptTime), bound(bound) {
        info.resize(n);
        for (size_t i = 0; i < n; ++i)
            classify(i);
        newAfter.assign(n + 1, false);
        for (size_t i = n; i-- > 0;)
            newAfter[i] = newAfter[i + 1] || ((info[i].kind == Timed || info[i].kind == First) &&
                                              info[i].ok && info[i].time > scriptTime);
    }

    // Every distinct message list of a legal reading. `limit` caps the work.
    std::vector<MessagePlaces> readings(uint64_t limit = uint64_t(1) << 27) {
        std::vector<MessagePlaces> out;
        auto add = [&](MessagePlaces m) {
            if (std::find(out.begin(), out.end(), m) == out.end())
                out.push_back(std::move(m));
        };
        // Not wrapped: from the area's start to where the device stopped,
        // nothing of this script after it.
        walk(0, n, false, limit, [&](size_t end, const MessagePlaces& m) {
            if (!newAfter[end] && !cutsAWholeMessage(end))
                add(m);
        });
        // Wrapped: from each slot once round.
        for (size_t s = 0; s < n && spent < limit; ++s)
            walk(s, n, true, limit, [&](size_t end, const MessagePlaces& m) {
                if (end == n && !cutsAWholeMessage(s))
                    add(m);
            });
        exhausted = spent >= limit;
        return out;
    }
    // The reading from slot `start` round the area (or, not wrapped, to
    // slot `end`), if it is legal.
    std::optional<MessagePlaces> from(size_t start, size_t end, bool wrapped) {
        std::optional<MessagePlaces> got;
        walk(start, wrapped ? n : end, wrapped, ~uint64_t{0},
             [&](size_t at, const MessagePlaces& m) {
                 if (at == (wrapped ? n : end) && !cutsAWholeMessage(wrapped ? start : end))
                     got = m;
             });
        return got;
    }
    bool exhausted = false;
    // 0: every cut counts; 1: a cut that leaves open a message whose later
    // records follow and pass its check counts only where nothing after
    // the message shows its end (unwritten bytes, an older timed record, or
    // a record of its slot that cannot continue it); 2: as 1, but only
    // where no older frame of its slot, its lap going on, leaves those bytes
    // (unwritten bytes, a newer record, a later record of its slot that
    // the frame's last one is not followed by).
    int trust = 1;

private:
    enum Kind { None, Skip, Timed, Message, First, Later };
    struct Slot {
        Kind kind = None;
        bool ok = true;
        uint64_t time = 0;
        uint8_t type = 0;
        uint16_t slot = 0, index = 0;
        uint32_t count = 0, sum = 0;
        uint32_t addMiddle = 0, addLast = 0, stored = 0;
        size_t length = 1; // in slots
    };

    void classify(size_t i) {
        const uint8_t* r = area.data() + i * 32;
        Slot& s = info[i];
        if (r[0] != 0xAA)
            return;
        const uint8_t t = r[1];
        switch (t) {
        case 0x00:
        case 0x01:
        case 0x0A:
            s.kind = Skip;
            return;
        case 0x02:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0C:
            s.kind = Timed;
            s.time = Get64(r + (t == 0x02 ? 6 : t == 0x0C ? 20 : 22)) & ~(uint64_t(1) << 63);
            s.ok = WordSum(r, 0, 30) == Get16(r + 30);
            return;
        case 0x03:
        case 0x04:
        case 0x05:
            s.kind = Timed;
            s.time = Get64(r + 6) & ~(uint64_t(1) << 63);
            s.ok = WordSum(r, 0, 14) == Get16(r + 14);
            return;
        case 0x0B:
            s.kind = Message;
            s.time = Get64(r + 20) & ~(uint64_t(1) << 63);
            s.ok = WordSum(r, 0, 30) == Get16(r + 30);
            return;
        case 0x6A: {
            s.kind = Timed;
            s.length = 16;
            if (i + 16 > n) {
                s.ok = false;
                return;
            }
            s.time = Get64(r + 46) & ~(uint64_t(1) << 63);
            uint32_t sum = 0;
            for (size_t k = 56; k < 508; ++k)
                sum += r[k];
            uint16_t h = 0;
            for (size_t k = 48; k < 54; ++k)
                h = uint16_t(h + r[k]);
            s.ok = sum == Get32(r + 508) && h == Get16(r + 54);
            return;
        }
        case 0x0D:
        case 0x0E:
        case 0x0F:
            break;
        default:
            s.kind = None;
            return;
        }
        s.type = t;
        if (t == 0x0E) {
            s.index = r[2];
            s.slot = r[3];
        } else {
            s.index = uint16_t(Get16(r + 2) & 0x1FF);
            s.slot = uint16_t(Get16(r + 2) >> 9);
        }
        if (s.index == 0) {
            s.kind = First;
            if (t == 0x0D) {
                s.count = Get16(r + 6);
                s.time = Get64(r + 20) & ~(uint64_t(1) << 63);
                s.ok = WordSum(r, 0, 30) == Get16(r + 30);
                s.sum = LongSum(r + 8, 3) + uint32_t(s.time) + uint32_t(s.time >> 32);
            } else if (t == 0x0E) {
                s.count = Get32(r + 6);
                s.time = Get64(r + 20) & ~(uint64_t(1) << 63);
                s.ok = WordSum(r, 0, 30) == Get16(r + 30);
                s.sum = (uint32_t(r[10]) << 16) + (uint32_t(r[11]) << 24) + LongSum(r + 12, 2);
            } else {
                s.count = RecordsOf0F(Get16(r + 6));
                s.time = Get64(r + 8) & ~(uint64_t(1) << 63);
                s.ok = uint16_t(WordSum(r, 0, 16) + WordSum(r, 18, 30)) == Get16(r + 16);
                s.sum = (uint32_t(r[18]) << 16) + (uint32_t(r[19]) << 24) + LongSum(r + 20, 3);
            }
            return;
        }
        s.kind = Later;
        if (t == 0x0F) {
            s.addMiddle = LongSum(r, 8);
            s.addLast = LongSum(r, 8);
        } else {
            s.addMiddle = LongSum(r + 4, 7);
            s.addLast = LongSum(r + 4, 6);
            s.stored = Get32(r + 28);
        }
    }

    // Walks from slot `start` over `span` slots; calls `done(end, messages)`
    // at every slot where a legal reading may end (`end` counted from
    // `start`), and stops at the first break.
    template <class Done>
    void walk(size_t start, size_t span, bool wrapped, uint64_t limit, Done&& done) {
        ++generation;
        if (states.empty())
            states.resize(3 * 512);
        auto state = [&](uint8_t type, uint16_t slot) -> State& {
            State& s = states[size_t(type - 0x0D) * 512 + slot];
            if (s.generation != generation)
                s = State{generation};
            return s;
        };
        MessagePlaces messages;
        open.clear();
        uint64_t latest = 0;
        bool lead = wrapped; // bytes that start no record, left of an older block
        size_t at = 0;
        while (at < span) {
            ++spent;
            if (spent > limit)
                return;
            const size_t i = (start + at) % n;
            const Slot& s = info[i];
            if (s.kind == None) {
                if (lead) {
                    ++at;
                    continue;
                }
                done(at, messages);
                return;
            }
            if (!wrapped && at == 0 && s.kind == None)
                return;
            lead = false;
            if (at + s.length > span || (!wrapped && i + s.length > n)) {
                // A record that ends past the reading: the newest, torn.
                done(at, messages);
                done(span, messages);
                return;
            }
            // A reading may end before this record too.
            done(at, messages);
            if ((s.kind == Timed || s.kind == Message || s.kind == First) && !s.ok) {
                // Torn: only as the newest record.
                done(at + s.length, messages);
                return;
            }
            if (s.kind == Timed || s.kind == Message || s.kind == First) {
                if (s.time <= scriptTime)
                    return;
                if (s.time + bound < latest)
                    return;
                latest = std::max(latest, s.time);
            }
            if (s.kind == Message)
                messages.push_back({uint32_t(i), uint32_t(i)});
            if (s.kind == First) {
                State& st = state(s.type, s.slot);
                if (st.mode == 1 || s.count < 2)
                    return;
                st.mode = 1;
                st.count = s.count;
                st.next = 1;
                st.sum = s.sum;
                st.first = i;
                open.push_back({s.type, s.slot});
            }
            if (s.kind == Later) {
                State& st = state(s.type, s.slot);
                if (st.mode == 0) {
                    st.mode = 3;
                    st.next = s.index + 1u;
                } else if (st.mode == 3) {
                    if (s.index != st.next)
                        return;
                    ++st.next;
                } else if (st.mode == 2) {
                    return;
                } else {
                    if (s.index != st.next)
                        return;
                    const bool last = st.next + 1 == st.count;
                    if (!last) {
                        st.sum += s.addMiddle;
                        ++st.next;
                    } else {
                        const uint32_t sum = st.sum + s.addLast;
                        const bool good = s.type == 0x0F ? sum == 0 : sum == s.stored;
                        st.mode = 2;
                        if (!good) {
                            // A message whose check fails: the newest record, torn.
                            done(at + 1, messages);
                            return;
                        }
                        messages.push_back({uint32_t(st.first), uint32_t(i)});
                    }
                }
            }
            at += s.length;
        }
        done(at, messages);
    }

    const Bytes& area;
    size_t n;
    uint64_t scriptTime, bound;
    std::vector<Slot> info;
    std::vector<bool> newAfter;
    struct State {
        uint32_t generation = 0;
        int mode = 0; // 0 unseen, 1 open, 2 idle, 3 later records of an unseen first
        uint32_t count = 0, next = 0, sum = 0;
        size_t first = 0;
    };
    std::vector<State> states;
    uint32_t generation = 0;
    uint64_t spent = 0;
    std::vector<std::pair<uint8_t, uint16_t>> open;

public:
    // Whether a reading that ends at area slot `end` leaves a message open
    // whose later records stand right after `end` and make it whole with
    // its check passing: such a cut needs the older bytes there to pass the
    // newest first record's check, which only the check's weakness allows.
    bool cutsAWholeMessage(size_t end) {
        if (!trust)
            return false;
        for (const auto& [type, slot] : open) {
            State& st = states[size_t(type - 0x0D) * 512 + slot];
            if (st.generation != generation || st.mode != 1)
                continue;
            uint32_t next = st.next, sum = st.sum;
            size_t at = end % n;
            for (size_t steps = 0; steps < 512; ++steps) {
                const Slot& s = info[at];
                if (s.kind == Later && s.type == type && s.slot == slot) {
                    if (s.index != next)
                        break;
                    if (next + 1 == st.count) {
                        const uint32_t total = sum + s.addLast;
                        if (!(type == 0x0F ? total == 0 : total == s.stored))
                            break;
                        const Slot& after = info[(at + 1) % n];
                        const uint64_t t = info[st.first].time;
                        const bool timed =
                            (after.kind == Timed || after.kind == Message || after.kind == First) &&
                            after.ok;
                        const bool own =
                            after.kind == Later && after.type == type && after.slot == slot;
                        if (trust == 2) {
                            // Only what no older frame of the slot, its lap
                            // going on, leaves there: unwritten bytes right
                            // there, a newer record, or a later record of
                            // the slot that such a frame is not followed
                            // by. Older records and other messages' later
                            // ones are looked past.
                            size_t k = (at + 1) % n;
                            bool older = false;
                            for (size_t seen = 0; seen < 64; ++seen) {
                                const Slot& a = info[k];
                                const bool mine = (a.kind == Later || a.kind == First) &&
                                                  a.type == type && a.slot == slot;
                                const bool stamped =
                                    (a.kind == Timed || a.kind == Message || a.kind == First) &&
                                    a.ok;
                                if (mine)
                                    return a.kind == Later && a.index != st.count;
                                if (a.kind == None)
                                    return !older;
                                if (stamped && a.time > t)
                                    return true;
                                older = older || stamped;
                                k = (k + a.length) % n;
                            }
                            break;
                        }
                        if (after.kind == None || (timed && after.time < t) || own)
                            return true;
                        break;
                    }
                    sum += s.addMiddle;
                    ++next;
                } else if (s.kind == First && s.type == type && s.slot == slot) {
                    break;
                }
                at = (at + s.length) % n;
            }
        }
        return false;
    }
};

// The first slot at or after stream offset `at` that starts a record.
inline size_t RecordAt(const std::vector<Written>& stream, uint64_t at) {
    size_t lo = 0, hi = stream.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (stream[mid].at < at)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A random shape of device and log for `seed`.
inline Shape ShapeFor(uint64_t seed, uint64_t bound) {
    Rng rnd(seed * 31 + 7);
    Shape s;
    const size_t areas[] = {8192, 12288, 16384, 24576, 32768, 49152, 65536, 131072};
    s.area = areas[rnd.below(rnd.one(4) ? 8 : 6)];
    const double laps[] = {0.3, 0.8, 1.0, 1.2, 1.7, 2.5, 4.0, 7.3};
    s.laps = laps[rnd.below(8)];
    s.overEarlier = rnd.one(3);
    s.clock = rnd.one(2) ? 0 : int(rnd.range(1, 5));
    s.ending = int(rnd.below(7));
    s.slotRule = int(rnd.below(3));
    s.dataRecords = !rnd.one(3);
    s.fillers = !rnd.one(2);
    const bool aligned = rnd.one(5);
    const size_t nets = aligned ? 1 + rnd.below(2) : 1 + rnd.below(5);
    for (size_t i = 0; i < nets; ++i) {
        Net n;
        n.kind = Net::Kind(rnd.below(5));
        if (aligned)
            n.kind = i == 0 ? Net::Ethernet : Net::Can;
        switch (n.kind) {
        case Net::Can:
            n.runelet = 0;
            n.type = 0x0B;
            n.lengthMax = 4000 + rnd.below(8000);
            break;
        case Net::CanFd:
            n.runelet = 1;
            n.type = 0x0E;
            n.recordsMin = 2;
            n.recordsMax = 4;
            n.lengthMax = 3000 + rnd.below(20000);
            break;
        case Net::Ethernet:
            n.runelet = 13;
            n.type = rnd.one(3) ? 0x0F : rnd.one(4) ? 0x0D : 0x0E;
            // A 0x0F message of two records names no network.
            n.recordsMin = (n.type == 0x0F ? 3 : 2) + rnd.below(3);
            n.recordsMax = n.recordsMin + rnd.below(rnd.one(3) ? 60 : 12);
            n.lengthMax = 2000 + rnd.below(120000);
            break;
        case Net::Lin:
            n.runelet = 2;
            n.type = 0x0B;
            // A slow bus: its frames may last nearly the bound.
            n.lengthMax = rnd.one(2) ? bound - 1 : 400000;
            break;
        case Net::FlexRay:
            n.runelet = 6;
            n.type = 0x0E;
            n.recordsMin = 2;
            n.recordsMax = 10;
            n.lengthMax = 1000 + rnd.below(10000);
            break;
        }
        n.stampAtStart = rnd.one(2);
        n.streamed = n.type != 0x0B && n.stampAtStart && rnd.one(2);
        n.gapMax = rnd.one(4) ? 2000000 + rnd.below(20000000) : 1000 + rnd.below(100000);
        n.fixedHeader = !rnd.one(4);
        if (s.slotRule == 0)
            n.slot = int(i * 3 + rnd.below(3));
        if (aligned) {
            n.sameSize = true;
            n.fixedHeader = true;
            n.slot = int(i);
            n.streamed = false;
            n.gapMax = 1000 + rnd.below(3000);
        }
        s.nets.push_back(n);
    }
    if (aligned) {
        s.dataRecords = false;
        s.slotRule = 0;
        s.ending = rnd.one(2) ? 2 : 4;
    }
    // Seeds from 100000 on: a busy bus on a small card, so that the whole
    // ring spans less than the bound and only its bytes show where the
    // device stopped.
    if (seed >= 100000) {
        Rng busy(seed * 7 + 1);
        const size_t small[] = {4096, 8192, 12288, 16384};
        s.area = small[busy.below(4)];
        s.laps = 1.0 + double(busy.below(20)) / 10;
        s.clock = busy.one(3) ? 1 : 0;
        const int endings[] = {0, 1, 2, 3, 3, 4, 6};
        s.ending = endings[busy.below(7)];
        for (auto& n : s.nets) {
            n.gapMax = 100 + busy.below(4000);
            n.lengthMax = std::min<uint64_t>(n.lengthMax, 2000 + busy.below(40000));
            if (n.recordsMax > 12)
                n.recordsMax = 12;
        }
    }
    return s;
}

// Writes the log of `seed`: an earlier script's log, maybe, then this
// script's, its power lost as the shape says.
inline Log Write(uint64_t seed, uint64_t bound, std::optional<Shape> given = std::nullopt) {
    const Shape shape = given ? *given : ShapeFor(seed, bound);
    Rng rnd(seed * 131 + 17);
    Log log;
    log.area.assign(shape.area, 0);
    uint64_t t0 = 40000000000ull + rnd.below(1000000000);
    if (shape.overEarlier) {
        Device old(shape, seed ^ 0xABCDEF, bound);
        old.areaSize = shape.area;
        std::vector<Written> stream;
        std::vector<Logged> messages;
        old.run(t0, uint64_t(double(shape.area) * (0.5 + double(rnd.below(30)) / 10)), stream,
                messages, std::nullopt, 0);
        uint64_t last = t0;
        // Cut anywhere: that script was stopped, or lost its power.
        const uint64_t end =
            stream.empty() ? 0 : stream.back().at + stream.back().bytes.size() - rnd.below(64);
        for (const auto& w : stream) {
            for (size_t i = 0; i < w.bytes.size() && w.at + i < end; ++i)
                log.area[(w.at + i) % shape.area] = w.bytes[i];
            if (w.time)
                last = std::max(last, *w.time);
        }
        t0 = last + 1000 + rnd.below(100000000);
    }
    log.scriptTime = t0 - 1 - rnd.below(1000);
    const uint64_t want = uint64_t(double(shape.area) * shape.laps) + 32;
    auto runOnce = [&](std::optional<uint64_t> jumpAt, int64_t jump) {
        Device d(shape, seed, bound);
        d.areaSize = shape.area;
        log.stream.clear();
        log.messages.clear();
        d.run(t0, want + 2048, log.stream, log.messages, jumpAt, jump);
    };
    runOnce(std::nullopt, 0);
    // Where the power goes.
    const uint64_t length = log.stream.back().at + log.stream.back().bytes.size();
    uint64_t end = std::min<uint64_t>(want + rnd.below(2048), length);
    auto spreadNear = [&](bool whole, size_t laterIndex) -> std::optional<uint64_t> {
        for (size_t k = RecordAt(log.stream, end);
             k-- > 0 && k + 400 > RecordAt(log.stream, end);) {
            const auto& w = log.stream[k];
            if (w.message < 0 || log.messages[size_t(w.message)].type == 0x0B)
                continue;
            const auto& recs = log.messages[size_t(w.message)].records;
            if (recs.front() != w.at)
                continue;
            if (whole)
                return recs.back() + 32;
            if (laterIndex < recs.size())
                return recs[laterIndex];
        }
        return std::nullopt;
    };
    switch (shape.ending) {
    case 1: {
        const auto& w = log.stream[std::min(RecordAt(log.stream, end), log.stream.size() - 1)];
        end = w.at + 1 + rnd.below(w.bytes.size() - 1);
        break;
    }
    case 2:
        if (auto e = spreadNear(false, 1))
            end = *e;
        break;
    case 3:
        if (auto e = spreadNear(true, 0))
            end = *e;
        break;
    case 4:
        if (auto e = spreadNear(false, 2 + rnd.below(3)))
            end = *e;
        break;
    case 5:
        end = end / 512 * 512;
        break;
    case 6:
        end = std::max<uint64_t>(1, end / shape.area) * shape.area;
        end = std::min(end, length);
        break;
    default:
        break;
    }
    // The clock, set once among the records the card keeps.
    if (shape.clock) {
        const uint64_t from = end > shape.area ? end - shape.area : 0;
        const size_t a = RecordAt(log.stream, from + (end - from) / 8);
        const size_t b = RecordAt(log.stream, end - (end - from) / 8);
        const size_t at = a + rnd.below(b > a ? b - a : 1);
        if (at < log.stream.size()) {
            const uint64_t when = log.stream[at].when;
            const uint64_t oldest = log.stream[RecordAt(log.stream, from)].when;
            const uint64_t newest = log.stream[RecordAt(log.stream, end) - 1].when;
            const uint64_t span = newest - oldest;
            int64_t jump = 0;
            switch (shape.clock) {
            case 1:
                jump = -int64_t(1 + rnd.below(bound / 2));
                break;
            case 2:
                jump = -int64_t(bound + 1 + rnd.below(std::max<uint64_t>(1, span)));
                break;
            case 3:
                jump = -int64_t(span + bound + 1 + rnd.below(10 * bound));
                break;
            case 4:
                jump = int64_t(1 + rnd.below(bound));
                break;
            default:
                jump = int64_t(bound + rnd.below(100000000000ull));
                break;
            }
            if (int64_t(when) + jump <= int64_t(log.scriptTime) + 1000)
                jump = int64_t(log.scriptTime) + 1000 - int64_t(when);
            log.setBackFar = jump < -int64_t(bound);
            runOnce(when, jump);
        }
    }
    log.end = end;
    for (const auto& w : log.stream)
        for (size_t i = 0; i < w.bytes.size() && w.at + i < end; ++i)
            log.area[(w.at + i) % shape.area] = w.bytes[i];
    std::string name = "a" + std::to_string(shape.area / 1024) + "k laps" +
                       std::to_string(double(end) / double(shape.area)).substr(0, 4) +
                       (shape.overEarlier ? " over-earlier" : "") + " clock" +
                       std::to_string(shape.clock) + " end" + std::to_string(shape.ending) +
                       " slots" + std::to_string(shape.slotRule) + " nets";
    for (const auto& n : shape.nets)
        name += " " + std::to_string(int(n.kind)) + "/" + std::to_string(int(n.type)) +
                (n.stampAtStart ? "s" : "e") + (n.streamed ? "~" : "") + (n.sameSize ? "=" : "");
    log.shape = name;
    return log;
}

// The messages the card holds whole, in the order the device finished
// them: every record in place, byte for byte. Bytes the device would have
// written next that the card already holds count as written.
inline std::vector<const Logged*> Whole(const Log& log) {
    const uint64_t a = log.area.size();
    uint64_t end = log.end;
    size_t k = RecordAt(log.stream, end);
    if (k > 0 && log.stream[k - 1].at + log.stream[k - 1].bytes.size() > end)
        --k;
    for (; k < log.stream.size(); ++k) {
        // Only a whole record: one cut inside leaves the older bytes whole.
        const auto& w = log.stream[k];
        if (w.at + w.bytes.size() - log.end > a)
            break;
        bool same = true;
        for (size_t i = end - w.at; same && i < w.bytes.size(); ++i)
            same = log.area[(w.at + i) % a] == w.bytes[i];
        if (!same)
            break;
        end = w.at + w.bytes.size();
    }
    std::vector<std::pair<uint64_t, const Logged*>> out;
    for (const auto& m : log.messages) {
        bool whole = !m.records.empty();
        for (uint64_t at : m.records) {
            const Written& w = log.stream[RecordAt(log.stream, at)];
            if (w.at + w.bytes.size() > end) {
                whole = false;
                break;
            }
            for (size_t i = 0; whole && i < w.bytes.size(); ++i)
                whole = log.area[(w.at + i) % a] == w.bytes[i];
        }
        if (whole)
            out.push_back({m.records.back(), &m});
    }
    std::sort(out.begin(), out.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<const Logged*> list;
    for (const auto& [at, m] : out)
        list.push_back(m);
    return list;
}

// The places in the area of the whole messages, as a reader names them.
inline MessagePlaces PlacesOf(const Log& log, const std::vector<const Logged*>& whole) {
    MessagePlaces out;
    const uint64_t a = log.area.size();
    for (const auto* m : whole)
        out.push_back(
            {uint32_t(m->records.front() % a / 32), uint32_t(m->records.back() % a / 32)});
    return out;
}

} // namespace qorzen::lap_writer
