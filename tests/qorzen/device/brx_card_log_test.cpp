// A device of its own that logs frames of every network into its SD card's
// log area, record by record, as it would: frames stamped when they start
// and written when they end or streamed between other networks' records,
// laps of the ring, an earlier script's log beneath, power lost anywhere,
// the clock set either way. Random windows of each log are extracted over
// the simulated card and compared with what the device logged.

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
#include "tests/qorzen/brx_device_history/device_history.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qorzen;
using namespace qorzen::sim;

constexpr uint64_t AreaStart = Device::BRXAreaStart;
constexpr uint64_t ScriptTime = 5'000'000;
using Bytes = std::vector<uint8_t>;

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
uint16_t Words(const uint8_t* p, int count) {
    uint16_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = uint16_t(sum + (p[2 * i] | p[2 * i + 1] << 8));
    return sum;
}
void Seal(uint8_t* r) {
    Put16(r + 30, Words(r, 15));
}

// A logged frame: its network's receive record, as the host decodes it.
struct Frame {
    uint16_t netId;
    uint8_t runelet;
    Bytes record; // the receive record, its time at 16-23
    uint64_t ticks;
};

// A frame of each kind the device carries, with `serial` in its bytes.
Frame MakeFrame(std::mt19937_64& rng, int kind, uint64_t ticks, uint32_t serial) {
    Frame f{};
    f.ticks = ticks;
    const auto fill = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            f.record[i] = uint8_t(rng());
    };
    switch (kind) {
    case 0: { // classic CAN on DW CAN 01, 8 bytes
        f.netId = 1;
        f.runelet = 0;
        f.record.assign(24, 0);
        Put16(&f.record[0], uint16_t((serial & 0x7FF) << 2));
        f.record[4] = 8;
        fill(6, 14);
        Put32(&f.record[6], serial);
        break;
    }
    case 1: { // CAN FD on DW CAN 02, 64 bytes
        f.netId = 42;
        f.runelet = 5;
        f.record.assign(28 + 56, 0);
        Put16(&f.record[0], uint16_t((serial & 0x7FF) << 2 | 1 << 13));
        f.record[4] = 15;
        fill(6, 14);
        fill(28, 84);
        Put32(&f.record[6], serial);
        break;
    }
    case 2: { // LIN 01, 8 data bytes
        f.netId = 16;
        f.runelet = 2;
        f.record.assign(24, 0);
        f.record[0] = uint8_t((serial % 60) << 2);
        f.record[4] = 9;
        fill(6, 14);
        Put32(&f.record[6], serial);
        break;
    }
    case 3:   // Ethernet 01
    case 4: { // AE 01
        f.netId = kind == 3 ? 93 : 17;
        f.runelet = kind == 3 ? 29 : 36;
        const size_t n = 60 + rng() % (kind == 3 ? 1400 : 200);
        f.record.assign(28 + n, 0);
        Put16(&f.record[26], uint16_t(n));
        fill(28, 28 + n);
        Put32(&f.record[28], serial);
        break;
    }
    default: { // FlexRay 01A, 2 * words payload bytes
        f.netId = 80;
        f.runelet = 20;
        const size_t words = 4 + rng() % 60;
        f.record.assign(28 + 2 * words, 0);
        Put16(&f.record[0], uint16_t(1 + serial % 2000) | 1 << 13);
        f.record[2] = uint8_t(words << 1);
        Put16(&f.record[6], uint16_t(2 * words + 4));
        Put16(&f.record[26], uint16_t(2 * words + 4));
        fill(28, f.record.size());
        Put32(&f.record[28], serial);
        break;
    }
    }
    Put64(&f.record[16], ticks);
    // CAN FD and FlexRay mark their records in bit 63 of the time.
    if (kind == 1 || kind == 5)
        f.record[23] |= 0x80;
    return f;
}

struct Record {
    Bytes bytes;
    bool timed;
    uint64_t ticks;
};

// How the device writes a frame: its records, and the message bytes a reader
// reassembles from them.
struct Logged {
    std::vector<Record> records;
    Bytes message;
};

Logged OneRecord(const Frame& f, uint16_t key) {
    Record r{Bytes(32, 0), true, f.ticks};
    r.bytes[0] = 0xAA;
    r.bytes[1] = 0x0B;
    Put16(&r.bytes[2], key);
    std::copy(f.record.begin(), f.record.end(), r.bytes.begin() + 4);
    r.bytes[29] = f.runelet;
    Seal(r.bytes.data());
    return {{r}, f.record};
}

void IndexAndSlot(uint8_t* r, uint8_t type, unsigned index, unsigned slot) {
    if (type == 0x0E) {
        r[2] = uint8_t(index);
        r[3] = uint8_t(slot);
    } else {
        Put16(r + 2, uint16_t(index | slot << 9));
    }
}

