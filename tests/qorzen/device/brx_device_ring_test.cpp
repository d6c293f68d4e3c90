// A device's networks running side by side on a wall clock, each frame
// stamped by the device clock when it starts or when it ends, and its records
// written into the card's log ring as the device would: whole once the frame
// ended, or streamed as its bytes arrive among other networks' records. The
// device clock may be set either way, power may go anywhere, an earlier
// script's log may lie beneath. Windows of every size and position are
// extracted and compared with what the device logged.

#include "qorzen/brx/brx_log.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/device/device.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/message.h"
#include "qorzen/models/zentra_models.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_model.h"
#include "sim/simulated_script_engine.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

constexpr uint64_t Start = BRXAreaStart;
constexpr uint64_t MadeAt = 9'000'000; // the current script, device ticks

void Le(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Sum16(const uint8_t* p, int words) {
    unsigned s = 0;
    for (int i = 0; i < words; ++i)
        s += unsigned(p[2 * i]) | unsigned(p[2 * i + 1]) << 8;
    return uint16_t(s);
}

// One record as the device puts it on the card.
struct Rec {
    Bytes bytes;
    bool timed = false;
    uint64_t time = 0;
    int message = -1; // the logged message it belongs to
};

// A frame as the host would have received it live: its receive record.
struct Frame {
    uint16_t netId = 0;
    uint8_t runelet = 0;
    Bytes rx; // time at 16-23
    uint64_t time = 0;
};

Frame CanFrame(std::mt19937_64& g, uint64_t time, uint32_t serial, bool fd) {
    Frame f;
    f.netId = fd ? 42 : 1;
    f.runelet = fd ? 5 : 0;
    f.rx.assign(fd ? 84 : 24, 0);
    Le(&f.rx[0], (serial % 0x7FF) << 2 | (fd ? 1u << 13 : 0), 2);
    f.rx[4] = fd ? 15 : 8;
    for (size_t i = 6; i < 14; ++i)
        f.rx[i] = uint8_t(g());
    for (size_t i = 28; i < f.rx.size(); ++i)
        f.rx[i] = uint8_t(g());
    Le(&f.rx[6], serial, 4);
    Le(&f.rx[16], time, 8);
    if (fd)
        f.rx[23] |= 0x80;
    f.time = time;
    return f;
}

Frame EthernetFrame(std::mt19937_64& g, uint64_t time, uint32_t serial, size_t length) {
    Frame f;
    f.netId = 93;
    f.runelet = 29;
    f.rx.assign(28 + length, 0);
    for (size_t i = 28; i < f.rx.size(); ++i)
        f.rx[i] = uint8_t(g());
    Le(&f.rx[28], serial, 4);
    Le(&f.rx[26], length, 2);
    Le(&f.rx[16], time, 8);
    f.time = time;
    return f;
}

Rec Whole(const Frame& f, uint16_t key) {
    Rec r{Bytes(32, 0), true, f.time};
    r.bytes[0] = 0xAA;
    r.bytes[1] = 0x0B;
    Le(&r.bytes[2], key, 2);
    std::copy(f.rx.begin(), f.rx.begin() + 24, r.bytes.begin() + 4);
    r.bytes[29] = f.runelet;
    Le(&r.bytes[30], Sum16(r.bytes.data(), 15), 2);
    return r;
}

void Header(uint8_t* r, uint8_t type, unsigned index, unsigned slot) {
    r[0] = 0xAA;
    r[1] = type;
    if (type == 0x0E) {
        r[2] = uint8_t(index);
        r[3] = uint8_t(slot);
    } else {
        Le(r + 2, index | slot << 9, 2);
    }
}

// The records of a frame spread over several, and the message bytes they
// reassemble to.
std::vector<Rec> Spread(const Frame& f, uint8_t type, unsigned slot, uint16_t key, Bytes& message) {
    std::vector<Rec> out;
    if (type == 0x0F) {
        const size_t n = f.rx.size();
        const size_t count = n <= 38 ? 2 : 2 + (n - 38 + 27) / 28;
        Bytes m = f.rx;
        m.resize(28 * count - 18, 0);
        for (size_t k = 1; k + 1 < count; ++k)
            m[14 + 28 * (k - 1) + 24] = f.runelet;
        Rec first{Bytes(32, 0), true, f.time};
        uint8_t* r = first.bytes.data();
        Header(r, 0x0F, 0, slot);
        Le(r + 4, key, 2);
        Le(r + 6, n, 2);
        Le(r + 8, f.time, 8);
        std::copy(m.begin(), m.begin() + 14, r + 18);
        Le(r + 16, uint16_t(Sum16(r, 15) - Sum16(r + 16, 1)), 2);
        uint32_t sum = uint32_t(r[18]) << 16 | uint32_t(r[19]) << 24;
        sum += Le32(r + 20) + Le32(r + 24) + Le32(r + 28);
        out.push_back(first);
        for (size_t k = 1, at = 14; k < count; ++k) {
            Rec c{Bytes(32, 0)};
            uint8_t* q = c.bytes.data();
            Header(q, 0x0F, unsigned(k), slot);
            const bool last = k + 1 == count;
            const size_t len = last ? 24 : 28;
            std::copy(m.begin() + long(at), m.begin() + long(at + len), q + 4);
            at += len;
            for (int w = 0; w < (last ? 7 : 8); ++w)
                sum += Le32(q + 4 * w);
            if (last)
                Le(q + 28, uint32_t(0) - sum, 4);
            out.push_back(c);
        }
        message = m;
        return out;
    }
    const size_t head = type == 0x0D ? 12 : 10;
    Bytes p(f.rx.begin(), f.rx.begin() + 16);
    p.insert(p.end(), f.rx.begin() + 24, f.rx.end());
    size_t count = 2;
    while (head + 28 * (count - 2) + 24 < p.size())
        ++count;
    p.resize(head + 28 * (count - 2) + 24, 0);
    const bool flag = type == 0x0E && (f.rx[23] & 0x80);
    Rec first{Bytes(32, 0), true, f.time};
    uint8_t* r = first.bytes.data();
    Header(r, type, 0, slot);
    Le(r + 4, key, 2);
    uint32_t sum = 0;
    if (type == 0x0D) {
        Le(r + 6, count, 2);
        std::copy(p.begin(), p.begin() + 12, r + 8);
        sum = Le32(r + 8) + Le32(r + 12) + Le32(r + 16) + uint32_t(f.time) + uint32_t(f.time >> 32);
        r[29] = f.runelet;
    } else {
        Le(r + 6, count, 4);
        std::copy(p.begin(), p.begin() + 10, r + 10);
        sum = (uint32_t(r[10]) << 16 | uint32_t(r[11]) << 24) + Le32(r + 12) + Le32(r + 16);
        r[28] = f.runelet;
    }
    Le(r + 20, f.time | (flag ? uint64_t{1} << 63 : 0), 8);
    Le(r + 30, Sum16(r, 15), 2);
    out.push_back(first);
    for (size_t k = 1, at = head; k < count; ++k) {
        Rec c{Bytes(32, 0)};
        uint8_t* q = c.bytes.data();
        Header(q, type, unsigned(k), slot);
        const bool last = k + 1 == count;
        const size_t len = last ? 24 : 28;
        std::copy(p.begin() + long(at), p.begin() + long(at + len), q + 4);
        at += len;
        for (size_t w = 0; w < len / 4; ++w)
            sum += Le32(q + 4 + 4 * w);
        if (last)
            Le(q + 28, sum, 4);
        out.push_back(c);
    }
    message.assign(p.begin(), p.begin() + 16);
    message.insert(message.end(), f.rx.begin() + 16, f.rx.begin() + 24);
    if (!flag)
        message[23] &= 0x7F;
    message.insert(message.end(), p.begin() + 16, p.end());
    return out;
}

Rec Status(uint64_t time, std::mt19937_64& g) {
    Rec r{Bytes(32, 0), true, time};
    r.bytes[0] = 0xAA;
    if (g() % 2) {
        r.bytes[1] = 0x02;
        for (int i = 2; i < 30; ++i)
            r.bytes[i] = uint8_t(g());
        Le(&r.bytes[6], time, 8);
        Le(&r.bytes[30], Sum16(r.bytes.data(), 15), 2);
    } else {
        r.bytes[1] = 0x03;
        Le(&r.bytes[2], g(), 4);
        Le(&r.bytes[6], time, 8);
        Le(&r.bytes[14], Sum16(r.bytes.data(), 7), 2);
    }
    return r;
}

Rec Block(uint64_t time, std::mt19937_64& g) {
    Rec r{Bytes(512, 0), true, time};
    r.bytes[0] = 0xAA;
    r.bytes[1] = 0x6A;
    Le(&r.bytes[46], time, 8);
    uint32_t sum = 0;
    for (int i = 56; i < 508; ++i)
        sum += r.bytes[i] = uint8_t(g());
    Le(&r.bytes[508], sum, 4);
    unsigned h = 0;
    for (int i = 48; i < 54; ++i)
        h += r.bytes[i];
    Le(&r.bytes[54], h, 2);
    return r;
}

// What one device history left on the card and what it logged.
struct Card {
    struct Message {
        uint64_t time;
        uint16_t key;
        uint16_t netId;
        Bytes bytes;
        std::vector<uint64_t> at; // its records' stream positions
        size_t records = 0;
    };
    uint64_t area = 0;
    Bytes image;
    Bytes stream;
    std::vector<Message> messages;
    std::vector<std::pair<uint64_t, uint64_t>> timed; // position, time
    bool clockSet = false, torn = false, earlier = false;
    uint64_t fall = 0; // the most the surviving times fall, in write order
    uint64_t drop = 0; // from the newest written surviving time to the oldest written
    uint64_t newest = 0, oldest = ~uint64_t{0};
    std::string shape;

    bool wrapped() const { return stream.size() > area; }
    bool survives(uint64_t at, uint64_t n) const {
        if (at + n > stream.size() || at + area < stream.size())
            return false;
        for (uint64_t i = 0; i < n; ++i)
            if (image[(at + i) % area] != stream[at + i])
                return false;
        return true;
    }
    bool whole(const Message& m) const {
        return m.at.size() == m.records &&
               std::all_of(m.at.begin(), m.at.end(), [&](uint64_t a) { return survives(a, 32); });
    }
};

struct Knobs {
    bool clock = true;
    bool power = true;
    bool earlier = true;
};

// A device run: networks side by side, `wall` in ticks of the wall clock.
Card DeviceRun(uint64_t seed, const Knobs& knobs) {
    std::mt19937_64 g(seed);
    const auto pc = [&](unsigned p) {
        return g() % 100 < p;
    };
    Card c;
    c.area = 512 * (24 + g() % 600);
    c.image.assign(c.area, pc(20) ? 0xFF : 0x00);
    if (knobs.earlier && pc(35)) {
        // An earlier script's log, perhaps a lap or more.
        c.earlier = true;
        const uint64_t length = (g() % (2 * c.area / 32)) * 32;
        uint64_t t = 1000;
        for (uint64_t at = 0; at < length; at += 32, t += 50 + g() % 3000) {
            Frame f =
                CanFrame(g, std::min<uint64_t>(t, MadeAt - 1), uint32_t(0x900000 + at), false);
            const Rec r = Whole(f, 1);
            std::copy(r.bytes.begin(), r.bytes.end(), c.image.begin() + long(at % c.area));
        }
    }
    // Networks: 0 CAN, 1 CAN FD, 2 Ethernet 10 Mbit, 3 Ethernet 100 Mbit, 4 a
    // slow one whose frames last up to the bound.
    struct Net {
        uint64_t freeAt;
        bool stampAtStart;
        bool streams;
    };
    std::vector<Net> nets(5);
    for (auto& n : nets)
        n = {0, pc(60), pc(50)};
    const bool slow = pc(25);
    const uint64_t gap = std::vector<uint64_t>{300, 2500, 20000, 150000}[g() % 4];
    const uint64_t laps = g() % 4;
    // Laps; sometimes the write point just past the area's start.
    const uint64_t target = laps * c.area + (laps && pc(20) ? g() % 2048
                                             : laps         ? g() % c.area
                                                            : 64 + g() % c.area);
    // Writes waiting on the device's clock of writing (wall ticks).
    struct Pending {
        uint64_t wall;
        uint64_t order;
        Rec rec;
    };
    std::vector<Pending> pending;
    uint64_t order = 0;
    uint64_t wall = 2'000'000 + g() % 1'000'000;
    int64_t offset = int64_t(MadeAt); // device clock minus wall clock
    const bool clockMoves = knobs.clock && pc(40);
    uint32_t serial = 1;
    std::vector<unsigned> slotBusy(3 * 8, 0);
    const auto device = [&](uint64_t w) {
        return uint64_t(int64_t(w) + offset);
    };
    const auto flush = [&](uint64_t upTo) {
        std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
            return a.wall != b.wall ? a.wall < b.wall : a.order < b.order;
        });
        size_t i = 0;
        for (; i < pending.size() && pending[i].wall <= upTo; ++i) {
            Rec& r = pending[i].rec;
            if (r.bytes.size() == 512)
                while (c.stream.size() % 512) {
                    Bytes filler(32, 0);
                    filler[0] = 0xAA;
                    c.stream.insert(c.stream.end(), filler.begin(), filler.end());
                }
            if (r.message >= 0)
                c.messages[size_t(r.message)].at.push_back(c.stream.size());
            if (r.timed)
                c.timed.emplace_back(c.stream.size(), r.time);
            c.stream.insert(c.stream.end(), r.bytes.begin(), r.bytes.end());
        }
        pending.erase(pending.begin(), pending.begin() + long(i));
    };
    while (c.stream.size() < target) {
        wall += 1 + g() % gap;
        if (clockMoves && pc(1)) {
            c.clockSet = true;
            const int how = int(g() % 5);
            const int64_t near = int64_t(g() % (2 * BRXTimeFallBound));
            const int64_t far = int64_t(BRXTimeFallBound + g() % 60'000'000);
            int64_t step = how == 0 ? near : how == 1 ? -near : how == 2 ? far : -far;
            if (how == 4)
                step = -int64_t(device(wall) - MadeAt) / 2; // back most of the way
            offset += step;
            if (int64_t(wall) + offset < int64_t(MadeAt + 4 * BRXTimeFallBound))
                offset = int64_t(MadeAt + 4 * BRXTimeFallBound) - int64_t(wall);
        }
        const unsigned which = unsigned(g() % 100);
        if (which < 5) {
            pending.push_back({wall, order++, Status(device(wall), g)});
            flush(wall);
            continue;
        }
        if (which < 7) {
            pending.push_back({wall, order++, Block(device(wall), g)});
            flush(wall);
            continue;
        }
        const unsigned net = which < 45 ? 0 : which < 60 ? 1 : which < 80 ? 2 : which < 95 ? 3 : 4;
        if (net == 4 && !slow)
            continue;
        Net& n = nets[net];
        if (n.freeAt > wall)
            continue; // busy with a frame
        const uint64_t begin = wall;
        Frame f;
        uint64_t lasts = 0;
        const uint16_t key = uint16_t(1 + g() % 3);
        if (net <= 1) {
            lasts = net == 0 ? 4000 + g() % 20000 : 2000 + g() % 10000;
        } else if (net <= 3) {
            const size_t length = pc(80) ? 60 + g() % 1450 : 1500 + g() % 12000;
            lasts = length * (net == 2 ? 32 : 4);
            f = EthernetFrame(g, 0, serial, length);
        } else {
            lasts = BRXTimeFallBound / 2 + g() % (BRXTimeFallBound / 2 - 2000);
        }
        const uint64_t end = begin + lasts;
        n.freeAt = end + 100;
        const uint64_t stamp = n.stampAtStart ? device(begin) : device(end);
        if (net <= 1 || net == 4)
            f = CanFrame(g, stamp, serial, net == 1);
        Le(&f.rx[16], stamp | (uint64_t(f.rx[23] & 0x80) << 56), 8);
        f.time = stamp;
        ++serial;
        const int id = int(c.messages.size());
        Card::Message m{stamp, key, f.netId, {}, {}};
        std::vector<Rec> recs;
        if (net == 0 && pc(70)) {
            recs.push_back(Whole(f, key));
            m.bytes = f.rx;
        } else {
            uint8_t type = uint8_t(0x0D + g() % 3);
            if (net == 1 && type == 0x0D)
                type = 0x0E;
            if (type == 0x0F && f.rx.size() <= 38)
                type = 0x0E; // a record more names the network
            if (type == 0x0E && f.rx.size() > 7000)
                type = 0x0F;
            if (type == 0x0D && f.rx.size() > 14000)
                type = 0x0F;
            const unsigned slot = net;
            recs = Spread(f, type, slot, key, m.bytes);
        }
        m.records = recs.size();
        c.messages.push_back(m);
        for (auto& r : recs)
            r.message = id;
        if (n.streams && recs.size() > 1 && n.stampAtStart) {
            // The first record once the frame starts, the rest as it comes.
            for (size_t k = 0; k < recs.size(); ++k)
                pending.push_back(
                    {begin + (end - begin) * k / recs.size(), order++, std::move(recs[k])});
        } else {
            for (auto& r : recs)
                pending.push_back({end, order++, std::move(r)});
        }
        flush(wall);
    }
    // Power goes: what is pending is lost; perhaps inside a record.
    for (uint64_t i = 0; i < c.stream.size(); ++i)
        c.image[i % c.area] = c.stream[i];
    if (knobs.power && pc(30) && !pending.empty()) {
        c.torn = true;
        const Rec& r = pending.front().rec;
        const uint64_t cut = 1 + g() % (r.bytes.size() - 1);
        for (uint64_t i = 0; i < cut; ++i)
            c.image[(c.stream.size() + i) % c.area] = r.bytes[i];
    }
    uint64_t top = 0;
    bool any = false;
    uint64_t firstTime = 0, lastTime = 0;
    for (const auto& [at, t] : c.timed) {
        if (!c.survives(at, 32))
            continue;
        if (!any)
            firstTime = t;
        any = true;
        lastTime = t;
        if (t < top)
            c.fall = std::max(c.fall, top - t);
        top = std::max(top, t);
        c.newest = std::max(c.newest, t);
        c.oldest = std::min(c.oldest, t);
    }
    c.drop = lastTime > firstTime ? lastTime - firstTime : 0;
    const bool wrapped = c.stream.size() > c.area;
    c.shape = std::string(!wrapped                    ? "unwrapped"
                          : c.drop > BRXTimeFallBound ? "wrapped"
                                                      : "wrapped(drop<bound)") +
              (c.earlier ? "+earlier" : "") + (c.torn ? "+torn" : "") +
              (c.clockSet ? "+clockset" : "") + (slow ? "+slow" : "") +
              (c.fall >= BRXTimeFallBound ? "+bigfall"
               : c.fall                   ? "+falls"
                                          : "");
    return c;
}

