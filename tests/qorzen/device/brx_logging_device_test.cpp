// A logging device of its own writes its SD card's log area as it runs:
// frames of several networks in whole records and in spread records of all
// three kinds, stamped when they start and written when they end or
// streamed between other networks' records, data and block records anywhere
// in the ring (across its end too), many laps of tiny areas, an earlier
// script's log beneath, power lost in any byte of the last record, the
// clock set back. Windows (keyed, many small ones, ends at a frame's stamp
// or inside a spread frame) are read over the simulated card, through the
// device's own reads, and judged with what the device logged: true means
// exactly the window's logged messages, byte for byte and in order; false
// means an error and nothing that was not logged.

#include "qorzen/communication/decoder.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/device/device.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/disk/fat_log_file.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/message.h"
#include "qorzen/models/vel_models.h"
#include "qorzen/models/zentra_models.h"
#include "sim/fat_image.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_model.h"
#include "sim/simulated_script_engine.h"
#include "tests/qorzen/brx_device_history/device_history.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t AreaStart = Device::BRXAreaStart;
constexpr uint64_t ScriptTime = 400'000'000;
// The longest a frame lasts, in 25 ns ticks: an Ethernet record names up to
// 65,535 bytes, on a 10 Mbit/s link 4 ticks a bit. Times that fall by less
// are frames stamped at their start; a clock set back falls by more.
constexpr uint64_t LongestFrame = uint64_t{65536} * 8 * 4;

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t WordSum(const uint8_t* p, int words) {
    uint16_t s = 0;
    for (int i = 0; i < words; ++i)
        s = uint16_t(s + (p[2 * i] | p[2 * i + 1] << 8));
    return s;
}
uint32_t Words32(const uint8_t* p, size_t words) {
    uint32_t s = 0;
    for (size_t i = 0; i < words; ++i)
        s += Get32(p + 4 * i);
    return s;
}

// One network the device logs, and how its receive records look.
enum class Net : uint8_t { Can, CanFd, Lin, Ethernet, FlexRay };
struct NetInfo {
    uint16_t netId;
    uint8_t runelet;
};
NetInfo Info(Net n) {
    switch (n) {
    case Net::Can:
        return {1, 0};
    case Net::CanFd:
        return {42, 5};
    case Net::Lin:
        return {16, 2};
    case Net::Ethernet:
        return {93, 29};
    case Net::FlexRay:
        return {80, 20};
    }
    return {1, 0};
}

// The receive record of one frame, `ticks` at 16-23 (bit 63 where the
// network marks its records there), `serial` in its first data bytes.
Bytes ReceiveRecord(std::mt19937_64& rng, Net net, uint64_t ticks, uint32_t serial) {
    Bytes r;
    const auto fill = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            r[i] = uint8_t(rng());
    };
    switch (net) {
    case Net::Can:
        r.assign(24, 0);
        Put16(&r[0], uint16_t((serial & 0x7FF) << 2));
        r[4] = uint8_t(rng() % 9);
        fill(6, 14);
        Put32(&r[6], serial);
        break;
    case Net::Lin:
        r.assign(24, 0);
        r[0] = uint8_t((serial % 60) << 2);
        r[4] = 9;
        fill(6, 14);
        Put32(&r[6], serial);
        break;
    case Net::CanFd: {
        const uint8_t dlc = uint8_t(9 + rng() % 7);
        static const size_t Lengths[] = {12, 16, 20, 24, 32, 48, 64};
        r.assign(28 + Lengths[dlc - 9] - 8, 0);
        Put16(&r[0], uint16_t((serial & 0x7FF) << 2 | 1 << 13));
        r[4] = dlc;
        fill(6, 14);
        fill(28, r.size());
        Put32(&r[6], serial);
        break;
    }
    case Net::Ethernet: {
        const size_t n = rng() % 8 == 0 ? 60 + rng() % 1400 : 60 + rng() % 120;
        r.assign(28 + n, 0);
        Put16(&r[26], uint16_t(n));
        fill(28, r.size());
        Put32(&r[28], serial);
        break;
    }
    case Net::FlexRay: {
        const size_t words = 4 + rng() % 30;
        r.assign(28 + 2 * words, 0);
        Put16(&r[0], uint16_t(1 + serial % 2000) | 1 << 13);
        r[2] = uint8_t(words << 1);
        Put16(&r[6], uint16_t(2 * words + 4));
        Put16(&r[26], uint16_t(2 * words + 4));
        fill(28, r.size());
        Put32(&r[28], serial);
        break;
    }
    }
    Put64(&r[16], ticks);
    if (net == Net::CanFd || net == Net::FlexRay)
        r[23] |= 0x80;
    return r;
}

using Record = std::array<uint8_t, 32>;

Record Whole(uint16_t key, const Bytes& message, uint8_t runelet, uint8_t stored) {
    Record r{};
    r[0] = 0xAA;
    r[1] = 0x0B;
    Put16(&r[2], key);
    std::copy(message.begin(), message.begin() + 24, r.begin() + 4);
    r[28] = stored;
    r[29] = runelet;
    Put16(&r[30], WordSum(r.data(), 15));
    return r;
}

// The records of a message spread over several, and the message bytes a
// reader puts back together (padded to what the records carry).
struct Spread {
    std::vector<Record> records;
    Bytes message;
};

// Type 0x0D: the first record's 12 bytes, the time moved in at 16-23.
Spread Spread0D(const Bytes& body, uint16_t key, uint8_t slot, uint8_t runelet, uint64_t ticks,
                uint8_t stored) {
    size_t count = 2;
    while (28 * count - 12 < body.size())
        ++count;
    Spread s;
    s.message = body;
    s.message.resize(28 * count - 12, 0);
    Put64(&s.message[16], ticks);
    Bytes rest(s.message.begin() + 12, s.message.begin() + 16);
    rest.insert(rest.end(), s.message.begin() + 24, s.message.end());
    Record f{};
    f[0] = 0xAA;
    f[1] = 0x0D;
    Put16(&f[2], uint16_t(slot << 9));
    Put16(&f[4], key);
    Put16(&f[6], uint16_t(count));
    std::copy(s.message.begin(), s.message.begin() + 12, f.begin() + 8);
    Put64(&f[20], ticks);
    f[28] = stored;
    f[29] = runelet;
    Put16(&f[30], WordSum(f.data(), 15));
    uint32_t sum = Words32(&f[8], 3) + uint32_t(ticks) + uint32_t(ticks >> 32);
    s.records.push_back(f);
    size_t at = 0;
    for (size_t i = 1; i < count; ++i) {
        Record c{};
        c[0] = 0xAA;
        c[1] = 0x0D;
        Put16(&c[2], uint16_t(i | slot << 9));
        const size_t n = i + 1 == count ? 24 : 28;
        std::copy(rest.begin() + long(at), rest.begin() + long(at + n), c.begin() + 4);
        at += n;
        sum += Words32(&c[4], n / 4);
        if (i + 1 == count)
            Put32(&c[28], sum);
        s.records.push_back(c);
    }
    return s;
}