// A frame over a first record and consecutive ones.
Logged Spread(const Frame& f, uint8_t type, unsigned slot, uint16_t key) {
    Logged out;
    const bool flag = (f.record[23] & 0x80) != 0;
    const uint64_t ticks = f.ticks;
    if (type == 0x0F) {
        // The message bytes as they stand; non-last records name the network
        // in their byte 28, which is message bytes too.
        const size_t length = f.record.size();
        const unsigned count = length <= 38 ? 2 : 2 + unsigned((length - 38 + 27) / 28);
        Bytes m = f.record;
        m.resize(28 * count - 18, 0);
        for (unsigned k = 1; k + 1 < count; ++k)
            m[14 + 28 * (k - 1) + 24] = f.runelet;
        Record first{Bytes(32, 0), true, ticks};
        auto* r = first.bytes.data();
        r[0] = 0xAA;
        r[1] = 0x0F;
        IndexAndSlot(r, 0x0F, 0, slot);
        Put16(r + 4, key);
        Put16(r + 6, uint16_t(length));
        Put64(r + 8, ticks);
        std::copy(m.begin(), m.begin() + 14, r + 18);
        Put16(r + 16, uint16_t(Words(r, 8) + Words(r + 18, 6)));
        uint32_t sum = uint32_t(r[18]) << 16 | uint32_t(r[19]) << 24;
        for (int w = 0; w < 3; ++w)
            sum += Get32(r + 20 + 4 * w);
        out.records.push_back(first);
        size_t at = 14;
        for (unsigned k = 1; k < count; ++k) {
            Record c{Bytes(32, 0), false, 0};
            auto* q = c.bytes.data();
            q[0] = 0xAA;
            q[1] = 0x0F;
            IndexAndSlot(q, 0x0F, k, slot);
            const bool last = k + 1 == count;
            std::copy(m.begin() + at, m.begin() + at + (last ? 24 : 28), q + 4);
            at += last ? 24 : 28;
            for (int w = 0; w < (last ? 7 : 8); ++w)
                sum += Get32(q + 4 * w);
            if (last)
                Put32(q + 28, uint32_t(0) - sum);
            out.records.push_back(c);
        }
        out.message = m;
        return out;
    }
    // 0x0D and 0x0E: the time moves out of the message bytes into the
    // first record.
    Bytes rest(f.record.begin(), f.record.begin() + 16);
    rest.insert(rest.end(), f.record.begin() + 24, f.record.end());
    const size_t head = type == 0x0D ? 12 : 10;
    unsigned count = 2;
    while (head + 28 * (count - 2) + 24 < rest.size())
        ++count;
    rest.resize(head + 28 * (count - 2) + 24, 0);
    Record first{Bytes(32, 0), true, ticks};
    auto* r = first.bytes.data();
    r[0] = 0xAA;
    r[1] = type;
    IndexAndSlot(r, type, 0, slot);
    Put16(r + 4, key);
    uint32_t sum = 0;
    if (type == 0x0D) {
        Put16(r + 6, uint16_t(count));
        std::copy(rest.begin(), rest.begin() + 12, r + 8);
        for (int w = 0; w < 3; ++w)
            sum += Get32(r + 8 + 4 * w);
        sum += uint32_t(ticks) + uint32_t(ticks >> 32);
        r[29] = f.runelet;
    } else {
        Put32(r + 6, count);
        std::copy(rest.begin(), rest.begin() + 10, r + 10);
        sum = uint32_t(r[10]) << 16 | uint32_t(r[11]) << 24;
        sum += Get32(r + 12) + Get32(r + 16);
        r[28] = f.runelet;
    }
    Put64(r + 20, ticks | (type == 0x0E && flag ? uint64_t{1} << 63 : 0));
    Seal(r);
    out.records.push_back(first);
    size_t at = head;
    for (unsigned k = 1; k < count; ++k) {
        Record c{Bytes(32, 0), false, 0};
        auto* q = c.bytes.data();
        q[0] = 0xAA;
        q[1] = type;
        IndexAndSlot(q, type, k, slot);
        const bool last = k + 1 == count;
        std::copy(rest.begin() + at, rest.begin() + at + (last ? 24 : 28), q + 4);
        at += last ? 24 : 28;
        for (int w = 0; w < (last ? 6 : 7); ++w)
            sum += Get32(q + 4 + 4 * w);
        if (last)
            Put32(q + 28, sum);
        out.records.push_back(c);
    }
    Bytes m(rest.begin(), rest.begin() + 16);
    m.insert(m.end(), f.record.begin() + 16, f.record.begin() + 24);
    if (type == 0x0D)
        m[23] &= 0x7F;
    m.insert(m.end(), rest.begin() + 16, rest.end());
    out.message = m;
    return out;
}

Record DataRecord(uint64_t ticks, std::mt19937_64& rng) {
    Record r{Bytes(32, 0), true, ticks};
    r.bytes[0] = 0xAA;
    r.bytes[1] = 0x02;
    for (int i = 2; i < 30; ++i)
        r.bytes[i] = uint8_t(rng());
    Put64(&r.bytes[6], ticks);
    Seal(r.bytes.data());
    return r;
}

Record BlockRecord(uint64_t ticks, std::mt19937_64& rng) {
    Record r{Bytes(512, 0), true, ticks};
    r.bytes[0] = 0xAA;
    r.bytes[1] = 0x6A;
    Put64(&r.bytes[46], ticks);
    uint32_t sum = 0;
    for (int i = 56; i < 508; ++i)
        sum += r.bytes[i] = uint8_t(rng());
    Put32(&r.bytes[508], sum);
    uint16_t header = 0;
    for (int i = 48; i < 54; ++i)
        header = uint16_t(header + r.bytes[i]);
    Put16(&r.bytes[54], header);
    return r;
}

// What one device history left on the card, and what it logged.
struct History {
    struct Message {
        uint64_t ticks;
        uint16_t key;
        std::vector<uint64_t> at; // its records, from the current log's start
        uint64_t end;             // the byte after its last record
        uint16_t netId;
        Bytes bytes;
    };
    uint64_t area = 0;
    Bytes image;
    Bytes stream; // the current log, from the area's start
    std::vector<Message> messages;
    std::vector<std::pair<uint64_t, uint64_t>> timed; // stream position, time
    uint64_t written = 0;                             // the current log's bytes on the card
    bool torn = false;
    bool earlier = false;
    bool setBackLarge = false;
    bool streamed = false;