template <class Model> class Fresh : public Model {
public:
    using Model::Model;
    void forget() { this->diskReadDriver->clearCache(Disk::MemoryType::SD); }
};

struct Got {
    uint16_t netId;
    uint64_t time;
    Bytes data;
    friend bool operator==(const Got&, const Got&) = default;
};

class BRXDeviceRing : public ::testing::Test {
protected:
    void SetUp() override {
        EventManager::GetInstance().downgradeErrorsOnCurrentThread();
        EventManager::GetInstance().discard();
        BehaveAsAttached(*device);
        device->serveDisks();
        engine.set(0, 1);
        engine.set(6, (Start + (1 << 16)) / 512 - 1);
        Bytes made(8);
        Le(made.data(), MadeAt, 8);
        device->disk(1).write(48, made);
        FrameAs(*device, *ModelInfo::Find("ZentraONYX2"));
        model = MakeModelOver<Fresh<ZentraONYX2>>(device, "ZentraONYX2");
        ASSERT_TRUE(model->open());
        com = model->getCommunication();
        callback = com->addMessageCallback(
            std::make_shared<MessageCallback>([this](std::shared_ptr<Message> message) {
                std::lock_guard lk(lock);
                if (auto raw = std::dynamic_pointer_cast<RawMessage>(message))
                    seen.push_back({uint16_t(raw->network.getNetID()), raw->timestamp, raw->data});
            }));
    }
    void TearDown() override {
        com->removeMessageCallback(callback);
        model->close();
        EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
        EventManager::GetInstance().discard();
    }