// Type 0x0E: ten bytes first, the time (with its bit 63) moved in at 16-23.
Spread Spread0E(const Bytes& body, uint16_t key, uint8_t slot, uint8_t runelet, uint64_t raw,
                uint8_t stored) {
    size_t count = 2;
    while (28 * count - 14 < body.size())
        ++count;
    Spread s;
    s.message = body;
    s.message.resize(28 * count - 14, 0);
    Put64(&s.message[16], raw);
    Bytes rest(s.message.begin() + 10, s.message.begin() + 16);
    rest.insert(rest.end(), s.message.begin() + 24, s.message.end());
    Record f{};
    f[0] = 0xAA;
    f[1] = 0x0E;
    f[2] = 0;
    f[3] = slot;
    Put16(&f[4], key);
    Put32(&f[6], uint32_t(count));
    std::copy(s.message.begin(), s.message.begin() + 10, f.begin() + 10);
    Put64(&f[20], raw);
    f[28] = runelet;
    f[29] = stored;
    Put16(&f[30], WordSum(f.data(), 15));
    uint32_t sum = (uint32_t(f[10]) << 16 | uint32_t(f[11]) << 24) + Words32(&f[12], 2);
    s.records.push_back(f);
    size_t at = 0;
    for (size_t i = 1; i < count; ++i) {
        Record c{};
        c[0] = 0xAA;
        c[1] = 0x0E;
        c[2] = uint8_t(i);
        c[3] = slot;
        const size_t n = i + 1 == count ? 24 : 28;
        std::copy(rest.begin() + long(at), rest.begin() + long(at + n), c.begin() + 4);
        at += n;
        sum += Words32(&c[4], n / 4);
        if (i + 1 == count)
            Put32(&c[28], sum);
        s.records.push_back(c);
    }
    return s;
}

// Type 0x0F: the message length named, the network in byte 28 of each
// record that is not the last (part of the message's bytes), the last word
// making the sum of all the message's words zero.
Spread Spread0F(const Bytes& body, uint16_t key, uint8_t slot, uint8_t runelet, uint64_t raw) {
    const size_t length = body.size();
    const size_t count = length <= 38 ? 2 : 2 + (length - 38 + 27) / 28;
    Spread s;
    s.message = body;
    s.message.resize(28 * count - 18, 0);
    for (size_t i = 1; i + 1 < count; ++i)
        s.message[14 + 28 * (i - 1) + 24] = runelet;
    Record f{};
    f[0] = 0xAA;
    f[1] = 0x0F;
    Put16(&f[2], uint16_t(slot << 9));
    Put16(&f[4], key);
    Put16(&f[6], uint16_t(length));
    Put64(&f[8], raw);
    std::copy(s.message.begin(), s.message.begin() + 14, f.begin() + 18);
    Put16(&f[16], WordSum(f.data(), 15));
    uint32_t sum = (uint32_t(f[18]) << 16 | uint32_t(f[19]) << 24) + Words32(&f[20], 3);
    s.records.push_back(f);
    size_t at = 14;
    for (size_t i = 1; i < count; ++i) {
        Record c{};
        c[0] = 0xAA;
        c[1] = 0x0F;
        Put16(&c[2], uint16_t(i | slot << 9));
        const size_t n = i + 1 == count ? 24 : 28;
        std::copy(s.message.begin() + long(at), s.message.begin() + long(at + n), c.begin() + 4);
        at += n;
        if (i + 1 == count)
            Put32(&c[28], uint32_t(0) - (sum + Words32(c.data(), 7)));
        sum += Words32(c.data(), 8);
        s.records.push_back(c);
    }
    return s;
}

Record DataRecord(std::mt19937_64& rng, uint64_t ticks) {
    static const uint8_t Types[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0C};
    Record r{};
    for (auto& b : r)
        b = uint8_t(rng());
    r[0] = 0xAA;
    r[1] = Types[rng() % 9];
    switch (r[1]) {
    case 0x02:
        Put64(&r[6], ticks);
        Put16(&r[30], WordSum(r.data(), 15));
        break;
    case 0x03:
    case 0x04:
    case 0x05:
        Put64(&r[6], ticks);
        Put16(&r[14], WordSum(r.data(), 7));
        break;
    case 0x0C:
        Put64(&r[20], ticks);
        Put16(&r[30], WordSum(r.data(), 15));
        break;
    default:
        Put64(&r[22], ticks);
        Put16(&r[30], WordSum(r.data(), 15));
        break;
    }
    return r;
}

Bytes BlockRecord(std::mt19937_64& rng, uint64_t ticks) {
    Bytes b(512);
    for (auto& x : b)
        x = uint8_t(rng());
    b[0] = 0xAA;
    b[1] = 0x6A;
    Put64(&b[46], ticks);
    uint16_t head = 0;
    for (int i = 48; i < 54; ++i)
        head = uint16_t(head + b[size_t(i)]);
    Put16(&b[54], head);
    uint32_t sum = 0;
    for (int i = 56; i < 508; ++i)
        sum += b[size_t(i)];
    Put32(&b[508], sum);
    return b;
}

// What the device was asked to be.
struct Shape {
    uint64_t area = 1 << 16;
    double laps = 0.6;         // stream length in areas
    bool earlierLog = false;   // an earlier script's log lies beneath
    int spreadAtEnd = 50;      // percent of spread frames written whole at their end
    uint64_t longest = 60'000; // ticks a frame lasts at most
    int blocks = 3;            // percent of writes that are block records
    int data = 8;              // percent of writes that are data records
    bool twoRecord0F = false;  // 0x0F frames of two records, which name no network
    uint64_t setBack = 0;      // the clock set back once by this much
    int tearAt = -1;           // power lost after this many bytes of one more record
    int tearKind = 0;          // that record: 0 whole, 1 spread first, 2 spread last, 3 block
    int slots = 3;             // slots a spread type uses
    bool alignBlocks = true;   // block records start blocks, data records filling up to one
};