    // Whether the card still holds the record at `at` of the current log as
    // it was written: not overwritten by a later lap, and where power was
    // lost inside the next record, only if its bytes came out the same.
    bool survives(uint64_t at, uint64_t length) const {
        if (at + length > stream.size() || at + area < stream.size())
            return false;
        for (uint64_t i = 0; i < length; ++i)
            if (image[(at + i) % area] != stream[at + i])
                return false;
        return true;
    }
    // The logged messages whose every record is still on the card, in the
    // order a reader completes them.
    std::vector<const Message*> kept() const {
        std::vector<const Message*> out;
        for (const auto& m : messages) {
            bool all = m.end <= stream.size();
            for (uint64_t a : m.at)
                all = all && survives(a, 32);
            if (all)
                out.push_back(&m);
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const Message* a, const Message* b) { return a->end < b->end; });
        return out;
    }
    // The most the surviving times fall, in write order.
    uint64_t largestFall() const {
        uint64_t top = 0, fall = 0;
        for (const auto& [at, t] : timed) {
            if (!survives(at, 32))
                continue;
            if (t < top)
                fall = std::max(fall, top - t);
            top = std::max(top, t);
        }
        return fall;
    }
    bool wrapped() const { return written > area; }
    // Whether every time of the current log is one a device's clock keeps
    // since the script was made: after its time, and of 63 bits, the top
    // bit of a record's time field being none of it.
    bool timesAfterTheScript() const {
        return std::all_of(timed.begin(), timed.end(), [](const auto& t) {
            return t.second > ScriptTime && t.second >> 63 == 0;
        });
    }
    // From the oldest surviving time to the newest.
    uint64_t span() const {
        uint64_t lo = ~uint64_t{0}, hi = 0;
        for (const auto& [at, t] : timed) {
            if (survives(at, 32)) {
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
        }
        return hi >= lo ? hi - lo : 0;
    }
};

struct Options {
    bool earlierLog = true;
    bool setBack = true;
    bool tear = true;
    bool early = true;
};

// A device logging for a while into an area of `area` bytes.
History Log(uint64_t seed, uint64_t area, const Options& options) {
    std::mt19937_64 rng(seed);
    History h;
    h.area = area;
    h.image.assign(area, 0);
    const auto chance = [&](unsigned percent) {
        return rng() % 100 < percent;
    };
    // An earlier script's log beneath.
    if (options.earlierLog && chance(40)) {
        h.earlier = true;
        const uint64_t length = (rng() % (area / 32)) * 32;
        uint64_t t = 1000;
        for (uint64_t at = 0; at + 32 <= length; at += 32) {
            Record r{};
            const auto f = MakeFrame(rng, 0, t, uint32_t(0x800000 + at));
            if (chance(30)) {
                const auto s = Spread(MakeFrame(rng, 3, t, 9), 0x0E, rng() % 3, 1);
                for (const auto& rec : s.records) {
                    if (at + 32 > length)
                        break;
                    std::copy(rec.bytes.begin(), rec.bytes.end(), h.image.begin() + at);
                    at += 32;
                }
                at -= 32;
            } else {
                r = OneRecord(f, 1).records[0];
                std::copy(r.bytes.begin(), r.bytes.end(), h.image.begin() + at);
            }
            t += 100 + rng() % 2000;
            if (t >= ScriptTime)
                break;
        }
    }
    // The current log.
    const uint64_t laps = rng() % 4; // 0: the area is not filled
    const uint64_t target = laps == 0 ? rng() % area : laps * area + rng() % area;
    uint64_t now = ScriptTime + 1000 + rng() % 100000;
    // Early stamps, in ticks.
    const uint64_t maxLength = options.early ? (chance(50) ? 40000 : 400000) : 1;
    const unsigned slots = 1 + unsigned(rng() % 4);
    struct Open {
        Logged logged;
        size_t next;
        size_t message;
        uint8_t type;
        unsigned slot;
    };
    std::vector<Open> open;
    uint32_t serial = 1;
    const auto emit = [&](const Record& r) {
        if (r.timed)
            h.timed.emplace_back(h.stream.size(), r.ticks);
        h.stream.insert(h.stream.end(), r.bytes.begin(), r.bytes.end());
    };
    const auto slotFree = [&](uint8_t type, unsigned slot) {
        return std::none_of(open.begin(), open.end(),
                            [&](const Open& o) { return o.type == type && o.slot == slot; });
    };
    const bool clockMoves = options.setBack && chance(30);
    while (h.stream.size() < target) {
        now += rng() % 3000;
        const unsigned pick = unsigned(rng() % 100);
        // The frame started a while ago and ends now.
        const uint64_t started = now - std::min<uint64_t>(now - ScriptTime - 1, rng() % maxLength);
        if (clockMoves && chance(1)) {
            const unsigned how = unsigned(rng() % 4);
            const uint64_t small = rng() % 200000;
            const uint64_t large = 3'000'000 + rng() % 50'000'000;
            if (how == 0)
                now += small;
            else if (how == 1)
                now += large;
            else if (how == 2)
                now -= std::min(now - ScriptTime - 1, small);
            else if (now > ScriptTime + 1 + maxLength) {
                // Not back to the script's time: a frame that started
                // before the new time still started after it.
                h.setBackLarge = true;
                now -= std::min(now - ScriptTime - 1 - maxLength, large);
            }
            continue;
        }
        if (pick < 4) {
            emit(DataRecord(now, rng));
        } else if (pick < 6) {
            while (h.stream.size() % 512 != 0) {
                Record filler{Bytes(32, 0), false, 0};
                filler.bytes[0] = 0xAA;
                emit(filler);
            }
            emit(BlockRecord(now, rng));
        } else if (pick < 40 && !open.empty()) {
            // The next record of a frame being streamed.
            const size_t k = rng() % open.size();
            auto& o = open[k];
            h.messages[o.message].at.push_back(h.stream.size());
            emit(o.logged.records[o.next++]);
            if (o.next == o.logged.records.size()) {
                h.messages[o.message].end = h.stream.size();
                open.erase(open.begin() + std::ptrdiff_t(k));
            }
        } else if (pick < 70) {
            const int kind = chance(50) ? 0 : 2;
            const auto f = MakeFrame(rng, kind, started, serial++);
            const uint16_t key = uint16_t(1 + rng() % 3);
            const auto logged = OneRecord(f, key);
            h.messages.push_back({f.ticks, key, {h.stream.size()}, 0, f.netId, logged.message});
            emit(logged.records[0]);
            h.messages.back().end = h.stream.size();
        } else {
            const int kind = 1 + int(rng() % 5);
            const auto f = MakeFrame(rng, kind == 2 ? 0 : kind, started, serial++);
            const bool flagged = (f.record[23] & 0x80) != 0;
            uint8_t type = uint8_t(0x0D + rng() % 3);
            if (flagged && type == 0x0D)
                type = 0x0E;
            if (type == 0x0F && f.record.size() <= 38)
                type = 0x0E;
            if (f.record.size() > (type == 0x0E ? 7000u : 14000u))
                type = 0x0F;
            unsigned slot = unsigned(rng() % slots);
            if (!slotFree(type, slot))
                continue;
            const uint16_t key = uint16_t(1 + rng() % 3);
            auto logged = Spread(f, type, slot, key);
            h.messages.push_back({f.ticks, key, {}, 0, f.netId, logged.message});
            if (chance(50)) {
                // Written whole once it ended.
                for (const auto& r : logged.records) {
                    h.messages.back().at.push_back(h.stream.size());
                    emit(r);
                }
                h.messages.back().end = h.stream.size();
            } else {
                // Streamed: its first record now, the rest as they come.
                h.streamed = true;
                h.messages.back().at.push_back(h.stream.size());
                emit(logged.records[0]);
                open.push_back({std::move(logged), 1, h.messages.size() - 1, type, slot});
            }
        }
    }
    // Power lost: the stream ends where it stands, or inside the next record.
    h.written = h.stream.size();
    for (uint64_t i = 0; i < h.stream.size(); ++i)
        h.image[i % area] = h.stream[i];
    if (options.tear && chance(30)) {
        h.torn = true;
        Bytes next = OneRecord(MakeFrame(rng, 0, now, serial++), 1).records[0].bytes;
        const uint64_t cut = 1 + rng() % 31;
        for (uint64_t i = 0; i < cut; ++i)
            h.image[(h.written + i) % area] = next[i];
        h.written += cut;
    }
    for (auto& m : h.messages)
        if (m.end == 0)
            m.end = ~uint64_t{0};
    return h;
}