    Got decoded(const Card::Message& m) {
        decoder.timestampResolution = model->getTimestampResolution();
        auto packet = std::make_shared<Packet>();
        packet->network = Network(Network::NetID(m.netId));
        packet->data = m.bytes;
        std::shared_ptr<Message> message;
        EXPECT_TRUE(decoder.decode(message, packet));
        auto raw = std::dynamic_pointer_cast<RawMessage>(message);
        return {m.netId, raw->timestamp, raw->data};
    }

    std::vector<BRXMessageReadFilter> windows(std::mt19937_64& g, const Card& c) {
        std::vector<BRXMessageReadFilter> out;
        if (g() % 6 == 0 || c.newest < c.oldest || c.timed.empty())
            return out;
        const uint64_t span = c.newest - c.oldest + 1;
        const size_t count = 1 + g() % 4;
        for (size_t i = 0; i < count; ++i) {
            BRXMessageReadFilter w;
            const unsigned kind = unsigned(g() % 6);
            const auto& any = c.timed[g() % c.timed.size()];
            if (kind == 0) { // one message
                const auto& m = c.messages[g() % c.messages.size()];
                w.startTimestamp = w.endTimestamp = m.time;
            } else if (kind == 1) { // ends near a record's time, within the bound
                w.startTimestamp = any.second - std::min(any.second, g() % BRXTimeFallBound);
                w.endTimestamp = any.second + g() % BRXTimeFallBound;
            } else if (kind == 2) { // after the newest written record's time
                const uint64_t last = c.timed.back().second;
                w.startTimestamp =
                    last + 1 +
                    g() % (c.newest > last && g() % 4 ? c.newest - last : BRXTimeFallBound / 4);
                w.endTimestamp = w.startTimestamp + g() % span;
            } else if (kind == 3) { // a small window
                w.startTimestamp = c.oldest + g() % span;
                w.endTimestamp = w.startTimestamp + g() % (span / 50 + 1);
            } else {
                w.startTimestamp = c.oldest + g() % span;
                w.endTimestamp = w.startTimestamp + g() % span;
            }
            if (g() % 5 == 0)
                w.messageKey = uint16_t(1 + g() % 3);
            out.push_back(w);
        }
        if (g() % 2)
            std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
                return a.startTimestamp < b.startTimestamp;
            });
        return out;
    }

    enum class Outcome { Exact, Refused, Wrong };

    Outcome extract(const Card& c, const std::vector<BRXMessageReadFilter>& ws, std::string& why) {
        engine.set(6, (Start + c.area) / 512 - 1);
        device->disk(1).write(Start, c.image);
        model->forget();
        {
            std::lock_guard lk(lock);
            seen.clear();
        }
        BRXExtractionSettings settings;
        settings.filters = ws;
        auto& events = EventManager::GetInstance();
        events.cancelErrorDowngradingOnCurrentThread();
        events.getLastError();
        const bool ok = model->readBRX(settings);
        const auto error = events.getLastError();
        events.downgradeErrorsOnCurrentThread();
        events.discard();
        std::vector<Got> got;
        {
            std::lock_guard lk(lock);
            got = std::exchange(seen, {});
        }
        // The surviving messages in the order a reader completes them.
        std::vector<const Card::Message*> kept;
        for (const auto& m : c.messages)
            if (!m.at.empty() && c.whole(m))
                kept.push_back(&m);
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto* a, const auto* b) { return a->at.back() < b->at.back(); });
        std::vector<Got> want;
        for (const auto& w : ws.empty() ? std::vector{BRXMessageReadFilter{}} : ws)
            for (const auto* m : kept)
                if ((w.messageKey == 0xFFFF || w.messageKey == m->key) &&
                    w.startTimestamp <= m->time && m->time <= w.endTimestamp)
                    want.push_back(decoded(*m));
        if (!ok) {
            auto left = want;
            for (const auto& s : got) {
                const auto found = std::find(left.begin(), left.end(), s);
                if (found == left.end()) {
                    why = "refused after a message not logged";
                    return Outcome::Wrong;
                }
                left.erase(found);
            }
            if (error.getType() == APIEvent::Type::NoErrorFound) {
                why = "false without an error";
                return Outcome::Wrong;
            }
            char text[32];
            std::snprintf(text, sizeof text, "0x%04x", unsigned(error.getType()));
            why = text;
            return Outcome::Refused;
        }
        if (got == want)
            return Outcome::Exact;
        if (std::getenv("PD_BRX_RING_DEBUG")) {
            for (const auto& w : ws)
                std::printf("  window %llu..%llu key %u\n", (unsigned long long)w.startTimestamp,
                            (unsigned long long)w.endTimestamp, w.messageKey);
            for (size_t k = 0; k < std::max(got.size(), want.size()); ++k)
                std::printf("  %3zu seen %12llu  logged %12llu\n", k,
                            k < got.size() ? (unsigned long long)got[k].time : 0ull,
                            k < want.size() ? (unsigned long long)want[k].time : 0ull);
        }
        size_t i = 0;
        while (i < got.size() && i < want.size() && got[i] == want[i])
            ++i;
        const bool missing =
            i < want.size() && std::find(got.begin(), got.end(), want[i]) == got.end();
        why = "true, " + std::to_string(got.size()) + " seen of " + std::to_string(want.size()) +
              ", differ at " + std::to_string(i) + (missing ? " [missing]" : " [made up/order]");
        return Outcome::Wrong;
    }

    // Logs from `base`: never true and wrong; a log whose clock was never
    // set, whose times fall by less than the bound and whose windows start
    // no later than its newest time extracts exactly.
    // PD_BRX_RING_SEED and PD_BRX_RING_LOGS: other seeds, for a run by hand.
    // `hidden`: also where the times do not show the write point.
    void run(std::vector<uint64_t> seeds, const Knobs& knobs, bool strict, bool hidden = false) {
        if (const char* first = std::getenv("PD_BRX_RING_SEED")) {
            const char* n = std::getenv("PD_BRX_RING_LOGS");
            seeds.assign(n ? size_t(std::atoi(n)) : 1, 0);
            for (size_t i = 0; i < seeds.size(); ++i)
                seeds[i] = std::strtoull(first, nullptr, 10) + i;
        }
        std::map<std::string, int> counts;
        for (const uint64_t seed : seeds) {
            const Card c = DeviceRun(seed, knobs);
            std::mt19937_64 g(seed ^ 0x5bd1e995);
            const auto ws = windows(g, c);
            std::string why;
            const Outcome o = extract(c, ws, why);
            const bool pastEnd = std::any_of(
                ws.begin(), ws.end(), [&](const auto& w) { return w.startTimestamp > c.newest; });
            const bool legal = !c.clockSet && c.fall < BRXTimeFallBound && !pastEnd;
            const char* name = o == Outcome::Exact     ? "exact"
                               : o == Outcome::Refused ? "refused"
                                                       : "WRONG";
            ++counts[std::string(name) + (legal && o == Outcome::Refused ? "(legal) " : " ") +
                     c.shape];
            if (o == Outcome::Wrong ||
                (legal && o == Outcome::Refused && std::getenv("PD_BRX_RING_VERBOSE"))) {
                std::printf("seed %llu %s %s area %llu fall %llu windows %zu: %s\n",
                            (unsigned long long)seed, name, c.shape.c_str(),
                            (unsigned long long)c.area, (unsigned long long)c.fall, ws.size(),
                            why.c_str());
            }
            EXPECT_NE(o, Outcome::Wrong) << "seed " << seed << ": " << why;
            const bool shown = !c.wrapped() || c.drop > BRXTimeFallBound;
            if (strict && legal && (shown || hidden)) {
                EXPECT_EQ(o, Outcome::Exact) << "seed " << seed << " " << c.shape << ": " << why;
            }
        }
        for (const auto& [name, n] : counts)
            std::printf("%5d %s\n", n, name.c_str());
    }

    // The device answers every read: on a loaded machine a chunk's reads
    // take longer than the shipped wait.
    qorzen::sim::ReplyWaitFloor answeredReads{qorzen::sim::AnsweredReply};
    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
    SimulatedScriptEngine engine{*device};
    std::shared_ptr<Fresh<ZentraONYX2>> model;
    std::shared_ptr<Communication> com;
    int callback = 0;
    std::mutex lock;
    std::vector<Got> seen;
    Decoder decoder{nullptr};
};

