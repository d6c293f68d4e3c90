#pragma once

// A device's logging as it happens, written byte by byte into the log area
// of its SD card: frames of several CAN, CAN FD and Ethernet networks, each
// stamped when it starts (or ends) and written when it ends or streamed as
// its bytes come, between other networks' records; status and block records
// among them; the clock set back or forward; any number of laps round a
// small area, over an earlier script's log; and the log ended anywhere, a
// record half written. It keeps what reading the card must give: every
// message of the current log that the card still holds whole, in the order
// the device finished writing it.
//
// Written from the record layouts alone, apart from the library's own
// writers, so that it shares none of their assumptions.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace qorzen::brx_history {

using Bytes = std::vector<uint8_t>;

inline constexpr uint64_t AreaStart = 0x6000000;
inline constexpr uint64_t TimeMask = ~(uint64_t{1} << 63);

// xoshiro256**, seeded by splitmix64: the same seed writes the same log.
class Random {
public:
    explicit Random(uint64_t seed) {
        for (auto& s : state) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            s = z ^ (z >> 31);
        }
    }
    uint64_t next() {
        const uint64_t result = rotl(state[1] * 5, 7) * 9;
        const uint64_t t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = rotl(state[3], 45);
        return result;
    }
    // In [0, n); 0 for n = 0.
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
    // In [lo, hi].
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }
    bool chance(unsigned percent) { return below(100) < percent; }
    uint8_t byte() { return uint8_t(next()); }
    template <class T> const T& pick(const std::vector<T>& from) {
        return from[below(from.size())];
    }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<uint64_t, 4> state{};
};

inline void Put16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}
inline void Put64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(v >> (8 * i));
}
inline uint16_t Get16(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}
inline uint32_t Get32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
// The 16-bit sum of `words` little-endian words.
inline uint16_t WordSum(const uint8_t* at, int words) {
    uint32_t sum = 0;
    for (int i = 0; i < words; ++i)
        sum += Get16(at + 2 * i);
    return uint16_t(sum);
}
// The 32-bit sum of the whole little-endian words of `length` bytes.
inline uint32_t LongSum(const uint8_t* at, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= length; i += 4)
        sum += Get32(at + i);
    return sum;
}

enum class Bus : uint8_t { CAN, CANFD, Ethernet };

// One network the device logs, by its script-engine number and NetID, and
// how long its frames last: ticks of 25 ns per ten bits.
struct Net {
    Bus bus;
    uint8_t runelet;
    uint16_t netId;
    uint64_t ticksPerTenBits;
    // The record type of its frames that do not fit one record: 0x0D, 0x0E,
    // 0x0F; 0 mixes them frame by frame (Ethernet only).
    uint8_t spread;
    // Classic CAN frames in two-record 0x0D messages instead of 0x0B.
    bool classicSpread = false;
};

// Networks of a device: script-engine number and NetID from its table.
inline Net CanNet(uint8_t runelet, uint16_t netId) {
    return {Bus::CAN, runelet, netId, 800, 0x0D}; // 500 kbit/s
}
inline Net FdNet(uint8_t runelet, uint16_t netId) {
    return {Bus::CANFD, runelet, netId, 200, 0x0E}; // 2 Mbit/s data phase
}
inline Net EthNet(uint8_t runelet, uint16_t netId, uint64_t ticksPerTenBits, uint8_t spread) {
    return {Bus::Ethernet, runelet, netId, ticksPerTenBits, spread};
}

// A message of the log as a reading hands it on: the packet's network and
// bytes, and what a window selects it by.
struct Logged {
    uint8_t type = 0;
    uint16_t key = 0;
    uint64_t time = 0; // the stamp, bit 63 clear
    uint16_t netId = 0;
    Bytes bytes;
    int records = 1;
    int written = 0; // of its records, how many the device wrote
    // Where its first record starts and its last one ends, along the writing
    // of its log (bytes from the log's first).
    uint64_t from = 0;
    uint64_t to = 0;
    bool whole = false; // the card still holds every record of it
};

// One record as the device writes it.
struct Piece {
    Bytes bytes;
    int message = -1;             // the message it carries part of
    std::optional<uint64_t> time; // of a record with a time of its own
    bool startsSpread = false;    // a spread message's first record
    uint64_t at = 0;              // along the writing
};

// How the device was set to behave while it logged.
struct Traffic {
    std::vector<Net> nets;
    bool stampAtStart = true; // else when the frame ends
    bool streamed = false;    // a spread frame's records as its bytes come
    // Slots of spread messages: 0 one per network, 1 turning round, 2 the
    // lowest free one.
    int slotRule = 0;
    uint64_t statusEvery = 0; // ticks between status records; 0 none
    uint64_t blockEvery = 0;  // ticks between block records; 0 none
    bool blockAligned = true; // block records start a card block, fillers before
    bool skippedRecords = false;
    // How busy the buses are: a frame's gap is up to this many times its length.
    uint64_t gapFactor = 4;
    uint64_t longestEthernet = 1514;
    bool jumbo = false;
};

enum class Clock : uint8_t { Steady, BackSmall, BackLarge, BackBeyondSpan, Forward };

inline const char* ClockName(Clock c) {
    switch (c) {
    case Clock::Steady:
        return "steady";
    case Clock::BackSmall:
        return "back<bound";
    case Clock::BackLarge:
        return "back>bound";
    case Clock::BackBeyondSpan:
        return "back>span";
    case Clock::Forward:
        return "forward";
    }
    return "?";
}

// Where the writing stopped.
enum class End : uint8_t {
    Anywhere,    // after any record
    Torn,        // power lost inside a record
    WholeSpread, // just after the last record of a whole 0x0E/0x0F (or 0x0D) frame
    FirstOnly,   // just after a spread frame's first record
    MidSpread,   // inside a spread frame, between its records
    AreaFull,    // exactly at the end of the area (once round, or more)
};

inline const char* EndName(End e) {
    switch (e) {
    case End::Anywhere:
        return "anywhere";
    case End::Torn:
        return "torn";
    case End::WholeSpread:
        return "whole-spread";
    case End::FirstOnly:
        return "first-only";
    case End::MidSpread:
        return "mid-spread";
    case End::AreaFull:
        return "area-full";
    }
    return "?";
}

// What one log session writes.
struct Session {
    std::vector<Piece> pieces; // in the order written
    std::vector<Logged> messages;
    uint64_t written = 0; // bytes, the torn part of a last record included
    uint64_t firstTime = 0, lastTime = 0;
    // Where along the writing the clock was set, and by how much.
    uint64_t clockAt = ~uint64_t{0};
    uint64_t clockAmount = 0;
};

// The record bytes of messages and data -------------------------------------