// One message the device logged.
struct Logged {
    uint16_t netId;
    uint16_t key;
    uint64_t ticks;           // as a window takes it
    Bytes message;            // the packet's bytes
    std::vector<uint64_t> at; // its records' places in the stream
    bool current;
};

struct Written {
    Bytes image; // the area as the card holds it
    uint64_t area = 0;
    uint64_t streamed = 0; // bytes of the current log written whole
    std::vector<Logged> messages;
    std::vector<uint64_t> stamps; // every timed record's time, current log
    bool fellOverBound = false;
    bool wrapped = false;
    bool wrapShows = true;
    // Whether the card still holds the current log's bytes [from, from + n).
    bool holds(uint64_t from, uint64_t n, uint64_t low) const {
        return from >= low && from + n <= streamed;
    }
};

bool NewestFrameInDoubt(const Written& w, const std::vector<BRXMessageReadFilter>& windows);

// A write of the device: records written together at `when`.
struct Write {
    uint64_t when;
    uint64_t seq;
    Bytes bytes;
    int message = -1;
    int record = 0;
    int records = 1;
};

// A device running for `shape.laps` areas of records from `start` on:
// every frame has a start and an end on the device's real clock; the stamps
// follow the device clock, which the set back moves.
std::vector<Write> Run(std::mt19937_64& rng, const Shape& shape, uint64_t start, uint64_t bytes,
                       std::vector<Logged>& messages, bool current, uint32_t& serial) {
    std::vector<Write> writes;
    uint64_t seq = 0, now = 0, made = 0;
    uint64_t slotFree[3][256] = {};
    const uint64_t setBackAt = bytes / 3 + rng() % (bytes / 3 + 1);
    const auto clock = [&](uint64_t real) {
        const uint64_t t = start + real;
        return shape.setBack && made >= setBackAt ? t - shape.setBack : t;
    };
    while (made < bytes) {
        now += 200 + rng() % 6000;
        const int pick = int(rng() % 100);
        if (pick < shape.blocks) {
            Write w{now, seq++, BlockRecord(rng, clock(now))};
            made += 512;
            writes.push_back(std::move(w));
            continue;
        }
        if (pick < shape.blocks + shape.data) {
            const Record r = DataRecord(rng, clock(now));
            writes.push_back({now, seq++, Bytes(r.begin(), r.end())});
            made += 32;
            continue;
        }
        static const Net Nets[] = {Net::Can,      Net::Lin,     Net::CanFd,
                                   Net::Ethernet, Net::FlexRay, Net::Can};
        const Net net = Nets[rng() % 6];
        const uint64_t begin = now;
        const uint64_t lasts = rng() % 4 == 0 ? rng() % (shape.longest + 1) : rng() % 8000;
        const uint64_t end = begin + lasts;
        const uint64_t stamp = clock(begin);
        const uint16_t key = uint16_t(1 + rng() % 3);
        const NetInfo info = Info(net);
        Bytes body = ReceiveRecord(rng, net, stamp, serial++);
        Logged m{info.netId, key, stamp & ~(uint64_t{1} << 63), {}, {}, current};
        std::vector<Record> records;
        if (net == Net::Can || net == Net::Lin) {
            if (shape.twoRecord0F && rng() % 3 == 0) {
                const uint8_t slot = uint8_t(rng() % shape.slots);
                auto s = Spread0F(body, key, slot, info.runelet, stamp);
                records = s.records;
                m.message = s.message;
                m.netId = 0xFFFF;
            } else {
                records.push_back(Whole(key, body, info.runelet, uint8_t(rng())));
                m.message = body;
                // A short frame: written once it ended, stamped at its start.
                const auto idx = int(messages.size());
                messages.push_back(m);
                writes.push_back(
                    {end, seq++, Bytes(records[0].begin(), records[0].end()), idx, 0, 1});
                made += 32;
                continue;
            }
        } else {
            // CAN FD and FlexRay keep the time's bit 63 in 0x0E or 0x0F.
            int type = int(rng() % 3);
            if (net == Net::CanFd || net == Net::FlexRay)
                type = 1 + int(rng() % 2);
            // Two 0x0F records name no network: such frames go as 0x0E.
            if (type == 2 && body.size() <= 38)
                type = 1;
            const int kind = type;
            const uint8_t slot = uint8_t(rng() % shape.slots);
            Spread s;
            uint64_t raw = stamp;
            if (net == Net::CanFd || net == Net::FlexRay)
                raw |= uint64_t{1} << 63;
            if (kind == 0)
                s = Spread0D(body, key, slot, info.runelet, stamp, uint8_t(rng()));
            else if (kind == 1)
                s = Spread0E(body, key, slot, info.runelet, raw, uint8_t(rng()));
            else
                s = Spread0F(body, key, slot, info.runelet, raw);
            records = s.records;
            m.message = s.message;
            // The slot must be free from the first record's write to the last's.
            const bool atEnd = int(rng() % 100) < shape.spreadAtEnd;
            const uint64_t first = atEnd ? end : begin;
            if (slotFree[kind][slot] >= first) {
                now = slotFree[kind][slot] + 1;
                continue;
            }
            slotFree[kind][slot] = end;
            const auto idx = int(messages.size());
            messages.push_back(m);
            const int n = int(records.size());
            for (int i = 0; i < n; ++i) {
                const uint64_t when =
                    atEnd ? end : begin + (n == 1 ? 0 : lasts * uint64_t(i) / uint64_t(n - 1));
                writes.push_back({when, seq++,
                                  Bytes(records[size_t(i)].begin(), records[size_t(i)].end()), idx,
                                  i, n});
            }
            made += 32 * uint64_t(n);
            continue;
        }
        const auto idx = int(messages.size());
        messages.push_back(m);
        const int n = int(records.size());
        for (int i = 0; i < n; ++i)
            writes.push_back({end, seq++,
                              Bytes(records[size_t(i)].begin(), records[size_t(i)].end()), idx, i,
                              n});
        made += 32 * uint64_t(n);
    }
    std::stable_sort(writes.begin(), writes.end(), [](const Write& a, const Write& b) {
        return a.when != b.when ? a.when < b.when : a.seq < b.seq;
    });
    return writes;
}