std::vector<uint64_t> Seeds(uint64_t first, uint64_t count) {
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < count; ++i)
        out.push_back(first + i);
    return out;
}

TEST_F(BRXDeviceRing, NeverTrueWithAMessageMissingMadeUpOrOutOfOrder) {
    run(Seeds(1, 8), Knobs{}, false);
}

// Where the log shows its write point: unwrapped, or a drop there larger than
// times fall. Besides six logs, four that searches got wrong: the halves
// of a wrapped log's wrap search (70, 139), windows that start after the
// newest-written record's time but not after the log's newest (105, 116).
TEST_F(BRXDeviceRing, SmallFallsWithTheClockNeverSetExtractExactly) {
    auto seeds = Seeds(1, 6);
    seeds.insert(seeds.end(), {70, 105, 116, 139});
    run(seeds, Knobs{false, false, true}, true);
}

// Wrapped logs whose times drop at the write point by less than they fall
// inside a lap, whose ring read from any other start breaks a slot's order,
// falls further than a frame lasts, or reads the same messages.
TEST_F(BRXDeviceRing, SmallFallsWhereOnlyTheRingShowsTheWritePointExtractExactly) {
    run({7, 11, 15, 18, 24, 34, 52, 62}, Knobs{false, false, true}, true, true);
}

} // namespace