// A CAN receive record (24 bytes; CAN FD: 28 + the data past 8).
inline Bytes CanRecord(Random& rnd, uint64_t time, bool fd, uint64_t serial) {
    static const uint8_t fdLengths[] = {12, 16, 20, 24, 32, 48, 64};
    uint8_t dlc = uint8_t(rnd.below(9));
    size_t length = dlc;
    if (fd && rnd.chance(80)) {
        dlc = uint8_t(9 + rnd.below(7));
        length = fdLengths[dlc - 9];
    }
    Bytes b(length > 8 ? 28 + (length - 8) : 24);
    const uint16_t id = uint16_t(rnd.below(0x800));
    uint16_t word0 = uint16_t(id << 2);
    if (fd)
        word0 |= uint16_t(1 << 13) | uint16_t(rnd.chance(50) ? 1 << 14 : 0);
    Put16(&b[0], word0);
    Put16(&b[2], uint16_t(rnd.chance(20) ? 1 << 12 : 0));
    b[4] = dlc;
    for (size_t i = 0; i < std::min<size_t>(length, 8); ++i)
        b[6 + i] = rnd.byte();
    for (size_t i = 0; i < 4 && i < length; ++i)
        b[6 + i] = uint8_t(serial >> (8 * i));
    Put16(&b[14], uint16_t(rnd.next()));
    uint64_t stamp = time;
    if (fd)
        stamp |= uint64_t{1} << 63; // byte 23 bit 7: an FD frame
    Put64(&b[16], stamp);
    for (size_t i = 8; i < length; ++i)
        b[28 + i - 8] = rnd.byte();
    return b;
}

// An Ethernet receive record: the 28-byte header, then the frame.
inline Bytes EthernetRecord(Random& rnd, uint64_t time, size_t frameLength, uint64_t serial) {
    const bool fcs = rnd.chance(20);
    const size_t counted = frameLength + (fcs ? 4 : 0);
    Bytes b(28 + counted);
    b[0] = uint8_t((fcs ? 0x01 : 0) | (rnd.chance(70) ? 0x04 : 0));
    b[3] = uint8_t(rnd.chance(20) ? 0x10 : 0);
    Put16(&b[14], uint16_t(rnd.next() & 0x7FFF));
    Put64(&b[16], time);
    Put16(&b[26], uint16_t(counted));
    for (size_t i = 28; i < b.size(); ++i)
        b[i] = rnd.byte();
    // The serial in the frame's source address, where every frame has room.
    for (size_t i = 0; i < 6 && 28 + 6 + i < b.size(); ++i)
        b[28 + 6 + i] = uint8_t(serial >> (8 * i));
    return b;
}

inline void SumRecord(Bytes& r) {
    Put16(&r[30], WordSum(r.data(), 15));
}

// A whole message in one record.
inline Piece Record0B(const Bytes& message, uint16_t key, uint8_t runelet, Random& rnd) {
    Piece p;
    p.bytes.assign(32, 0);
    auto& r = p.bytes;
    r[0] = 0xAA;
    r[1] = 0x0B;
    Put16(&r[2], key);
    std::copy(message.begin(), message.begin() + 24, r.begin() + 4);
    r[28] = rnd.byte();
    r[29] = runelet;
    SumRecord(r);
    return p;
}

// How many records a spread message of `length` bytes takes.
inline int SpreadCount(uint8_t type, size_t length) {
    // Bytes a message of n records carries: 0x0D 28n - 12, 0x0E 28n - 14
    // (the first record's time moved in), 0x0F 28n - 18.
    const size_t less = type == 0x0D ? 12 : type == 0x0E ? 14 : 18;
    int n = 2;
    while (size_t(28 * n) - less < length)
        ++n;
    if (type == 0x0F) {
        // The count follows from the length the first record states.
        const int stated = length <= 38 ? 2 : int(2 + (length - 38 + 27) / 28);
        n = std::max(n, stated);
    }
    return n;
}
inline size_t SpreadCarries(uint8_t type, int n) {
    const size_t less = type == 0x0D ? 12 : type == 0x0E ? 14 : 18;
    return size_t(28 * n) - less;
}

// The records of a spread message. `message` is padded to what its records
// carry; for 0x0D and 0x0E its bytes 16-23 are the first record's time (0x0E:
// with the flag in bit 63), which the first record holds in place of them.
inline std::vector<Piece> SpreadRecords(uint8_t type, Bytes& message, uint16_t key,
                                        uint64_t rawTime, uint8_t slot, uint8_t runelet,
                                        Random& rnd) {
    const size_t stated = message.size();
    const int n = SpreadCount(type, message.size());
    message.resize(SpreadCarries(type, n));
    for (size_t i = stated; i < message.size(); ++i)
        message[i] = rnd.byte();
    if (type == 0x0F) {
        // Each record but the last names the network in its byte 28, which
        // is also a byte of the message.
        for (int k = 1; k + 1 < n; ++k)
            message[14 + 28 * size_t(k - 1) + 24] = runelet;
    }
    // What the records after the first carry, in order.
    Bytes rest;
    if (type == 0x0F) {
        rest.assign(message.begin() + 14, message.end());
    } else {
        const size_t head = type == 0x0D ? 12 : 10;
        rest.assign(message.begin() + head, message.begin() + 16);
        rest.insert(rest.end(), message.begin() + 24, message.end());
    }
    std::vector<Piece> out(static_cast<size_t>(n));
    for (auto& p : out)
        p.bytes.assign(32, 0);
    auto indexSlot = [&](uint8_t* r, int index) {
        if (type == 0x0E) {
            r[2] = uint8_t(index);
            r[3] = slot;
        } else {
            Put16(&r[2], uint16_t((slot & 0x7F) << 9 | (index & 0x1FF)));
        }
    };
    uint32_t running = 0;
    {
        uint8_t* r = out[0].bytes.data();
        r[0] = 0xAA;
        r[1] = type;
        indexSlot(r, 0);
        Put16(&r[4], key);
        if (type == 0x0D) {
            Put16(&r[6], uint16_t(n));
            std::copy(message.begin(), message.begin() + 12, r + 8);
            Put64(&r[20], rawTime & TimeMask);
            r[28] = rnd.byte();
            r[29] = runelet;
            SumRecord(out[0].bytes);
            running = LongSum(r + 8, 12) + uint32_t(rawTime & 0xFFFFFFFF) +
                      uint32_t((rawTime & TimeMask) >> 32);
        } else if (type == 0x0E) {
            Put32(&r[6], uint32_t(n));
            std::copy(message.begin(), message.begin() + 10, r + 10);
            Put64(&r[20], rawTime);
            r[28] = runelet;
            r[29] = rnd.byte();
            SumRecord(out[0].bytes);
            running = uint32_t(r[10]) << 16 | uint32_t(r[11]) << 24;
            running += LongSum(r + 12, 8);
        } else {
            Put16(&r[6], uint16_t(stated));
            Put64(&r[8], rawTime & TimeMask);
            std::copy(message.begin(), message.begin() + 14, r + 18);
            // The first record's check: its words but the stored one.
            Put16(&r[16], 0);
            Put16(&r[16], WordSum(r, 15));
            running = uint32_t(r[18]) << 16 | uint32_t(r[19]) << 24;
            running += LongSum(r + 20, 12);
        }
        out[0].time = rawTime & TimeMask;
        out[0].startsSpread = true;
    }
    size_t taken = 0;
    for (int k = 1; k < n; ++k) {
        uint8_t* r = out[size_t(k)].bytes.data();
        const bool last = k + 1 == n;
        r[0] = 0xAA;
        r[1] = type;
        indexSlot(r, k);
        const size_t carry = last ? 24 : 28;
        std::copy(rest.begin() + long(taken), rest.begin() + long(taken + carry), r + 4);
        taken += carry;
        if (type == 0x0F) {
            if (last) {
                uint32_t sum = running + LongSum(r, 28);
                Put32(&r[28], uint32_t(0) - sum);
            } else {
                running += LongSum(r, 32);
            }
        } else {
            running += LongSum(r + 4, carry);
            if (last)
                Put32(&r[28], running);
        }
    }
    return out;
}