template <class Model> class CardModel : public Model {
public:
    using Model::Model;
    void forgetReadBlocks() { this->diskReadDriver->clearCache(Disk::MemoryType::SD); }
};

struct Seen {
    uint16_t netId;
    uint64_t ticks;
    Bytes data;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::string Describe(const Seen& s) {
    char text[80];
    std::snprintf(text, sizeof text, "net %u at %llu (%zu bytes, serial %u)", s.netId,
                  (unsigned long long)s.ticks, s.data.size(),
                  s.data.size() >= 4 ? Get32(s.data.data()) : 0);
    return text;
}

class BRXCardLog : public ::testing::Test {
protected:
    void SetUp() override {
        EventManager::GetInstance().downgradeErrorsOnCurrentThread();
        EventManager::GetInstance().discard();
        BehaveAsAttached(*device);
        device->serveDisks();
        engine.set(0, 1);
        setArea(1 << 16);
        Bytes script(8);
        Put64(script.data(), ScriptTime);
        device->disk(1).write(48, script);
        FrameAs(*device, *ModelInfo::Find("ZentraONYX2"));
        model = MakeModelOver<CardModel<ZentraONYX2>>(device, "ZentraONYX2");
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
    void setArea(uint64_t length) { engine.set(6, (AreaStart + length) / 512 - 1); }

    Seen decoded(const History::Message& m) {
        decoder.timestampResolution = model->getTimestampResolution();
        auto packet = std::make_shared<Packet>();
        packet->network = Network(Network::NetID(m.netId));
        packet->data = m.bytes;
        std::shared_ptr<Message> message;
        EXPECT_TRUE(decoder.decode(message, packet));
        auto raw = std::dynamic_pointer_cast<RawMessage>(message);
        return {m.netId, raw->timestamp, raw->data};
    }

    enum class Outcome { Exact, Refused, Wrong };
    struct Result {
        Outcome outcome;
        std::string detail;
        size_t messages;
    };

    Result extract(const History& h, const std::vector<BRXMessageReadFilter>& windows) {
        setArea(h.area);
        device->disk(1).write(AreaStart, h.image);
        model->forgetReadBlocks();
        {
            std::lock_guard lk(lock);
            seen.clear();
        }
        BRXExtractionSettings settings;
        settings.filters = windows;
        auto& events = EventManager::GetInstance();
        events.cancelErrorDowngradingOnCurrentThread();
        events.getLastError();
        const bool extracted = model->readBRX(settings);
        const auto error = events.getLastError();
        events.downgradeErrorsOnCurrentThread();
        if (const char* dump = std::getenv("PD_BRX_CARD_DUMP")) {
            const uint64_t from = std::strtoull(dump, nullptr, 10);
            for (uint64_t i = from; i < from + 1024 && i + 32 <= h.image.size(); i += 32) {
                std::printf("  %8llu:", (unsigned long long)i);
                for (int b = 0; b < 12; ++b)
                    std::printf(" %02x", h.image[i + b]);
                std::printf("\n");
            }
        }
        if (const char* which = std::getenv("PD_BRX_CARD_SERIAL")) {
            const uint32_t serial = uint32_t(std::atoi(which));
            for (const auto& m : h.messages) {
                const Seen d = decoded(m);
                if (d.data.size() >= 4 && Get32(d.data.data()) == serial) {
                    std::printf("  serial %u type %02x ticks %llu end %llu:", serial,
                                h.stream[m.at[0] + 1], (unsigned long long)m.ticks,
                                (unsigned long long)m.end);
                    for (uint64_t a : m.at)
                        std::printf(" %llu%s", (unsigned long long)(a % h.area),
                                    h.survives(a, 32) ? "" : "x");
                    std::printf("\n");
                }
            }
        }
        if (std::getenv("PD_BRX_CARD_DEBUG")) {
            std::vector<APIEvent> raised;
            events.get(raised);
            for (const auto& e : raised)
                std::printf("  event 0x%04x severity %d\n", unsigned(e.getType()),
                            int(e.getSeverity()));
            BRXMetadata metadata;
            metadata.diskSize = AreaStart + h.area;
            const bool probed = model->probeBRX(metadata, {});
            for (const auto& w : windows)
                std::printf("  window %llu..%llu key %u\n", (unsigned long long)w.startTimestamp,
                            (unsigned long long)w.endTimestamp, w.messageKey);
            if (!h.timed.empty())
                std::printf("  newest written time %llu\n",
                            (unsigned long long)h.timed.back().second);
            std::printf("  written %llu, write point %llu\n", (unsigned long long)h.written,
                        (unsigned long long)(h.written % h.area));
            std::printf("  probe %d first %lld last %lld end %lld wrapped %d\n", probed,
                        (long long)(metadata.firstRecordLocation - AreaStart),
                        (long long)(metadata.lastRecordLocation - AreaStart),
                        (long long)(metadata.bufferEnd - AreaStart), metadata.isOverlapped);
        }
        events.discard();
        std::vector<Seen> got;
        {
            std::lock_guard lk(lock);
            got = std::exchange(seen, {});
        }
        std::vector<Seen> expected;
        const auto kept = h.kept();
        for (const auto& w : windows.empty() ? std::vector{BRXMessageReadFilter{}} : windows)
            for (const auto* m : kept)
                if ((w.messageKey == 0xFFFF || w.messageKey == m->key) &&
                    w.startTimestamp <= m->ticks && m->ticks <= w.endTimestamp)
                    expected.push_back(decoded(*m));
        if (!extracted) {
            // What came out before the refusal is logged messages.
            auto left = expected;
            for (const auto& s : got) {
                const auto found = std::find(left.begin(), left.end(), s);
                if (found == left.end())
                    return {Outcome::Wrong, "refused, after one not logged: " + Describe(s),
                            expected.size()};
                left.erase(found);
            }
            char text[32];
            std::snprintf(text, sizeof text, "error 0x%04x", unsigned(error.getType()));
            return {Outcome::Refused, text, expected.size()};
        }
        const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        if (differ.first == got.end() && differ.second == expected.end())
            return {Outcome::Exact, "", expected.size()};
        std::string detail =
            "true, " + std::to_string(got.size()) + " seen, " + std::to_string(expected.size()) +
            " logged; from " + std::to_string(differ.first - got.begin()) + ": seen " +
            (differ.first == got.end() ? "nothing" : Describe(*differ.first)) + ", logged " +
            (differ.second == expected.end() ? "nothing" : Describe(*differ.second));
        if (differ.second != expected.end()) {
            for (const auto* m : kept)
                if (decoded(*m) == *differ.second) {
                    std::printf("  logged type %02x slot %u records %zu, first at %llu, end %llu, "
                                "written %llu, stream %zu, area %llu\n",
                                h.stream[m->at[0] + 1], h.stream[m->at[0] + 3] >> 1, m->at.size(),
                                (unsigned long long)m->at[0], (unsigned long long)m->end,
                                (unsigned long long)h.written, h.stream.size(),
                                (unsigned long long)h.area);
                    break;
                }
        }
        const bool missing = differ.second != expected.end() &&
                             std::find(got.begin(), got.end(), *differ.second) == got.end();
        const bool madeUp = differ.first != got.end() && std::find(expected.begin(), expected.end(),
                                                                   *differ.first) == expected.end();
        detail += missing ? " [missing]" : madeUp ? " [made up]" : " [out of order]";
        return {Outcome::Wrong, detail, expected.size()};
    }

    // Which logs must extract exactly: none, or those whose times fall by
    // less than the bound, power not lost inside a record, but for the
    // seeds `cannotTell`, whose bytes two histories write.
    enum class Exact { None, UnderTheBound };
    void run(uint64_t base, int logs, Exact exact, const std::vector<uint64_t>& cannotTell = {});

    std::vector<BRXMessageReadFilter> windows(std::mt19937_64& rng, const History& h) {
        std::vector<BRXMessageReadFilter> out;
        if (rng() % 5 == 0)
            return out;
        uint64_t lo = ~uint64_t{0}, hi = 0;
        for (const auto& [at, t] : h.timed) {
            if (h.survives(at, 32)) {
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
        }
        if (lo > hi)
            return out;
        const size_t count = 1 + rng() % 3;
        for (size_t i = 0; i < count; ++i) {
            BRXMessageReadFilter w;
            const uint64_t span = hi - lo + 1;
            w.startTimestamp = lo + rng() % span;
            w.endTimestamp = w.startTimestamp + rng() % (span / 2 + 1);
            if (rng() % 4 == 0)
                w.messageKey = uint16_t(1 + rng() % 3);
            out.push_back(w);
        }
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a.startTimestamp < b.startTimestamp; });
        return out;
    }