// The stream of writes laid out; each message learns where its records went.
Bytes Lay(std::mt19937_64& rng, const std::vector<Write>& writes, std::vector<Logged>& messages,
          size_t first, bool align, std::vector<std::pair<uint64_t, uint64_t>>* timed) {
    Bytes stream;
    for (const auto& w : writes) {
        if (align && w.bytes[1] == 0x6A) {
            const uint64_t t = Get32(&w.bytes[46]) | uint64_t(Get32(&w.bytes[50])) << 32;
            while (stream.size() % 512 != 0) {
                if (timed)
                    timed->emplace_back(stream.size(), t);
                const Record r = DataRecord(rng, t);
                stream.insert(stream.end(), r.begin(), r.end());
            }
        }
        if (w.message >= 0)
            messages[first + size_t(w.message)].at.push_back(stream.size());
        if (timed) {
            uint64_t t = ~uint64_t{0};
            const uint8_t type = w.bytes[1];
            if (type == 0x6A)
                t = Get32(&w.bytes[46]) | uint64_t(Get32(&w.bytes[50])) << 32;
            else if (type == 0x02 || (type >= 0x03 && type <= 0x05))
                t = Get32(&w.bytes[6]) | uint64_t(Get32(&w.bytes[10])) << 32;
            else if (type >= 0x06 && type <= 0x09)
                t = Get32(&w.bytes[22]) | uint64_t(Get32(&w.bytes[26])) << 32;
            else if (type == 0x0B || type == 0x0C ||
                     ((type == 0x0D || type == 0x0E) && w.record == 0))
                t = Get32(&w.bytes[20]) | uint64_t(Get32(&w.bytes[24])) << 32;
            else if (type == 0x0F && w.record == 0)
                t = Get32(&w.bytes[8]) | uint64_t(Get32(&w.bytes[12])) << 32;
            if (t != ~uint64_t{0})
                timed->emplace_back(stream.size(), t & ~(uint64_t{1} << 63));
        }
        stream.insert(stream.end(), w.bytes.begin(), w.bytes.end());
    }
    return stream;
}

Written Write_(uint64_t seed, const Shape& shape) {
    std::mt19937_64 rng(seed);
    Written out;
    out.area = shape.area;
    out.image.assign(shape.area, 0);
    uint32_t serial = 1;
    if (shape.earlierLog) {
        // An earlier script's log, maybe wrapped, all of it before the script.
        std::vector<Logged> old;
        Shape earlier = shape;
        earlier.setBack = 0;
        const uint64_t bytes = shape.area / 2 + rng() % (2 * shape.area);
        auto writes = Run(rng, earlier, 1000, bytes, old, false, serial);
        const Bytes stream = Lay(rng, writes, old, 0, shape.alignBlocks, nullptr);
        // Its start somewhere in the ring.
        const uint64_t from = (rng() % (shape.area / 32)) * 32;
        for (uint64_t i = 0; i < stream.size(); ++i)
            out.image[(from + i) % shape.area] = stream[i];
    }
    const uint64_t bytes = uint64_t(double(shape.area) * shape.laps) + 32;
    auto writes =
        Run(rng, shape, ScriptTime + 100'000'000 + rng() % 1000, bytes, out.messages, true, serial);
    std::vector<std::pair<uint64_t, uint64_t>> timed;
    Bytes stream = Lay(rng, writes, out.messages, 0, shape.alignBlocks, &timed);
    // Power lost: the stream ends where it stands, or inside one more record.
    Bytes torn;
    if (shape.tearAt >= 0) {
        std::mt19937_64 tr(seed ^ 0x5a5a);
        const uint64_t t = timed.empty() ? ScriptTime + 5000 : timed.back().second + 100;
        if (shape.tearKind == 0) {
            const Record r = Whole(1, ReceiveRecord(tr, Net::Can, t, 999999), 0, 0);
            torn.assign(r.begin(), r.end());
        } else if (shape.tearKind == 1 || shape.tearKind == 2) {
            const auto body = ReceiveRecord(tr, Net::Ethernet, t, 999999);
            const auto s = Spread0E(body, 1, 0, 29, t, 0);
            if (shape.tearKind == 1) {
                torn.assign(s.records[0].begin(), s.records[0].end());
            } else {
                // The frame's records but its last are whole.
                Logged m{93, 1, t, s.message, {}, true};
                for (size_t i = 0; i + 1 < s.records.size(); ++i) {
                    m.at.push_back(stream.size());
                    stream.insert(stream.end(), s.records[i].begin(), s.records[i].end());
                }
                timed.emplace_back(m.at[0], t);
                m.at.push_back(stream.size());
                out.messages.push_back(m);
                torn.assign(s.records.back().begin(), s.records.back().end());
            }
        } else {
            torn = BlockRecord(tr, t);
            while (shape.alignBlocks && stream.size() % 512 != 0) {
                timed.emplace_back(stream.size(), t);
                const Record r = DataRecord(tr, t);
                stream.insert(stream.end(), r.begin(), r.end());
            }
        }
        torn.resize(std::min<size_t>(torn.size(), size_t(shape.tearAt)));
    }
    for (uint64_t i = 0; i < stream.size(); ++i)
        out.image[i % shape.area] = stream[i];
    out.streamed = stream.size();
    // The torn record: what it wrote, over what lay there.
    for (size_t i = 0; i < torn.size(); ++i)
        out.image[(stream.size() + i) % shape.area] = torn[i];
    const uint64_t low =
        stream.size() + torn.size() > shape.area ? stream.size() + torn.size() - shape.area : 0;
    // Whether the card still holds the record written at `a`: not written
    // over by a later lap, and its bytes as written (a torn record's bytes
    // may be those it fell on).
    const auto intact = [&](uint64_t a, uint64_t n) {
        if (a + shape.area < stream.size() || a + n > stream.size())
            return false;
        for (uint64_t i = 0; i < n; ++i)
            if (out.image[(a + i) % shape.area] != stream[a + i])
                return false;
        return true;
    };
    // A message is logged when every record of it is still on the card.
    std::vector<Logged> kept;
    for (auto& m : out.messages) {
        if (m.at.empty())
            continue;
        bool whole = true;
        for (const uint64_t a : m.at)
            whole = whole && intact(a, 32);
        if (whole)
            kept.push_back(m);
    }
    // The order in which messages are logged: where their last record stands.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Logged& a, const Logged& b) { return a.at.back() < b.at.back(); });
    out.messages = std::move(kept);
    uint64_t newest = 0;
    bool seenAny = false;
    for (const auto& [at, t] : timed) {
        if (!intact(at, stream[at + 1] == 0x6A ? 512 : 32))
            continue;
        if (seenAny && t + LongestFrame <= newest)
            out.fellOverBound = true;
        newest = std::max(newest, t);
        seenAny = true;
        out.stamps.push_back(t);
    }
    // A log that fills its area may read as written round at any drop of
    // its times, or as a clock set back there: only a log that ends before
    // the area's end shows its one reading by its times and bytes alone.
    out.wrapped = low > 0;
    out.wrapShows = stream.size() + torn.size() < shape.area;
    return out;
}