// A data record of a type with a time and a check of its own.
inline Piece DataRecord(Random& rnd, uint64_t time) {
    static const uint8_t types[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0C};
    const uint8_t type = types[rnd.below(sizeof types)];
    Piece p;
    p.bytes.resize(32);
    auto& r = p.bytes;
    for (auto& b : r)
        b = rnd.byte();
    r[0] = 0xAA;
    r[1] = type;
    const int timeAt = type <= 0x05 ? 6 : type == 0x0C ? 20 : 22;
    Put64(&r[size_t(timeAt)], time);
    if (type >= 0x03 && type <= 0x05)
        Put16(&r[14], WordSum(r.data(), 7));
    else
        SumRecord(r);
    p.time = time;
    return p;
}

inline Piece BlockRecord(Random& rnd, uint64_t time) {
    Piece p;
    p.bytes.resize(512);
    auto& r = p.bytes;
    for (auto& b : r)
        b = rnd.byte();
    r[0] = 0xAA;
    r[1] = 0x6A;
    Put64(&r[46], time);
    uint16_t header = 0;
    for (size_t i = 48; i < 54; ++i)
        header = uint16_t(header + r[i]);
    Put16(&r[54], header);
    uint32_t block = 0;
    for (size_t i = 56; i < 508; ++i)
        block += r[i];
    Put32(&r[508], block);
    p.time = time;
    return p;
}

inline Piece Filler(Random& rnd, bool skipped) {
    Piece p;
    p.bytes.assign(32, 0);
    p.bytes[0] = 0xAA;
    p.bytes[1] = skipped ? (rnd.chance(50) ? 0x01 : 0x0A) : 0x00;
    for (size_t i = 2; i < 32 && skipped; ++i)
        p.bytes[i] = rnd.byte();
    return p;
}

// The device at work --------------------------------------------------------

struct ClockSet {
    Clock kind = Clock::Steady;
    double when = 0.5;   // after this share of the bytes
    uint64_t amount = 0; // ticks
    // Set back by more than the bound, to a time among those of the last
    // `within` bytes written, where there are such times.
    uint64_t within = 0;
    uint64_t bound = 0;
};

// Writes a session of at least `target` bytes: the device's real time runs
// from `begin`; its clock reads real time plus an offset, which `clock`
// changes once.
class Logger {
public:
    Logger(const Traffic& traffic, uint64_t seed, uint64_t begin)
        : traffic(traffic), rnd(seed), now(begin) {
        for (size_t i = 0; i < traffic.nets.size(); ++i)
            nextStart.push_back(begin + rnd.below(20000));
        slotTurn.fill(0);
        nextStatus = traffic.statusEvery ? begin + rnd.below(traffic.statusEvery) : ~uint64_t{0};
        nextBlock = traffic.blockEvery ? begin + rnd.below(traffic.blockEvery) : ~uint64_t{0};
    }

    // `stop` is asked after each record: whether the session is over.
    template <class Stop> Session run(const ClockSet& clock, uint64_t target, Stop stop) {
        Session s;
        clockSet = clock;
        clockTarget = uint64_t(double(target) * clock.when);
        while (true) {
            // The next thing that happens: a frame starts, a status or a
            // block record is due.
            size_t net = 0;
            for (size_t i = 1; i < nextStart.size(); ++i)
                if (nextStart[i] < nextStart[net])
                    net = i;
            const uint64_t startAt = nextStart.empty() ? ~uint64_t{0} : nextStart[net];
            const uint64_t dataAt = std::min(nextStatus, nextBlock);
            const uint64_t upTo = std::min(startAt, dataAt);
            // Whatever was due before it is written now.
            while (!pending.empty() && pending.top().at <= upTo) {
                auto w = pending.top();
                pending.pop();
                for (auto& p : w.pieces) {
                    if (emit(s, std::move(p), target, stop))
                        return finish(s);
                }
            }
            if (dataAt <= startAt) {
                now = dataAt;
                if (nextStatus == dataAt) {
                    nextStatus += traffic.statusEvery;
                    if (emit(s, DataRecord(rnd, stamp(now)), target, stop))
                        return finish(s);
                } else {
                    nextBlock += traffic.blockEvery;
                    if (traffic.blockAligned) {
                        while ((s.written % 512) != 0) {
                            if (emit(s, Filler(rnd, false), target, stop))
                                return finish(s);
                        }
                    }
                    if (emit(s, BlockRecord(rnd, stamp(now)), target, stop))
                        return finish(s);
                }
                continue;
            }
            now = startAt;
            frame(net);
        }
    }

    const std::vector<Logged>& messagesSoFar() const { return messages; }

private:
    struct Write {
        uint64_t at;
        uint64_t order;
        std::vector<Piece> pieces;
        bool operator<(const Write& o) const { return at != o.at ? at > o.at : order > o.order; }
    };

    uint64_t stamp(uint64_t real) const { return (real + offset) & TimeMask; }

    template <class Stop> bool emit(Session& s, Piece p, uint64_t target, Stop& stop) {
        (void)target;
        if (traffic.skippedRecords && rnd.chance(1)) {
            Piece f = Filler(rnd, true);
            f.at = s.written;
            s.written += 32;
            s.pieces.push_back(std::move(f));
        }
        p.at = s.written;
        if (p.message >= 0) {
            auto& m = messages[size_t(p.message)];
            if (p.startsSpread || m.records == 1)
                m.from = p.at;
            m.to = p.at + p.bytes.size();
            m.written = ++done[size_t(p.message)];
            if (m.written == m.records && m.records > 1)
                busySlots[m.type].erase(slotOf[size_t(p.message)]);
        }
        s.written += p.bytes.size();
        if (p.time) {
            if (!anyTime)
                s.firstTime = *p.time;
            anyTime = true;
            s.lastTime = *p.time;
        }
        s.pieces.push_back(std::move(p));
        if (clockSet.kind != Clock::Steady && !clockDone && s.written >= clockTarget) {
            clockDone = true;
            s.clockAt = s.written;
            uint64_t amount = clockSet.amount;
            if (clockSet.kind == Clock::BackBeyondSpan)
                amount += stamp(now) - std::min(stamp(now), s.firstTime);
            if (clockSet.kind == Clock::BackLarge && clockSet.within)
                amount = Among(s, amount, clockSet.within, stamp(now));
            s.clockAmount = amount;
            if (clockSet.kind == Clock::Forward)
                offset += amount;
            else
                offset -= amount;
        }
        return stop(std::as_const(s), std::as_const(messages), std::as_const(done));
    }