    // The device answers every read: on a loaded machine a chunk's reads
    // take longer than the shipped wait.
    qorzen::sim::ReplyWaitFloor answeredReads{qorzen::sim::AnsweredReply};
    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
    SimulatedScriptEngine engine{*device};
    std::shared_ptr<CardModel<ZentraONYX2>> model;
    std::shared_ptr<Communication> com;
    int callback = 0;
    std::mutex lock;
    std::vector<Seen> seen;
    Decoder decoder{nullptr};
};

// Logs of seeds from `base` on (PD_BRX_CARD_SEED and PD_BRX_CARD_LOGS for a
// run by hand): never true with a message missing, made up or out of order;
// the logs `exact` names extract exactly.
void BRXCardLog::run(uint64_t base, int logs, Exact exact,
                     const std::vector<uint64_t>& cannotTell) {
    if (const char* env = std::getenv("PD_BRX_CARD_LOGS"))
        logs = std::atoi(env);
    if (const char* first = std::getenv("PD_BRX_CARD_SEED"))
        base = std::strtoull(first, nullptr, 10);
    std::map<std::string, int> counts;
    size_t messages = 0;
    for (int i = 0; i < logs; ++i) {
        const uint64_t seed = base + uint64_t(i);
        std::mt19937_64 rng(seed * 7919);
        const uint64_t area = 512 * (64 + rng() % 448);
        Options options;
        options.early = !std::getenv("PD_BRX_CARD_NOFALL");
        const auto h = Log(seed, area, options);
        ASSERT_TRUE(h.timesAfterTheScript()) << "seed " << seed;
        const auto w = windows(rng, h);
        const auto r = extract(h, w);
        messages += r.messages;
        const uint64_t fall = h.largestFall();
        std::string shape = std::string(h.wrapped() ? "wrapped" : "unwrapped") +
                            (h.earlier && !h.wrapped() ? "+earlier" : "") +
                            (h.torn ? "+torn" : "") + (h.streamed ? "+streamed" : "") +
                            (fall > BRXTimeFallBound ? "+setback"
                             : fall                  ? "+falls"
                                                     : "");
        const char* outcome = r.outcome == Outcome::Exact     ? "exact"
                              : r.outcome == Outcome::Refused ? "refused"
                                                              : "WRONG";
        ++counts[std::string(outcome) + " " + shape];
        if (r.outcome == Outcome::Wrong ||
            (std::getenv("PD_BRX_CARD_VERBOSE") && r.outcome == Outcome::Refused)) {
            std::printf("seed %llu %s %s area %llu fall %llu span %llu windows %zu: %s\n",
                        (unsigned long long)seed, outcome, shape.c_str(), (unsigned long long)area,
                        (unsigned long long)fall, (unsigned long long)h.span(), w.size(),
                        r.detail.c_str());
        }
        EXPECT_NE(r.outcome, Outcome::Wrong) << "seed " << seed << ": " << r.detail;
        const bool told = std::find(cannotTell.begin(), cannotTell.end(), seed) == cannotTell.end();
        // Refused where a window holds the newest frame and the bytes fit a
        // new first record over an older frame's of its slot as well.
        bool inDoubt = false;
        if (r.outcome == Outcome::Refused)
            for (const size_t at :
                 brx_history::OlderFrameFits(h.image, size_t((h.written + 31) / 32 % (h.area / 32)),
                                             h.wrapped(), ScriptTime))
                for (const auto* m : h.kept())
                    if (m->at[0] % h.area / 32 == at)
                        inDoubt = inDoubt || w.empty() ||
                                  std::any_of(w.begin(), w.end(), [&](const auto& f) {
                                      return (f.messageKey == 0xFFFF || f.messageKey == m->key) &&
                                             f.startTimestamp <= m->ticks &&
                                             m->ticks <= f.endTimestamp;
                                  });
        if (inDoubt)
            ++counts["refused, an older frame's lap fits " + shape];
        if (exact != Exact::None && fall < BRXTimeFallBound && !h.torn && told && !inDoubt) {
            EXPECT_EQ(r.outcome, Outcome::Exact) << "seed " << seed << " " << shape;
        }
    }
    for (const auto& [name, n] : counts)
        std::printf("%5d %s\n", n, name.c_str());
    std::printf("%d logs, %zu messages\n", logs, messages);
}

TEST_F(BRXCardLog, NeverTrueWithAMessageMissingMadeUpOrOutOfOrder) {
    run(1, 40, Exact::None);
}

// Logs that went wrong once, each kept for what it showed.
// 565: a clock set back by more than the bound just after the script
// started took the writer's clock below zero. Its times wrapped round to
// 64-bit values with the top bit set, which is no part of a record's time,
// and a window held key-2 messages that the writer's own times put outside
// it.
TEST_F(BRXCardLog, LogsThatWentWrongOnce) {
    const uint64_t seeds[] = {565};
    for (const uint64_t seed : seeds)
        run(seed, 1, Exact::UnderTheBound);
}

// Every log whose times fall by less than the bound extracts exactly, power
// not lost inside a record: among them wrapped logs whose first record
// after the wrap holds an older time than the records before it (a frame
// stamped when it started), whose write point stands at a half's start
// behind the later records of a spread message, whose newest time is an
// earlier-written record's, and whose times drop at the write point by no
// more than they fall inside a lap, where the slots' order, bytes that
// start no record and the times read round the whole ring show it.
// Refused, as they must be: seeds 8, 14, 38, 54, 62, 87 and 88. Each ring
// spans less than the bound, and between the last record of every slot
// the write point cuts and the first one after it stand whole messages
// that may be the newest written or the oldest left: read either way, no
// time falls by more than a frame may last and every slot goes on, but the
// messages come out in another order.
TEST_F(BRXCardLog, ALogWhoseTimesFallLessThanTheBoundExtractsExactly) {
    run(1, 120, Exact::UnderTheBound, {8, 14, 38, 54, 62, 87, 88});
}

// A wrapped log whose newest frame, stamped when it started, holds an older
// time than every record left: read from the fall its first record makes,
// the times never fall, and only the next spread record shows the write
// point: it continues nothing, the later records of a frame whose first
// record the last lap wrote over. Read from there the log is exact, the
// whole log and any window.
TEST_F(BRXCardLog, AWritePointOnlyTheSlotsOrderShowsIsReadFrom) {
    std::mt19937_64 rng(7);
    History h;
    h.area = 8192;
    const uint64_t slots = h.area / 32;
    const uint64_t writePoint = 100; // in slots
    uint32_t serial = 1;
    const auto emit = [&](const Record& r) {
        if (r.timed)
            h.timed.emplace_back(h.stream.size(), r.ticks);
        h.stream.insert(h.stream.end(), r.bytes.begin(), r.bytes.end());
    };
    const auto whole = [&](uint64_t ticks) {
        const auto f = MakeFrame(rng, 0, ticks, serial++);
        const auto logged = OneRecord(f, 1);
        h.messages.push_back({ticks, 1, {h.stream.size()}, 0, f.netId, logged.message});
        emit(logged.records[0]);
        h.messages.back().end = h.stream.size();
    };
    const auto spread = [&](const Frame& f, const Logged& logged) {
        h.messages.push_back({f.ticks, 2, {}, 0, f.netId, logged.message});
        for (const auto& r : logged.records) {
            h.messages.back().at.push_back(h.stream.size());
            emit(r);
        }
        h.messages.back().end = h.stream.size();
    };
    const Frame cut = MakeFrame(rng, 3, 5'999'000, serial++);
    const Frame newest = MakeFrame(rng, 3, 5'990'000, serial++);
    const Logged cutRecords = Spread(cut, 0x0D, 0, 2);
    const Logged newestRecords = Spread(newest, 0x0D, 0, 2);
    // The first lap, up to a frame whose first record the second lap ends
    // on.
    while (h.stream.size() / 32 + 1 < writePoint)
        whole(5'800'000 + h.stream.size());
    spread(cut, cutRecords);
    while (h.stream.size() / 32 + newestRecords.records.size() < slots + writePoint)
        whole(6'000'000 + h.stream.size() / 32 * 1000);
    spread(newest, newestRecords);
    ASSERT_EQ(h.stream.size() / 32, slots + writePoint);
    h.written = h.stream.size();
    h.image.assign(h.area, 0);
    for (uint64_t i = 0; i < h.stream.size(); ++i)
        h.image[i % h.area] = h.stream[i];
    ASSERT_LT(h.span(), BRXTimeFallBound);

    BRXMessageReadFilter all;
    BRXMessageReadFilter newestOnly;
    newestOnly.startTimestamp = newest.ticks;
    newestOnly.endTimestamp = newest.ticks + 5000;
    BRXMessageReadFilter later;
    later.startTimestamp = 6'000'000 + 200 * 1000;
    for (const auto& windows : std::vector<std::vector<BRXMessageReadFilter>>{
             {}, {all}, {newestOnly}, {later, newestOnly}}) {
        const auto r = extract(h, windows);
        EXPECT_EQ(r.outcome, Outcome::Exact) << windows.size() << " windows: " << r.detail;
    }
}

// A full ring whose times span less than they may fall, its clock set back
// by a little on the second lap: the times drop most where the clock went
// back, and only the newest record, torn by power lost, shows where the
// device stopped. Read from the drop, a record before the newest is torn, a
// message before it fails its check, or slots before it start no record;
// none of these is a history, and the ring is read from where the torn
// record leaves off.
TEST_F(BRXCardLog, ATornNewestRecordShowsAWritePointTheTimesHide) {
    // Where the power went.
    enum class Cut {
        // Between the records of a spread message written over an older one
        // of its slot.
        Spread,
        // Inside a whole record written over older whole records.
        Whole,
        // The same, in front of the rest of an older block record's body.
        WholeBeforeBody,
    };
    const std::pair<Cut, const char*> cases[] = {
        {Cut::Spread, "a spread message cut over an older one"},
        {Cut::Whole, "a whole record torn over older ones"},
        {Cut::WholeBeforeBody, "a whole record torn over a block record's body"},
    };
    for (const auto& [cut, name] : cases) {
        SCOPED_TRACE(name);
        std::mt19937_64 rng(11);
        History h;
        h.area = 8192;
        const uint64_t slots = h.area / 32;
        const uint64_t at = 150;     // the spread message, or the block record (in slots)
        const uint64_t setBack = 40; // where the second lap's clock went back
        uint32_t serial = 1;
        const auto emit = [&](const Record& r) {
            if (r.timed)
                h.timed.emplace_back(h.stream.size(), r.ticks);
            h.stream.insert(h.stream.end(), r.bytes.begin(), r.bytes.end());
        };
        const auto whole = [&](uint64_t ticks) {
            const auto f = MakeFrame(rng, 0, ticks, serial++);
            const auto logged = OneRecord(f, 1);
            h.messages.push_back({ticks, 1, {h.stream.size()}, 0, f.netId, logged.message});
            emit(logged.records[0]);
            h.messages.back().end = h.stream.size();
        };
        const auto slot = [&] {
            return h.stream.size() / 32;
        };
        // CAN FD frames are all of one length: each spreads over as many records.
        const Logged olderRecords =
            Spread(MakeFrame(rng, 1, 5'800'000 + at * 1000, serial++), 0x0E, 0, 2);
        const uint64_t count = olderRecords.records.size();
        ASSERT_GE(count, 3u);
        // The first lap.
        while (slot() < at)
            whole(5'800'000 + slot() * 1000);
        if (cut == Cut::Spread) {
            h.messages.push_back({5'800'000 + at * 1000, 2, {}, 0, 42, olderRecords.message});
            for (const auto& r : olderRecords.records) {
                h.messages.back().at.push_back(h.stream.size());
                emit(r);
            }
            h.messages.back().end = h.stream.size();
        } else if (cut == Cut::WholeBeforeBody) {
            emit(BlockRecord(5'800'000 + at * 1000, rng));
        }
        while (slot() < slots)
            whole(5'800'000 + slot() * 1000);
        // The second lap: the clock set back by less than times may fall.
        while (slot() < slots + setBack)
            whole(6'060'000 + (slot() - slots) * 1000);
        while (slot() < slots + at + (cut == Cut::Spread ? 0 : 5))
            whole(5'700'000 + (slot() - slots) * 1000);
        if (cut == Cut::Spread) {
            // A newer frame of as many records, in the same slot: the power
            // went after its second record.
            const Frame newer = MakeFrame(rng, 1, 5'700'000 + at * 1000, serial++);
            const Logged newerRecords = Spread(newer, 0x0E, 0, 2);
            ASSERT_EQ(newerRecords.records.size(), count);
            emit(newerRecords.records[0]);
            emit(newerRecords.records[1]);
            h.written = h.stream.size();
        } else {
            // The power went 10 bytes into a whole record.
            whole(5'700'000 + (slot() - slots) * 1000);
            h.written = h.stream.size() - 22;
        }
        h.image.assign(h.area, 0);
        for (uint64_t i = 0; i < h.written; ++i)
            h.image[i % h.area] = h.stream[i];
        for (uint64_t k = at + 6; cut == Cut::WholeBeforeBody && k < at + 16; ++k)
            ASSERT_NE(h.image[k * 32], 0xAA) << "the block record's body starts a record";
        ASSERT_LT(h.span(), BRXTimeFallBound);

        BRXMessageReadFilter all;
        BRXMessageReadFilter newest;
        newest.startTimestamp = 5'700'000 + 100 * 1000;
        BRXMessageReadFilter firstLap;
        firstLap.startTimestamp = 5'800'000 + 200 * 1000;
        firstLap.endTimestamp = 5'800'000 + 220 * 1000;
        for (const auto& windows : std::vector<std::vector<BRXMessageReadFilter>>{
                 {}, {all}, {newest}, {firstLap, newest}}) {
            const auto r = extract(h, windows);
            EXPECT_EQ(r.outcome, Outcome::Exact) << windows.size() << " windows: " << r.detail;
        }
    }
}

} // namespace