template <class M> class Opened : public M {
public:
    using M::M;
    void forget() { this->diskReadDriver->clearCache(Disk::MemoryType::SD); }
};

struct Seen {
    uint16_t netId;
    uint64_t ticks;
    Bytes data;
    friend bool operator==(const Seen&, const Seen&) = default;
};
std::string Describe(const Seen& s) {
    char text[96];
    std::snprintf(text, sizeof text, "net %u at %llu, %zu bytes, serial %u", s.netId,
                  (unsigned long long)s.ticks, s.data.size(),
                  s.data.size() >= 4 ? Get32(s.data.data()) : 0);
    return text;
}

enum class Outcome { Exact, Refused, Wrong };
struct Judged {
    Outcome outcome;
    std::string detail;
    unsigned error = 0; // the refusal's last error
};

class BRXLoggingDevice : public ::testing::Test {
protected:
    void SetUp() override {
        EventManager::GetInstance().downgradeErrorsOnCurrentThread();
        EventManager::GetInstance().discard();
        BehaveAsAttached(*device);
        device->serveDisks();
        engine.set(0, 1);
    }
    void TearDown() override {
        if (com)
            com->removeMessageCallback(callback);
        if (model)
            model->close();
        EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
        EventManager::GetInstance().discard();
    }

    template <class M> void open(const char* name) {
        FrameAs(*device, *ModelInfo::Find(name));
        auto made = MakeModelOver<Opened<M>>(device, name);
        ASSERT_TRUE(made->open());
        forget = [made] {
            made->forget();
        };
        model = made;
        com = model->getCommunication();
        callback = com->addMessageCallback(
            std::make_shared<MessageCallback>([this](std::shared_ptr<Message> message) {
                std::lock_guard lk(lock);
                if (auto raw = std::dynamic_pointer_cast<RawMessage>(message))
                    seen.push_back({uint16_t(raw->network.getNetID()), raw->timestamp, raw->data});
            }));
        decoder.timestampResolution = model->getTimestampResolution();
    }

    // The card's log, at `base` (the log file's place on a whole disk).
    void lay(const Written& w, uint64_t base = 0) {
        engine.set(6, (AreaStart + w.area) / 512 - 1);
        Bytes script(8);
        Put64(script.data(), ScriptTime);
        device->disk(1).write(base + 48, script);
        device->disk(1).write(base + AreaStart, w.image);
        forget();
    }

    std::optional<Seen> decoded(const Logged& m) {
        auto packet = std::make_shared<Packet>();
        packet->network = Network(Network::NetID(m.netId));
        packet->data = m.message;
        std::shared_ptr<Message> message;
        if (!decoder.decode(message, packet))
            return std::nullopt;
        auto raw = std::dynamic_pointer_cast<RawMessage>(message);
        if (!raw)
            return std::nullopt;
        return Seen{m.netId, raw->timestamp, raw->data};
    }