    // A set-back of more than the bound, to a time among those of the last
    // `within` bytes, if they span more than the bound.
    uint64_t Among(const Session& s, uint64_t amount, uint64_t within, uint64_t clockNow) const {
        std::optional<uint64_t> oldest;
        for (auto it = s.pieces.rbegin(); it != s.pieces.rend() && it->at + within >= s.written;
             ++it)
            if (it->time)
                oldest = *it->time;
        const uint64_t bound = clockSet.bound;
        if (!oldest || clockNow < *oldest + bound + 2)
            return amount;
        return bound + 1 + amount % (clockNow - *oldest - bound - 1);
    }

    Session finish(Session& s) {
        s.messages = messages;
        return std::move(s);
    }

    uint8_t takeSlot(uint8_t type, size_t net) {
        const int slots = type == 0x0E ? 256 : 128;
        auto& busy = busySlots[type];
        uint8_t slot = 0;
        if (traffic.slotRule == 0) {
            slot = uint8_t(net % size_t(slots));
            // A network's frames never overlap, so its slot is free.
        } else if (traffic.slotRule == 1) {
            do {
                slot = uint8_t(slotTurn[type]++ % slots);
            } while (busy.count(slot));
        } else {
            while (busy.count(slot))
                ++slot;
        }
        busy.insert(slot);
        return slot;
    }

    void frame(size_t net) {
        const Net& n = traffic.nets[net];
        const uint64_t serial = messages.size() + 1;
        Logged m;
        m.netId = n.netId;
        m.key = uint16_t(n.runelet * 16 + rnd.below(3));
        uint8_t type;
        if (n.bus == Bus::CAN)
            type = n.classicSpread ? 0x0D : 0x0B;
        else if (n.bus == Bus::CANFD)
            type = 0x0E;
        else
            type = n.spread ? n.spread : uint8_t(0x0D + rnd.below(3));
        m.type = type;
        Bytes bytes;
        uint64_t duration = 0;
        // The time is taken when the frame starts, or when it ends.
        if (n.bus == Bus::Ethernet) {
            // The most a message of the type holds: 256 records of 0x0E
            // (its index is a byte), 512 of the others; an FCS and the
            // record's header on top of the frame.
            const uint64_t most = (type == 0x0E ? 28 * 256 - 14 : 28 * 512 - 18) - 32;
            const uint64_t longest = std::min(traffic.longestEthernet, most);
            uint64_t length;
            const uint64_t roll = rnd.below(100);
            if (roll < 15)
                length = 14 + rnd.below(47);
            else if (roll < 85 || longest <= 1514)
                length = 60 + rnd.below(std::min<uint64_t>(longest, 1514) - 59);
            else
                length = 1514 + rnd.below(longest - 1513);
            duration = (length + 24) * 8 * n.ticksPerTenBits / 10;
            const uint64_t t = stamp(traffic.stampAtStart ? now : now + duration);
            bytes = EthernetRecord(rnd, t, size_t(length), serial);
            m.time = t;
        } else {
            bytes = CanRecord(rnd, 0, n.bus == Bus::CANFD, serial);
            const size_t data = bytes.size() > 24 ? bytes.size() - 20 : bytes[4];
            const uint64_t bits = 47 + 8 * data + (n.bus == Bus::CANFD ? 30 : 0);
            duration = bits * n.ticksPerTenBits / 10;
            const uint64_t t = stamp(traffic.stampAtStart ? now : now + duration);
            Put64(&bytes[16], t | (n.bus == Bus::CANFD ? uint64_t{1} << 63 : 0));
            m.time = t;
        }
        const uint64_t end = now + std::max<uint64_t>(duration, 1);
        std::vector<Piece> pieces;
        const int index = int(messages.size());
        if (type == 0x0B) {
            pieces.push_back(Record0B(bytes, m.key, n.runelet, rnd));
            pieces.back().time = m.time;
            slotOf.push_back(0);
        } else {
            const uint8_t slot = takeSlot(type, net);
            slotOf.push_back(slot);
            const uint64_t raw = type == 0x0E ? Get64Raw(bytes) : m.time;
            pieces = SpreadRecords(type, bytes, m.key, raw, slot, n.runelet, rnd);
        }
        for (auto& p : pieces)
            p.message = index;
        m.records = int(pieces.size());
        m.bytes = bytes;
        messages.push_back(m);
        done.push_back(0);
        if (traffic.streamed && pieces.size() > 1) {
            // Each record goes out once its bytes have come.
            const size_t count = pieces.size();
            for (size_t k = 0; k < count; ++k) {
                const uint64_t at = now + (end - now) * (k + 1) / count;
                std::vector<Piece> one;
                one.push_back(std::move(pieces[k]));
                pending.push({at, order++, std::move(one)});
            }
        } else {
            pending.push({end, order++, std::move(pieces)});
        }
        nextStart[net] = end + 1 + rnd.below(duration * traffic.gapFactor + 1);
    }

    static uint64_t Get64Raw(const Bytes& b) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = v << 8 | b[16 + size_t(i)];
        return v;
    }

    const Traffic& traffic;
    Random rnd;
    uint64_t now;
    uint64_t offset = 0;
    ClockSet clockSet;
    uint64_t clockTarget = 0;
    bool clockDone = false;
    std::vector<uint64_t> nextStart;
    uint64_t nextStatus, nextBlock;
    std::priority_queue<Write> pending;
    uint64_t order = 0;
    std::vector<Logged> messages;
    std::vector<int> done;
    std::vector<uint8_t> slotOf;
    bool anyTime = false;
    std::map<uint8_t, std::set<uint8_t>> busySlots;
    std::array<uint32_t, 256> slotTurn{};
};

// The card --------------------------------------------------------------------

// A session laid into the area as a ring from its start, over what was there.
inline void Lay(Bytes& area, const Session& s, uint64_t keep) {
    const uint64_t length = area.size();
    for (const auto& p : s.pieces) {
        for (size_t i = 0; i < p.bytes.size() && p.at + i < keep; ++i)
            area[size_t((p.at + i) % length)] = p.bytes[i];
    }
}

// Which of a session's messages the card holds whole once `end` bytes were
// written round an area of `length`.
inline void MarkWhole(Session& s, uint64_t end, uint64_t length) {
    const uint64_t oldest = end > length ? end - length : 0;
    for (auto& m : s.messages)
        m.whole = m.written == m.records && m.from >= oldest && m.to <= end;
}