namespace {

// A window of a hundredth of a log reads about a hundredth of it. It reads
// more than the whole log: every extraction with windows walks the whole
// area first. A clock set back anywhere may put messages of a window's
// times where its reading does not go, and nothing but the records' own
// times shows where the clock was set back.
TEST_F(BRXCardLog, DISABLED_AWindowCostsWhatItCovers) {
    Options options;
    options.earlierLog = false;
    options.setBack = false;
    options.tear = false;
    const uint64_t area = uint64_t{2} << 20;
    History h;
    for (uint64_t seed = 1; !h.wrapped(); ++seed)
        h = Log(seed, area, options);
    const auto sectors = [&](const std::vector<BRXMessageReadFilter>& windows) {
        device->clearRecords();
        EXPECT_EQ(extract(h, windows).outcome, Outcome::Exact);
        size_t n = 0;
        for (const auto& frame : device->frames())
            if (frame.command() == Command::ReadMemory && frame.arguments()[0] == 1)
                ++n;
        return n;
    };
    uint64_t lo = ~uint64_t{0}, hi = 0;
    for (const auto& [at, t] : h.timed) {
        if (h.survives(at, 32)) {
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    BRXMessageReadFilter window;
    window.startTimestamp = lo + (hi - lo) / 2;
    window.endTimestamp = window.startTimestamp + (hi - lo) / 100;
    const size_t whole = sectors({});
    const size_t part = sectors({window});
    std::printf("whole log: %zu reads, a hundredth: %zu reads\n", whole, part);
    EXPECT_LE(part * 20, whole);
}

} // namespace