    Judged judge(const Written& w, const std::vector<BRXMessageReadFilter>& windows,
                 uint64_t base = 0) {
        lay(w, base);
        {
            std::lock_guard lk(lock);
            seen.clear();
        }
        BRXExtractionSettings settings;
        settings.filters = windows;
        auto& events = EventManager::GetInstance();
        events.cancelErrorDowngradingOnCurrentThread();
        events.discard();
        events.getLastError();
        const bool extracted = model->readBRX(settings);
        // Errors of this thread are kept apart, the last one only.
        const auto lastError = events.getLastError();
        std::vector<APIEvent> raised;
        events.get(raised);
        events.downgradeErrorsOnCurrentThread();
        events.discard();
        std::vector<Seen> got;
        {
            std::lock_guard lk(lock);
            got = std::exchange(seen, {});
        }
        if (const char* dump = std::getenv("PD_BRX_LOGGING_DUMP")) {
            const uint64_t from = std::strtoull(dump, nullptr, 10);
            for (uint64_t i = from; i < from + 2048 && i + 32 <= w.image.size(); i += 32) {
                std::printf("  %8llu:", (unsigned long long)i);
                for (int b = 0; b < 32; ++b)
                    std::printf("%s%02x", b % 4 ? "" : " ", w.image[i + uint64_t(b)]);
                std::printf("\n");
            }
        }
        if (std::getenv("PD_BRX_LOGGING_DEBUG")) {
            const auto size = model->getBRXDiskSize();
            std::printf("  size %lld online %d\n", size ? (long long)*size : -1LL,
                        model->isOnline());
            BRXMetadata metadata;
            metadata.diskSize = AreaStart + w.area;
            const bool probed = model->probeBRX(metadata, {});
            std::printf("  probe %d first %lld last %lld end %lld wrapped %d; streamed %llu "
                        "(at %llu), %zu seen\n",
                        probed, (long long)(metadata.firstRecordLocation - AreaStart),
                        (long long)(metadata.lastRecordLocation - AreaStart),
                        (long long)(metadata.bufferEnd - AreaStart), metadata.isOverlapped,
                        (unsigned long long)w.streamed, (unsigned long long)(w.streamed % w.area),
                        got.size());
            if (metadata.lastRecord)
                std::printf(
                    "  first time %llu, last time %llu, newest stamp %llu\n",
                    (unsigned long long)(metadata.firstRecord ? metadata.firstRecord->getTimestamp()
                                                              : 0),
                    (unsigned long long)metadata.lastRecord->getTimestamp(),
                    (unsigned long long)(w.stamps.empty() ? 0
                                                          : *std::max_element(w.stamps.begin(),
                                                                              w.stamps.end())));
            for (const auto& f : windows)
                std::printf("  window %llu..%llu key %u\n", (unsigned long long)f.startTimestamp,
                            (unsigned long long)f.endTimestamp, f.messageKey);
            std::vector<APIEvent> more;
            events.get(more);
            for (const auto& e : more)
                std::printf("  probe event 0x%04x/%d\n", unsigned(e.getType()),
                            int(e.getSeverity()));
            events.discard();
        }
        std::vector<Seen> expected, everything;
        bool undecodable = false;
        size_t failedDecode = 0;
        for (const auto& m : w.messages) {
            if (auto d = decoded(m))
                everything.push_back(*d);
            else if (++failedDecode < 4 && std::getenv("PD_BRX_LOGGING_DEBUG"))
                std::printf("  undecodable net %u, %zu bytes\n", m.netId, m.message.size());
        }
        for (const auto& f : windows.empty() ? std::vector{BRXMessageReadFilter{}} : windows) {
            if (f.endTimestamp < f.startTimestamp)
                continue;
            for (const auto& m : w.messages) {
                if ((f.messageKey == 0xFFFF || f.messageKey == m.key) &&
                    f.startTimestamp <= m.ticks && m.ticks <= f.endTimestamp) {
                    if (auto d = decoded(m)) {
                        expected.push_back(*d);
                        if (std::getenv("PD_BRX_LOGGING_DEBUG") && w.messages.size() < 400)
                            std::printf("  window %llu takes key %u at %llu, last record at %llu\n",
                                        (unsigned long long)f.startTimestamp, m.key,
                                        (unsigned long long)m.ticks,
                                        (unsigned long long)m.at.back());
                    } else
                        undecodable = true;
                }
            }
        }
        if (!extracted) {
            unsigned error = 0;
            if (lastError.getType() != APIEvent::Type::NoErrorFound &&
                lastError.getSeverity() == APIEvent::Severity::Error)
                error = unsigned(lastError.getType());
            if (error == 0) {
                std::string all = "false without an error event:";
                for (const auto& e : raised) {
                    char one[24];
                    std::snprintf(one, sizeof one, " 0x%04x/%d", unsigned(e.getType()),
                                  int(e.getSeverity()));
                    all += one;
                }
                return {Outcome::Wrong, all};
            }
            // What came out before the refusal was logged; a window's
            // message may come out for each window that holds it.
            auto left = expected;
            for (const auto& s : got) {
                const auto found = std::find(left.begin(), left.end(), s);
                if (found != left.end()) {
                    left.erase(found);
                    continue;
                }
                if (std::find(everything.begin(), everything.end(), s) == everything.end())
                    return {Outcome::Wrong, "false, after one not logged: " + Describe(s), error};
            }
            char text[40];
            std::snprintf(text, sizeof text, "error 0x%04x", error);
            return {Outcome::Refused, text, error};
        }
        if (undecodable)
            return {Outcome::Wrong, "true with a logged frame that names no network"};
        const auto d = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        if (d.first == got.end() && d.second == expected.end())
            return {Outcome::Exact, ""};
        if (std::getenv("PD_BRX_LOGGING_DEBUG") && got.size() < 40) {
            for (const auto& g : got)
                std::printf("  seen %s\n", Describe(g).c_str());
            for (const auto& e : expected)
                std::printf("  logged %s\n", Describe(e).c_str());
        }
        if (std::getenv("PD_BRX_LOGGING_DEBUG") && d.second != expected.end()) {
            for (const auto& m : w.messages) {
                const auto one = decoded(m);
                if (!one || !(*one == *d.second))
                    continue;
                std::printf("  logged: type %02x key %u ticks %llu records %zu at",
                            m.netId == 0 ? 0 : unsigned(w.image[m.at[0] % w.area + 1]), m.key,
                            (unsigned long long)m.ticks, m.at.size());
                for (const uint64_t a : m.at)
                    std::printf(" %llu", (unsigned long long)a);
                std::printf(" (streamed %llu)\n", (unsigned long long)w.streamed);
                for (const auto& f : windows)
                    if (f.startTimestamp <= m.ticks && m.ticks <= f.endTimestamp)
                        std::printf("  window %llu..%llu key %u\n",
                                    (unsigned long long)f.startTimestamp,
                                    (unsigned long long)f.endTimestamp, f.messageKey);
                break;
            }
        }
        const bool missing =
            d.second != expected.end() && std::find(got.begin(), got.end(), *d.second) == got.end();
        const bool madeUp = d.first != got.end() && std::find(everything.begin(), everything.end(),
                                                              *d.first) == everything.end();
        std::string detail = "true, " + std::to_string(got.size()) + " seen, " +
                             std::to_string(expected.size()) + " logged; at " +
                             std::to_string(d.first - got.begin()) + ": seen " +
                             (d.first == got.end() ? "nothing" : Describe(*d.first)) + ", logged " +
                             (d.second == expected.end() ? "nothing" : Describe(*d.second)) +
                             (madeUp    ? " [made up]"
                              : missing ? " [missing]"
                                        : " [order]");
        return {Outcome::Wrong, detail};
    }

    // Windows of a log: none, a few, many small ones, keyed ones, and ends
    // right at a frame's stamp or just beside it.
    std::vector<BRXMessageReadFilter> windows(std::mt19937_64& rng, const Written& w) {
        std::vector<BRXMessageReadFilter> out;
        if (w.stamps.empty() || rng() % 6 == 0)
            return out;
        std::vector<uint64_t> at;
        for (const auto& m : w.messages)
            at.push_back(m.ticks);
        if (at.empty())
            at = w.stamps;
        const auto near = [&] {
            const uint64_t t = at[rng() % at.size()];
            switch (rng() % 4) {
            case 0:
                return t - 1;
            case 1:
                return t + 1;
            default:
                return t;
            }
        };
        const uint64_t newest = *std::max_element(w.stamps.begin(), w.stamps.end());
        const int mode = int(rng() % 3);
        const size_t count = mode == 0 ? 1 + rng() % 3 : 10 + rng() % 30;
        for (size_t i = 0; i < count; ++i) {
            BRXMessageReadFilter f;
            uint64_t a = near(), b = near();
            if (mode == 2) {
                b = a + rng() % 20000;
                if (rng() % 2)
                    b = near();
            }
            if (a > b)
                std::swap(a, b);
            // A window that starts after the newest record fails by rule.
            if (a > newest)
                continue;
            f.startTimestamp = a;
            f.endTimestamp = b;
            if (rng() % 3 == 0)
                f.messageKey = uint16_t(1 + rng() % 3);
            out.push_back(f);
        }
        if (rng() % 2)
            std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
                return x.startTimestamp < y.startTimestamp;
            });
        return out;
    }

    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
    SimulatedScriptEngine engine{*device};
    std::shared_ptr<Device> model;
    std::function<void()> forget;
    std::shared_ptr<Communication> com;
    int callback = 0;
    std::mutex lock;
    std::vector<Seen> seen;
    Decoder decoder{nullptr};
};