// Of the records the card holds whole, the largest fall of a time below one
// written before it.
inline uint64_t LargestFall(const Session& s, uint64_t end, uint64_t length) {
    const uint64_t oldest = end > length ? end - length : 0;
    uint64_t latest = 0, fall = 0;
    bool any = false;
    for (const auto& p : s.pieces) {
        if (!p.time || p.at < oldest || p.at + p.bytes.size() > end)
            continue;
        if (any && *p.time < latest)
            fall = std::max(fall, latest - *p.time);
        latest = any ? std::max(latest, *p.time) : *p.time;
        any = true;
    }
    return fall;
}

// A log as the card holds it ------------------------------------------------

// The shape of one log: the area, how far round it the current script's
// log went, what lay under it, how it ended, and what the clock did.
struct Shape {
    uint64_t area = 64 * 1024;
    double laps = 0.5;    // bytes written by the current script / area
    bool earlier = false; // an earlier script's log under it
    End end = End::Anywhere;
    std::vector<uint8_t> endTypes{0x0E, 0x0F}; // of a WholeSpread end
    Clock clock = Clock::Steady;
    uint8_t blank = 0x00; // what a card never written reads as
    Traffic traffic;
};

struct Log {
    Shape shape;
    uint64_t scriptTime = 0;
    Bytes area; // the log area's bytes
    Session current;
    uint64_t end = 0;                // bytes of the current log written, torn part included
    uint64_t fall = 0;               // the largest fall of times the card shows
    uint64_t span = 0;               // from the oldest time the card shows to the newest
    Clock clockSeen = Clock::Steady; // what the card shows of the clock set
    bool endedAsShaped = true;
    // The current log's messages the card holds whole, in the order the
    // device finished them.
    std::vector<const Logged*> whole;
};

// The device's networks: script-engine numbers with their NetIDs.
inline std::vector<Net> PickNets(Random& rnd, bool jumboTypes) {
    const std::vector<std::pair<uint8_t, uint16_t>> can = {
        {0, 1}, {5, 42}, {8, 44}, {14, 61}, {15, 62}};
    const std::vector<std::pair<uint8_t, uint16_t>> eth = {
        {29, 93}, {36, 17}, {37, 18}, {38, 19}, {39, 45}};
    std::vector<Net> nets;
    const size_t cans = rnd.below(3);
    const size_t fds = rnd.below(3);
    const size_t eths = 1 + rnd.below(3);
    size_t c = 0;
    for (size_t i = 0; i < cans; ++i, ++c) {
        Net n = CanNet(can[c].first, can[c].second);
        n.classicSpread = rnd.chance(20);
        nets.push_back(n);
    }
    for (size_t i = 0; i < fds && c < can.size(); ++i, ++c)
        nets.push_back(FdNet(can[c].first, can[c].second));
    static const uint64_t speeds[] = {40, 4, 1}; // 10, 100 and about 1000 Mbit/s
    for (size_t i = 0; i < eths; ++i) {
        uint8_t spread = uint8_t(rnd.below(4));
        spread = spread ? uint8_t(0x0C + spread) : 0;
        if (jumboTypes && spread == 0x0E)
            spread = 0x0F;
        nets.push_back(EthNet(eth[i].first, eth[i].second, speeds[rnd.below(3)], spread));
    }
    return nets;
}

inline Shape PickShape(uint64_t seed) {
    Random rnd(seed * 0x2545F4914F6CDD1Dull + 17);
    Shape sh;
    static const uint64_t areas[] = {8 * 1024,  16 * 1024,        40 * 1024,  64 * 1024,
                                     65 * 1024, 100 * 1024 + 512, 256 * 1024, 700 * 1024};
    sh.area = areas[rnd.below(sizeof areas / sizeof areas[0])];
    static const double laps[] = {0.3, 0.8, 1.0, 1.4, 2.6, 5.3};
    sh.laps = laps[rnd.below(6)];
    if (sh.area <= 16 * 1024 && rnd.chance(50))
        sh.laps = 9.7;
    sh.earlier = rnd.chance(40);
    const uint64_t e = rnd.below(100);
    sh.end = e < 30   ? End::Anywhere
             : e < 45 ? End::Torn
             : e < 70 ? End::WholeSpread
             : e < 80 ? End::FirstOnly
             : e < 90 ? End::MidSpread
                      : End::AreaFull;
    if (sh.end == End::WholeSpread && rnd.chance(25))
        sh.endTypes = {0x0D};
    if (sh.end == End::AreaFull)
        sh.laps = std::max(1.0, double(uint64_t(sh.laps)));
    const uint64_t c = rnd.below(100);
    sh.clock = c < 50   ? Clock::Steady
               : c < 63 ? Clock::BackSmall
               : c < 76 ? Clock::BackLarge
               : c < 89 ? Clock::BackBeyondSpan
                        : Clock::Forward;
    sh.blank = rnd.chance(80) ? 0x00 : 0xFF;
    auto& t = sh.traffic;
    t.jumbo = sh.area >= 64 * 1024 && rnd.chance(30);
    t.nets = PickNets(rnd, t.jumbo);
    t.stampAtStart = rnd.chance(80);
    t.streamed = rnd.chance(40);
    t.slotRule = int(rnd.below(3));
    t.statusEvery = rnd.chance(50) ? 20000 + rnd.below(400000) : 0;
    t.blockEvery = rnd.chance(30) ? 200000 + rnd.below(2000000) : 0;
    t.blockAligned = rnd.chance(60);
    t.skippedRecords = rnd.chance(20);
    t.gapFactor = 1 + rnd.below(6);
    // Set back by more than the bound among times the card still holds:
    // a quiet bus, whose half lap spans more than the bound.
    if (sh.clock == Clock::BackLarge && rnd.chance(60))
        t.gapFactor = 200 + rnd.below(2000);
    t.longestEthernet = t.jumbo ? std::min<uint64_t>(sh.area / 4, 9000) : 1514;
    return sh;
}

// The most a log's times may fall without its clock set back, as the
// reading under test names it.
inline Log BuildLog(uint64_t seed, const Shape& shape, uint64_t bound) {
    Log log;
    log.shape = shape;
    Random rnd(seed ^ 0xA5A5A5A5DEADBEEFull);
    log.scriptTime = (uint64_t{1} << 44) + rnd.below(uint64_t{1} << 40);
    log.area.assign(size_t(shape.area), shape.blank);
    const uint64_t length = shape.area;
    if (shape.earlier) {
        Traffic old = shape.traffic;
        old.nets = PickNets(rnd, false);
        old.longestEthernet = 1514;
        old.jumbo = false;
        Logger before(old, seed * 31 + 7, log.scriptTime - (uint64_t{1} << 34));
        const uint64_t oldTarget = uint64_t(double(length) * (0.4 + double(rnd.below(30)) / 10));
        Session s = before.run(ClockSet{}, oldTarget,
                               [&](const Session& w, const std::vector<Logged>&,
                                   const std::vector<int>&) { return w.written >= oldTarget; });
        uint64_t keep = s.written;
        if (rnd.chance(50) && s.pieces.size() > 1)
            keep = s.pieces.back().at + 1 + rnd.below(s.pieces.back().bytes.size() - 1);
        Lay(log.area, s, keep);
    }
    ClockSet clock;
    clock.kind = shape.clock;
    clock.when = 0.2 + double(rnd.below(60)) / 100;
    switch (shape.clock) {
    case Clock::Steady:
        break;
    case Clock::BackSmall:
        clock.amount = 1 + rnd.below(bound - 1);
        break;
    case Clock::BackLarge:
        clock.amount = bound + 1 + rnd.below(bound * 20);
        if (rnd.chance(70)) {
            clock.within = length / 2;
            clock.bound = bound;
        }
        break;
    case Clock::BackBeyondSpan:
        clock.amount = 1 + rnd.below(bound * 4);
        break;
    case Clock::Forward:
        clock.amount = 1 + rnd.below(uint64_t{1} << 36);
        break;
    }
    const uint64_t target = std::max<uint64_t>(64, uint64_t(double(length) * shape.laps));
    const uint64_t giveUp = target + 8 * length;
    const End endAs = shape.end;
    const auto& endTypes = shape.endTypes;
    Logger logger(shape.traffic, seed, log.scriptTime + (uint64_t{1} << 38) + rnd.below(1 << 30));
    bool shaped = true;
    auto stop = [&](const Session& w, const std::vector<Logged>& messages,
                    const std::vector<int>& done) {
        if (w.written < target)
            return false;
        if (w.written >= giveUp) {
            shaped = false;
            return true;
        }
        const Piece& p = w.pieces.back();
        const Logged* m = p.message >= 0 ? &messages[size_t(p.message)] : nullptr;
        const int got = p.message >= 0 ? done[size_t(p.message)] : 0;
        switch (endAs) {
        case End::Anywhere:
        case End::Torn:
            return true;
        case End::WholeSpread:
            return m && m->records >= 2 && m->records <= 40 && got == m->records &&
                   std::find(endTypes.begin(), endTypes.end(), m->type) != endTypes.end();
        case End::FirstOnly:
            return m && m->records >= 2 && p.startsSpread;
        case End::MidSpread:
            return m && m->records >= 3 && got > 1 && got < m->records;
        case End::AreaFull:
            return w.written % length == 0;
        }
        return true;
    };
    log.current = logger.run(clock, target, stop);
    log.endedAsShaped = shaped;
    log.end = log.current.written;
    if (shape.end == End::Torn && !log.current.pieces.empty()) {
        const Piece& last = log.current.pieces.back();
        log.end = last.at + 1 + rnd.below(last.bytes.size() - 1);
        // Power lost once the record's bytes differ from what they write
        // over: bytes written as they stood leave the older record whole.
        Bytes before = log.area;
        Lay(before, log.current, last.at);
        const auto same = [&] {
            for (uint64_t i = last.at; i < log.end; ++i)
                if (before[size_t(i % length)] != last.bytes[size_t(i - last.at)])
                    return false;
            return true;
        };
        while (log.end + 1 < last.at + last.bytes.size() && same())
            ++log.end;
    }
    Lay(log.area, log.current, log.end);
    MarkWhole(log.current, log.end, length);
    log.fall = LargestFall(log.current, log.end, length);
    {
        const uint64_t oldest = log.end > length ? log.end - length : 0;
        uint64_t lo = ~uint64_t{0}, hi = 0;
        for (const auto& p : log.current.pieces)
            if (p.time && p.at >= oldest && p.at + p.bytes.size() <= log.end) {
                lo = std::min(lo, *p.time);
                hi = std::max(hi, *p.time);
            }
        log.span = hi >= lo ? hi - lo : 0;
    }
    for (const auto& m : log.current.messages)
        if (m.whole)
            log.whole.push_back(&m);
    std::stable_sort(log.whole.begin(), log.whole.end(),
                     [](const Logged* a, const Logged* b) { return a->to < b->to; });
    // What the card shows of the clock: its setting survives only where
    // records from before it do.
    log.clockSeen = Clock::Steady;
    if (shape.clock != Clock::Steady && log.current.clockAt != ~uint64_t{0}) {
        const uint64_t oldest = log.end > length ? log.end - length : 0;
        uint64_t beforeMin = ~uint64_t{0}, beforeMax = 0;
        bool before = false, after = false;
        for (const auto& p : log.current.pieces) {
            if (!p.time || p.at < oldest || p.at + p.bytes.size() > log.end)
                continue;
            if (p.at < log.current.clockAt) {
                before = true;
                beforeMin = std::min(beforeMin, *p.time);
                beforeMax = std::max(beforeMax, *p.time);
            } else {
                after = true;
            }
        }
        if (before && after) {
            if (shape.clock == Clock::Forward)
                log.clockSeen = Clock::Forward;
            else if (log.current.clockAmount < bound)
                log.clockSeen = Clock::BackSmall;
            else if (beforeMax - std::min(beforeMax, log.current.clockAmount) < beforeMin)
                log.clockSeen = Clock::BackBeyondSpan;
            else
                log.clockSeen = Clock::BackLarge;
        }
    }
    return log;
}

// Other readings of the same bytes ------------------------------------------

// One record as the bytes show it.
struct Seen {
    bool valid = false; // a record start of a known type
    uint8_t type = 0;
    size_t size = 32;
    std::optional<uint64_t> time; // a timed record whose check holds
    bool checkFails = false;      // a timed record whose check fails
    bool spread = false;
    int index = 0;
    int slot = 0;
    uint32_t count = 0; // of a first record
};

inline Seen See(const uint8_t* r) {
    Seen s;
    if (r[0] != 0xAA)
        return s;
    s.type = r[1];
    const uint8_t t = r[1];
    s.valid = true;
    auto timed = [&](bool ok, uint64_t time) {
        if (ok)
            s.time = time & TimeMask;
        else
            s.checkFails = true;
    };
    auto get64 = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = v << 8 | r[at + size_t(i)];
        return v;
    };
    switch (t) {
    case 0x00:
    case 0x01:
    case 0x0A:
        break;
    case 0x02:
        timed(WordSum(r, 15) == Get16(r + 30), get64(6));
        break;
    case 0x03:
    case 0x04:
    case 0x05:
        timed(WordSum(r, 7) == Get16(r + 14), get64(6));
        break;
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
        timed(WordSum(r, 15) == Get16(r + 30), get64(22));
        break;
    case 0x0B:
    case 0x0C:
        timed(WordSum(r, 15) == Get16(r + 30), get64(20));
        break;
    case 0x0D:
    case 0x0E:
    case 0x0F:
        s.spread = true;
        if (t == 0x0E) {
            s.index = r[2];
            s.slot = r[3];
        } else {
            s.index = Get16(r + 2) & 0x1FF;
            s.slot = Get16(r + 2) >> 9;
        }
        if (s.index == 0) {
            if (t == 0x0D) {
                s.count = Get16(r + 6);
                timed(WordSum(r, 15) == Get16(r + 30), get64(20));
            } else if (t == 0x0E) {
                s.count = Get32(r + 6);
                timed(WordSum(r, 15) == Get16(r + 30), get64(20));
            } else {
                const uint16_t length = Get16(r + 6);
                s.count = length <= 14   ? 1
                          : length <= 38 ? 2
                                         : uint32_t(2 + (length - 38 + 27) / 28);
                timed(uint16_t(WordSum(r, 15) - Get16(r + 16)) == Get16(r + 16), get64(8));
            }
        }
        break;
    case 0x6A: {
        s.size = 512;
        uint32_t block = 0;
        for (size_t i = 56; i < 508; ++i)
            block += r[i];
        uint16_t header = 0;
        for (size_t i = 48; i < 54; ++i)
            header = uint16_t(header + r[i]);
        timed(block == Get32(r + 508) && header == Get16(r + 54), get64(46));
        break;
    }
    default:
        s.valid = false;
    }
    return s;
}