// A family of shapes; seeds pick the rest.
Shape ShapeOf(uint64_t seed, bool anySlot = false) {
    std::mt19937_64 rng(seed * 7919 + 11);
    Shape s;
    static const uint64_t Areas[] = {4096, 8192, 16384, 65536, 1 << 17, 1 << 18};
    s.area = Areas[rng() % 6];
    static const double Laps[] = {0.3, 0.9, 1.0, 1.5, 3.2, 7.7};
    s.laps = Laps[rng() % 6];
    s.earlierLog = rng() % 3 == 0;
    s.spreadAtEnd = int(rng() % 101);
    s.longest = rng() % 4 == 0 ? LongestFrame - 1 : 60'000;
    s.blocks = int(rng() % 6);
    s.slots = 1 + int(rng() % 4);
    if (rng() % 3 == 0) {
        s.tearKind = int(rng() % 4);
        s.tearAt = int(rng() % (s.tearKind == 3 ? 512 : 32));
    }
    switch (rng() % 8) {
    case 0:
        s.setBack = 1 + rng() % (LongestFrame - 1);
        break;
    case 1:
        s.setBack = LongestFrame + rng() % 80'000'000;
        break;
    default:
        break;
    }
    if (std::getenv("PD_BRX_LOGGING_NO_TEAR"))
        s.tearAt = -1;
    if (anySlot) {
        s.alignBlocks = false;
        s.blocks = 8;
    }
    return s;
}

struct Tally {
    std::map<std::string, int> counts;
    std::vector<std::string> wrong;
    size_t messages = 0;
};

void Print(const char* what, const Tally& t) {
    std::printf("%s:", what);
    for (const auto& [k, n] : t.counts)
        std::printf(" %s %d;", k.c_str(), n);
    std::printf(" %zu messages\n", t.messages);
}

// Logs of seeds from `base` (PD_BRX_LOGGING_SEED and PD_BRX_LOGGING_LOGS by
// hand): never wrong; with `exact`, those whose times fall less than the
// bound extract exactly.
TEST_F(BRXLoggingDevice, NeverTrueWithAMessageMissingMadeUpOrOutOfOrder) {
    open<ZentraONYX2>("ZentraONYX2");
    uint64_t base = 1;
    int logs = 20;
    if (const char* e = std::getenv("PD_BRX_LOGGING_SEED"))
        base = std::strtoull(e, nullptr, 10);
    if (const char* e = std::getenv("PD_BRX_LOGGING_LOGS"))
        logs = std::atoi(e);
    const bool verbose = std::getenv("PD_BRX_LOGGING_VERBOSE") != nullptr;
    Tally t;
    std::vector<std::string> refusedUnderBound;
    for (uint64_t seed = base; seed < base + uint64_t(logs); ++seed) {
        const Shape shape = ShapeOf(seed, std::getenv("PD_BRX_LOGGING_ANY_SLOT") != nullptr);
        const Written w = Write_(seed, shape);
        std::mt19937_64 rng(seed ^ 0xfeed);
        const auto ws = windows(rng, w);
        const Judged j = judge(w, ws);
        t.messages += w.messages.size();
        const std::string key = j.outcome == Outcome::Exact     ? "exact"
                                : j.outcome == Outcome::Refused ? j.detail
                                                                : "WRONG";
        ++t.counts[key];
        const std::string line =
            "seed " + std::to_string(seed) + " area " + std::to_string(shape.area) + " laps " +
            std::to_string(shape.laps) + (shape.earlierLog ? " over" : "") +
            (shape.setBack ? " back " + std::to_string(shape.setBack) : "") +
            (shape.tearAt >= 0
                 ? " tear " + std::to_string(shape.tearKind) + "@" + std::to_string(shape.tearAt)
                 : "") +
            (w.fellOverBound ? " fell" : "") + (w.wrapShows ? "" : " full") + " windows " +
            std::to_string(ws.size()) + ": " + j.detail;
        if (verbose)
            std::printf("%s\n", line.c_str());
        if (j.outcome == Outcome::Wrong)
            t.wrong.push_back(line);
        else if (j.outcome == Outcome::Refused && !w.fellOverBound && w.wrapShows &&
                 !NewestFrameInDoubt(w, ws))
            refusedUnderBound.push_back(line);
    }
    Print("logs", t);
    for (const auto& l : t.wrong)
        ADD_FAILURE() << l;
    for (const auto& l : refusedUnderBound)
        ADD_FAILURE() << "refused, times falling less than the bound: " << l;
}

} // namespace

namespace {

// Whether a window holds the newest whole 0x0E or 0x0F frame at a place
// where the bytes fit a new first record written over an older frame's of
// its slot as well (that lap, or an earlier script's log, going on after
// it): the bytes cannot tell whether it was logged.
bool NewestFrameInDoubt(const Written& w, const std::vector<BRXMessageReadFilter>& windows) {
    const size_t slots = size_t(w.area / 32);
    const size_t end = size_t((w.streamed + 31) / 32 % slots);
    for (const size_t at : brx_history::OlderFrameFits(w.image, end, w.wrapped, ScriptTime))
        for (const Logged& m : w.messages)
            if (m.current && !m.at.empty() && m.at[0] % w.area / 32 == at &&
                (windows.empty() || std::any_of(windows.begin(), windows.end(), [&](const auto& f) {
                     return (f.messageKey == 0xFFFF || f.messageKey == m.key) &&
                            f.startTimestamp <= m.ticks && m.ticks <= f.endTimestamp;
                 })))
                return true;
    return false;
}

// One log judged: never wrong, and exact where its bytes show one reading.
void ExpectHolds(const std::string& what, const Written& w,
                 const std::vector<BRXMessageReadFilter>& windows, const Judged& j) {
    EXPECT_NE(j.outcome, Outcome::Wrong) << what << ": " << j.detail;
    if (!w.fellOverBound && w.wrapShows &&
        !(j.outcome == Outcome::Refused && NewestFrameInDoubt(w, windows))) {
        EXPECT_EQ(j.outcome, Outcome::Exact) << what << ": " << j.detail;
    }
}

// Power lost in every byte of the last record, of each kind: a whole
// record, a spread frame's first or last record, a block record; the log
// unwrapped, wrapped, and over an earlier script's log.
TEST_F(BRXLoggingDevice, PowerLostInAnyByteOfTheLastRecord) {
    open<ZentraONYX2>("ZentraONYX2");
    struct Case {
        uint64_t seed;
        double laps;
        bool earlier;
        int step; // bytes between cuts of a 32-byte record; of a block record 13 times as many
    };
    for (const Case c : {Case{7, 0.5, false, 1}, Case{8, 2.4, false, 4}, Case{9, 0.6, true, 4}}) {
        for (int kind = 0; kind < 4; ++kind) {
            const int length = kind == 3 ? 512 : 32;
            for (int at = 0; at < length; at += kind == 3 ? 13 * c.step : c.step) {
                Shape shape;
                shape.area = 8192;
                shape.laps = c.laps;
                shape.earlierLog = c.earlier;
                shape.tearKind = kind;
                shape.tearAt = at;
                const Written w = Write_(c.seed, shape);
                ExpectHolds("seed " + std::to_string(c.seed) + " kind " + std::to_string(kind) +
                                " cut after " + std::to_string(at),
                            w, {}, judge(w, {}));
            }
        }
    }
}

// The log file on a whole disk's FAT volume: the card read through the
// whole-disk reader, the log's positions from the file's start on.
TEST_F(BRXLoggingDevice, ACardLogOverTheWholeDiskReader) {
    FatImage card{{16, 4, 16, 0}};
    ASSERT_TRUE(card.ok());
    ASSERT_TRUE(card.add("LOG_DATA.BRX", Bytes(4096, 0x11)));
    ASSERT_TRUE(device->disk(1).load(card.path()));
    const auto file = Disk::FindBRXInFAT(
        [&](uint64_t at, uint8_t* into, uint64_t n) { return card.read(at, into, n); });
    ASSERT_TRUE(file);
    device->configure([&](DeviceState& s) {
        s.disk = {true, uint32_t((*file + AreaStart + (1 << 18)) / 512 + 4096), 0, 512};
    });
    open<VELTessel>("VELTessel");
    for (uint64_t seed = 300; seed < 304; ++seed) {
        Shape shape = ShapeOf(seed);
        shape.area = seed % 2 ? 65536 : 16384;
        const Written w = Write_(seed, shape);
        std::mt19937_64 rng(seed);
        const auto ws = windows(rng, w);
        ExpectHolds("seed " + std::to_string(seed), w, ws, judge(w, ws, *file));
    }
}

} // namespace