// What each slot of the ring holds, read once for every reading.
struct SlotView {
    Seen seen;
    uint32_t firstRunning = 0; // a first record's start of the message checksum
    uint32_t middle = 0;       // what a consecutive record adds, not the last
    uint32_t ending = 0;       // what it adds as the last
    uint32_t stored = 0;       // its bytes 28-31
};

inline std::vector<SlotView> ViewRing(const Bytes& ring) {
    const uint64_t length = ring.size();
    std::vector<SlotView> out(size_t(length / 32));
    uint8_t r[512];
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t at = uint64_t(i) * 32;
        for (size_t j = 0; j < 32; ++j)
            r[j] = ring[size_t((at + j) % length)];
        if (r[0] == 0xAA && r[1] == 0x6A)
            for (size_t j = 32; j < 512; ++j)
                r[j] = ring[size_t((at + j) % length)];
        SlotView& v = out[i];
        v.seen = See(r);
        if (!v.seen.spread)
            continue;
        const uint8_t t = v.seen.type;
        if (v.seen.index == 0 && v.seen.time) {
            if (t == 0x0D)
                v.firstRunning =
                    LongSum(r + 8, 12) + uint32_t(*v.seen.time) + uint32_t(*v.seen.time >> 32);
            else if (t == 0x0E)
                v.firstRunning =
                    (uint32_t(r[10]) << 16 | uint32_t(r[11]) << 24) + LongSum(r + 12, 8);
            else
                v.firstRunning =
                    (uint32_t(r[18]) << 16 | uint32_t(r[19]) << 24) + LongSum(r + 20, 12);
        }
        v.middle = t == 0x0F ? LongSum(r, 32) : LongSum(r + 4, 28);
        v.ending = t == 0x0F ? LongSum(r, 32) : LongSum(r + 4, 24);
        v.stored = Get32(r + 28);
    }
    return out;
}

// A reading of the ring from slot `start` for its whole length, as one
// session of a device would have written it: every slot a record, every
// check holding but maybe the last record's (power lost while it was
// written), each spread record the next of its slot's message (a slot's
// first record seen may continue a message overwritten), no message left
// unfinished for a new one of its slot, no time falling by `bound` or more
// below one before it (but `setBacks` times, the clock set back), none
// older than the script. The messages it
// completes: the slots of their first and last records, in order; none when
// the bytes cannot have been written so.
inline std::optional<std::vector<std::pair<uint64_t, uint64_t>>>
ReadAsWritten(const std::vector<SlotView>& view, size_t start, uint64_t bound, uint64_t scriptTime,
              int setBacks = 0, std::string* why = nullptr) {
    auto refuse = [&](const char* reason, size_t at) {
        if (why)
            *why = std::string(reason) + " at slot " + std::to_string(at);
        return std::nullopt;
    };
    const size_t n = view.size();
    struct SlotState {
        bool seen = false;
        int last = -1;
        uint32_t count = 0; // 0: not known
        uint32_t running = 0;
        uint64_t first = 0;
    };
    std::vector<SlotState> slots(3 * 256);
    std::vector<std::pair<uint64_t, uint64_t>> done;
    uint64_t latest = 0;
    bool any = false;
    size_t k = 0;
    // A partly overwritten block record leaves no records at the start.
    int leading = 0;
    while (k < n) {
        const size_t here = (start + k) % n;
        const SlotView& v = view[here];
        const Seen& s = v.seen;
        const size_t size = s.size / 32;
        const bool last = k + size >= n;
        if (!s.valid) {
            if (!any && done.empty() && leading < 15) {
                ++leading;
                ++k;
                continue;
            }
            if (last)
                break;
            return refuse("no record", here);
        }
        if (s.checkFails) {
            if (last)
                break;
            return refuse("check fails", here);
        }
        if (s.time) {
            if (*s.time <= scriptTime)
                return refuse("older than the script", here);
            if (any && *s.time + bound <= latest && setBacks-- <= 0)
                return refuse("time falls", here);
            latest = any ? std::max(latest, *s.time) : *s.time;
            any = true;
        }
        if (s.spread) {
            SlotState& slot = slots[size_t(s.type - 0x0D) * 256 + size_t(s.slot & 0xFF)];
            if (s.index == 0) {
                if (slot.seen && slot.count && uint32_t(slot.last + 1) < slot.count)
                    return refuse("a message left unfinished", here);
                slot = {};
                slot.seen = true;
                slot.last = 0;
                slot.count = s.count;
                slot.first = here;
                slot.running = v.firstRunning;
                if (s.count == 1)
                    done.push_back({here, here});
            } else if (!slot.seen) {
                slot.seen = true;
                slot.last = s.index;
                slot.count = 0;
            } else {
                if (s.index != slot.last + 1 || (slot.count && uint32_t(s.index) >= slot.count)) {
                    if (last)
                        break;
                    return refuse("not the next record of its slot", here);
                }
                slot.last = s.index;
                if (slot.count) {
                    const bool end = uint32_t(s.index) + 1 == slot.count;
                    bool ok = true;
                    if (s.type == 0x0F) {
                        slot.running += v.middle;
                        ok = !end || slot.running == 0;
                    } else {
                        slot.running += end ? v.ending : v.middle;
                        ok = !end || s.index == 1 || slot.running == v.stored;
                    }
                    if (!ok) {
                        if (last)
                            break;
                        return refuse("message check fails", here);
                    }
                    if (end)
                        done.push_back({slot.first, here});
                }
            }
        } else if (s.type == 0x0B) {
            done.push_back({here, here});
        }
        k += size;
    }
    return done;
}

// Every write point from which the ring reads as one session's writing with
// no time falling by the bound: the messages each reading completes, as the
// current log's messages they are (null where a reading makes one the
// device never wrote whole).
inline std::vector<std::vector<const Logged*>> EveryReading(const Log& log, uint64_t bound) {
    const uint64_t length = log.area.size();
    std::map<std::pair<uint64_t, uint64_t>, const Logged*> bySlots;
    for (const auto& m : log.current.messages)
        if (m.written == m.records && m.to > m.from)
            bySlots[{m.from % length / 32, (m.to - 32) % length / 32}] = &m;
    std::vector<std::vector<const Logged*>> out;
    const auto view = ViewRing(log.area);
    for (size_t w = 0; w < view.size(); ++w) {
        const auto read = ReadAsWritten(view, w, bound, log.scriptTime);
        if (!read)
            continue;
        std::vector<const Logged*> messages;
        for (const auto& slots : *read) {
            const auto found = bySlots.find(slots);
            messages.push_back(found == bySlots.end() ? nullptr : found->second);
        }
        out.push_back(std::move(messages));
    }
    return out;
}

// Whether another write point than the true one reads the card's bytes as
// a log a device could have written, its clock set back once at most, with
// other messages or another order: then the bytes cannot tell which was
// written. The first such point.
inline std::optional<uint64_t> AnotherReading(const Log& log, uint64_t bound) {
    const uint64_t length = log.area.size();
    std::vector<std::pair<uint64_t, uint64_t>> truth;
    for (const auto* m : log.whole)
        truth.push_back({m->from % length / 32, (m->to - 32) % length / 32});
    const auto view = ViewRing(log.area);
    for (size_t w = 0; w < view.size(); ++w) {
        const auto read = ReadAsWritten(view, w, bound, log.scriptTime, 1);
        if (read && *read != truth)
            return uint64_t(w) * 32;
    }
    return std::nullopt;
}

// Whether the ring's bytes fit a second history as well as the written
// one at the first record in slot `at` of a whole 0x0E or 0x0F frame: a new
// first record written over an older frame's first record of its slot and
// count, the power lost right after it, so that every byte after it is the
// older frame's lap going on (that frame's later records pass its check
// too, which covers neither the time nor the header bytes all frames
// share). Only what no such lap leaves there rules it out: a record newer
// than the frame; a record of its slot whose index is neither 0 nor the
// frame's count; a torn record or a slot that starts no record right after
// the frame, before any older record, where every slot was written
// (`wrapped`); a message its check ties to the current log (0x0D, or a
// 0x0E or 0x0F one with a later record before the frame's first) completed
// after that first record.
inline bool OlderFrameFitsAt(const Bytes& ring, const std::vector<SlotView>& view, size_t at,
                             bool wrapped) {
    const size_t n = view.size();
    const Seen& frame = view[at].seen;
    const uint64_t since = *frame.time;
    struct Open {
        bool first = false;
        bool tied = false;
        int last = -1;
        uint32_t count = 0;
        uint32_t running = 0;
    };
    std::vector<Open> open(3 * 256);
    const auto key = [](const Seen& s) {
        return size_t(s.type - 0x0D) * 256 + size_t(s.slot & 0xFF);
    };
    // Takes the record at slot `i`; whether it completes a message whose
    // check holds.
    const auto take = [&](size_t i) {
        const SlotView& v = view[i];
        const Seen& s = v.seen;
        if (!s.spread)
            return false;
        Open& o = open[key(s)];
        if (s.index == 0) {
            o = {};
            if (s.time) {
                o.first = true;
                o.last = 0;
                o.count = s.count;
                o.running = v.firstRunning;
            }
            return false;
        }
        if (!o.first || s.index != o.last + 1 || uint32_t(s.index) >= o.count) {
            o = {};
            return false;
        }
        o.last = s.index;
        const bool end = uint32_t(s.index) + 1 == o.count;
        o.running += s.type == 0x0F || !end ? v.middle : v.ending;
        if (!end)
            return false;
        const bool ok = s.type == 0x0F ? o.running == 0 : s.index == 1 || o.running == v.stored;
        o = {};
        return ok;
    };
    // The log as the second history wrote it, up to the frame's first
    // record: the messages still open there.
    const size_t from = wrapped ? at + 1 : 0;
    for (size_t k = 0; from + k < at + (wrapped ? n : 0);) {
        const size_t i = (from + k) % n;
        take(i);
        k += view[i].seen.valid ? view[i].seen.size / 32 : 1;
    }
    for (size_t t = 0; t < 3; ++t)
        for (size_t s = 0; s < 256; ++s) {
            Open& o = open[t * 256 + s];
            o.tied = o.first && (t == 0 || o.last >= 1);
        }
    take(at);
    const size_t mine = key(frame);
    bool whole = false;
    bool older = false;
    for (size_t k = 1; k < n;) {
        if (!wrapped && at + k >= n)
            return whole;
        const size_t i = (at + k) % n;
        const Seen& s = view[i].seen;
        k += s.valid ? s.size / 32 : 1;
        const bool rightAfter = whole && wrapped && !older;
        // A record start of no known type holds nothing to go by, as a
        // torn record.
        if (!s.valid && ring[i * 32] != 0xAA)
            return whole && !rightAfter;
        if (!s.valid || s.checkFails) {
            if (rightAfter)
                return false;
            if (whole && s.type == 0x6A)
                return true;
            continue;
        }
        if (s.time && *s.time > since)
            return false;
        const bool its = s.spread && key(s) == mine;
        if (!whole) {
            // The frame's own later records, others between them.
            const bool tied = s.spread && !its && open[key(s)].tied;
            const bool done = take(i);
            if (its && (s.index == 0 || (!open[mine].first && !done)))
                return false;
            if (its)
                whole = done;
            else if (done && tied)
                return false;
            continue;
        }
        if (its)
            return s.index == 0 || uint32_t(s.index) == frame.count;
        if (s.spread && s.index != 0) {
            const bool tied = open[key(s)].tied;
            if (take(i) && tied)
                return false;
            continue;
        }
        take(i);
        older = older || s.time.has_value();
    }
    return whole;
}

// The slots of the first records of the whole 0x0E and 0x0F frames written
// last before the write point (`end`, the slot after the last one written)
// at which the bytes fit the second history above as well.
inline std::vector<size_t> OlderFrameFits(const Bytes& ring, size_t end, bool wrapped,
                                          uint64_t scriptTime) {
    const auto view = ViewRing(ring);
    const size_t n = view.size();
    std::vector<size_t> out;
    // Such a frame's first record stands at most a frame and the records
    // between its own before the write point.
    constexpr size_t Reach = 1024;
    for (size_t back = 1; back <= std::min(n, Reach) && (wrapped || back <= end); ++back) {
        const size_t at = (end + n - back) % n;
        const Seen& s = view[at].seen;
        if (s.spread && s.type != 0x0D && s.index == 0 && s.count >= 2 && s.time &&
            *s.time > scriptTime && OlderFrameFitsAt(ring, view, at, wrapped))
            out.push_back(at);
    }
    return out;
}

} // namespace qorzen::brx_history