namespace {

// Block records at any slot, not only at block starts: also across the
// area's end in a wrapped log.
TEST_F(BRXLoggingDevice, BlockRecordsAtAnySlot) {
    open<ZentraONYX2>("ZentraONYX2");
    for (uint64_t seed = 500; seed < 512; ++seed) {
        Shape shape;
        shape.area = 65536;
        shape.laps = seed % 3 == 0 ? 2.3 : 0.7;
        shape.alignBlocks = false;
        shape.blocks = 8;
        const Written w = Write_(seed, shape);
        std::mt19937_64 rng(seed);
        const auto ws = windows(rng, w);
        ExpectHolds("seed " + std::to_string(seed), w, ws, judge(w, ws));
    }
}

} // namespace

namespace {

// Block records at slots that start no block, between spread frames: the
// log's end is found behind a block start that a block record's body covers.
TEST_F(BRXLoggingDevice, BlockRecordsAtSlotsThatStartNoBlock) {
    open<ZentraONYX2>("ZentraONYX2");
    struct Case {
        uint64_t seed;
        const char* what;
    };
    const Case cases[] = {
        {5360, "unwrapped"},
        {5430, "keyed windows"},
        {5229, "over an earlier script's log"},
        {5526, "power lost in a spread frame's first record"},
    };
    for (const auto& c : cases) {
        const Written w = Write_(c.seed, ShapeOf(c.seed, true));
        std::mt19937_64 rng(c.seed ^ 0xfeed);
        const auto ws = windows(rng, w);
        ExpectHolds(std::to_string(c.seed) + " (" + c.what + ")", w, ws, judge(w, ws));
    }
}

// An area the device never wrote, and frames of two 0x0F records, which name
// no network: nothing may come out that was not logged.
TEST_F(BRXLoggingDevice, AnUnwrittenAreaAndFramesThatNameNoNetwork) {
    open<ZentraONYX2>("ZentraONYX2");
    Written blank;
    blank.area = 16384;
    blank.image.assign(blank.area, 0);
    const Judged nothing = judge(blank, {});
    EXPECT_NE(nothing.outcome, Outcome::Wrong) << nothing.detail;
    for (uint64_t seed = 700; seed < 704; ++seed) {
        Shape shape;
        shape.area = 16384;
        shape.laps = seed % 2 ? 0.5 : 1.7;
        shape.twoRecord0F = true;
        const Written w = Write_(seed, shape);
        std::mt19937_64 rng(seed);
        const Judged j = judge(w, windows(rng, w));
        EXPECT_NE(j.outcome, Outcome::Wrong) << "seed " << seed << ": " << j.detail;
    }
}

// Logs that went wrong, by the seed of the family above (PD_BRX_LOGGING_SEED
// with PD_BRX_LOGGING_LOGS=1, and PD_BRX_LOGGING_ANY_SLOT for the first ones,
// give each by hand).
TEST_F(BRXLoggingDevice, DISABLED_LogsThatWentWrong) {
    open<ZentraONYX2>("ZentraONYX2");
    struct Case {
        uint64_t seed;
        bool anySlot;
        const char* what;
    };
    const Case cases[] = {
        {21051, false,
         "wrapped, the clock never set: the newest record a long frame stamped "
         "before the oldest one: true, out of order"},
        {1265, false, "the clock set back more than the bound, wrapped: true, out of order"},
        {2357, false, "the same, a tiny area filled once"},
        {1490, false, "the same, power lost in a spread frame's first record"},
        {11316, false, "the same, unwritten round: an earlier log and a torn block at the end"},
        {20314, false, "the same, a small area"},
        {12730, false, "power lost in a block record, times falling less than the bound: refused"},
        {13689, false, "the same, the clock set back 6 ms"},
        {1334, false, "over an earlier log whose orphans run to the area's end: refused"},
        {2242, false, "over an earlier log, the newest a whole two-record frame: refused"},
        {2646, false, "the same, the clock set back less than the bound: refused"},
        {3086, false, "the same, power lost in a whole record's first bytes: refused"},
    };
    for (const auto& c : cases) {
        const Shape shape = ShapeOf(c.seed, c.anySlot);
        const Written w = Write_(c.seed, shape);
        std::mt19937_64 rng(c.seed ^ 0xfeed);
        const auto ws = windows(rng, w);
        ExpectHolds(std::to_string(c.seed) + " (" + c.what + ")", w, ws, judge(w, ws));
    }
}

} // namespace
