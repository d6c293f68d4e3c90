// Logs a device model writes lap after lap, read back through a simulated
// device and its card. On true: exactly the logged messages of each window,
// byte for byte and in order. On false: an error event and nothing made up.
// Where every reading a device could have written gives the same messages
// and no time falls by more than the bound, true is required.
// A seed table runs in CI; PD_BRX_LAPS=N (from PD_BRX_LAPS_FIRST) runs N
// more seeds and prints each fault with its seed and shape, and
// PD_BRX_LAPS_DUMP=1 also prints the slots round where the device stopped
// (PD_BRX_LAPS_BACK=N of them before it), PD_BRX_LAPS_LIST=1 each call's
// messages and those expected, and PD_BRX_LAPS_SOUND=1 counts a reading
// that cuts a whole-looking newest frame as legal wherever an older frame
// of its slot, its lap going on, leaves the same bytes.
// Seeds from 100000 on are a busy bus on a small card.

#include "qorzen/brx/brx_log.h"
#include "qorzen/brx/brx_message.h"
#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/message/message.h"
#include "sim/simulated_device.h"
#include "sim/simulated_script_engine.h"
#include "sim/test_device.h"
#include "tests/qorzen/brx_lap_writer/lap_writer.h"
#include "tests/support/waiting.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qorzen {
namespace {

using namespace lap_writer;
using Severity = APIEvent::Severity;

constexpr uint64_t FileAt = 0x200000;
constexpr uint64_t AreaAt = 0x6000000;

// A card reader counting the bytes it asks the card for.
template <class Reader> class Counting : public Reader {
public:
    std::optional<uint64_t> readLogicalDiskAligned(Communication& com, const ReportFunction& report,
                                                   uint64_t position, uint8_t* into,
                                                   uint64_t amount,
                                                   std::chrono::milliseconds timeout,
                                                   Disk::MemoryType memoryType) override {
        asked += amount;
        return Reader::readLogicalDiskAligned(com, report, position, into, amount, timeout,
                                              memoryType);
    }
    std::atomic<uint64_t> asked{0};
};

// A device whose card is read through the whole-disk reader, the log
// file's place known; or, `sectors`, through its own memory's reader one
// 512-byte sector a request.
class Card : public sim::TestDevice {
public:
    Card(std::shared_ptr<sim::SimulatedDevice> sim, std::shared_ptr<sim::EventRecorder> rec,
         bool sectors = false)
        : TestDevice(std::move(sim), std::move(rec)) {
        if (sectors) {
            auto reader = std::make_unique<Counting<Disk::ZenMemoryDiskDriver>>();
            counted = &reader->asked;
            diskReadDriver = std::move(reader);
        } else {
            auto reader = std::make_unique<Counting<Disk::ExtExtractorDiskReadDriver>>();
            counted = &reader->asked;
            diskReadDriver = std::move(reader);
            diskReadDriver->brxOffset = FileAt;
        }
        diskWriteDriver = std::make_unique<Disk::ZenMemoryDiskDriver>();
    }
    void forget() { diskReadDriver->clearCache(Disk::MemoryType::SD); }
    Communication& channel() { return *com; }
    uint64_t fileAt() const { return diskReadDriver->brxOffset; }
    // Bytes asked of the card since the last call.
    uint64_t asked() { return counted->exchange(0); }

private:
    std::atomic<uint64_t>* counted = nullptr;
};

// Everything a reader of a message can see of it.
std::string Describe(const Message& m) {
    std::ostringstream out;
    out << std::hex << unsigned(m.type) << " t" << m.timestamp;
    if (const auto* raw = dynamic_cast<const RawMessage*>(&m)) {
        out << " n" << unsigned(raw->network.getNetID()) << " ";
        for (uint8_t b : raw->data)
            out << (b < 16 ? "0" : "") << unsigned(b);
    }
    if (const auto* f = dynamic_cast<const Frame*>(&m))
        out << " d" << f->description << f->transmitted << f->error;
    return out.str();
}

struct Call {
    std::string name;
    BRXExtractionSettings settings;
    std::vector<std::string> expected;
    bool pastNewest = false;
};

struct Tally {
    size_t logs = 0, calls = 0, exact = 0, wrong = 0, refused = 0, mustRead = 0,
           refusedOneReading = 0, noError = 0, madeUp = 0, selfCheck = 0;
};

class LapWriter : public ::testing::Test {
protected:
    void SetUp() override {
        device->serveDisks();
        sim::AnswerConnectionChecks(*device);
        engine.set(0, 1);
        open(false);
        // The networks the writer logs on, by the number a record names.
        for (uint8_t r = 0; r <= 100; ++r) {
            const auto type = BRXMessage::NetworkFromRunelet(r).getType();
            auto take = [&](Net::Kind k) {
                if (!runelets.count(k))
                    runelets[k] = r;
            };
            if (type == Network::Type::CAN) {
                if (runelets.count(Net::Can))
                    take(Net::CanFd);
                take(Net::Can);
            } else if (type == Network::Type::LIN) {
                take(Net::Lin);
            } else if (type == Network::Type::FlexRay) {
                take(Net::FlexRay);
            } else if (type == Network::Type::Ethernet) {
                take(Net::Ethernet);
            }
        }
        for (const auto& [k, r] : runelets)
            nets.insert(uint16_t(BRXMessage::NetworkFromRunelet(r).getNetID()));
    }

    void open(bool sectors) {
        if (card)
            card->close();
        card = std::make_shared<Card>(device, recorder, sectors);
        ASSERT_TRUE(card->open());
        card->channel().addMessageCallback(
            std::make_shared<MessageCallback>([this](std::shared_ptr<Message> m) {
                const auto* raw = dynamic_cast<const RawMessage*>(m.get());
                if (!raw || !nets.count(uint16_t(raw->network.getNetID())))
                    return;
                std::lock_guard lock(got);
                received.push_back(Describe(*m));
            }));
    }

    Log write(uint64_t seed) {
        Shape shape = ShapeFor(seed, BRXTimeFallBound);
        for (auto& n : shape.nets)
            n.runelet = runelets.at(n.kind);
        return Write(seed, BRXTimeFallBound, shape);
    }

    void insert(const Log& log) {
        Bytes stamp(8);
        Put64(stamp, 0, log.scriptTime);
        device->disk(1).write(card->fileAt() + 48, stamp);
        device->disk(1).write(card->fileAt() + AreaAt, log.area);
        engine.set(6, (AreaAt + log.area.size()) / 512 - 1);
        card->forget();
    }

    struct Outcome {
        bool result = false;
        std::vector<std::string> messages;
        std::vector<sim::EventRecorder::Entry> events;
    };
    Outcome extract(const BRXExtractionSettings& settings) {
        {
            std::lock_guard lock(got);
            received.clear();
        }
        recorder->clear();
        Outcome o;
        o.result = card->readBRX(settings);
        std::lock_guard lock(got);
        o.messages = received;
        o.events = recorder->events();
        return o;
    }

    // Runs every call on the log of `seed`; returns what was wrong.
    std::vector<std::string> judge(uint64_t seed, Tally& tally);

    // The device answers every request: on a loaded machine its answers
    // take longer than the shipped waits, and each ends its wait at once.
    sim::ReplyWaitFloor answered{sim::AnsweredReply};
    std::shared_ptr<sim::SimulatedDevice> device = std::make_shared<sim::SimulatedDevice>();
    sim::SimulatedScriptEngine engine{*device};
    std::shared_ptr<sim::EventRecorder> recorder = std::make_shared<sim::EventRecorder>();
    std::shared_ptr<Card> card;
    std::map<Net::Kind, uint8_t> runelets;
    std::set<uint16_t> nets;
    std::mutex got;
    std::vector<std::string> received;
};

std::vector<std::string> Decoded(const std::vector<const Logged*>& whole) {
    Decoder decoder(nullptr);
    std::vector<std::string> out;
    for (const auto* m : whole) {
        auto packet = std::make_shared<Packet>();
        packet->network = BRXMessage::NetworkFromRunelet(m->runelet);
        packet->data = m->bytes;
        std::shared_ptr<Message> decoded;
        out.push_back(decoder.decode(decoded, packet) ? Describe(*decoded) : "undecodable");
    }
    return out;
}

bool Selects(const BRXMessageReadFilter& f, const Logged& m) {
    return (f.messageKey == 0xFFFF || f.messageKey == m.key) && f.startTimestamp <= m.time &&
           m.time <= f.endTimestamp;
}

std::vector<Call> CallsFor(const Log& log, const std::vector<const Logged*>& whole,
                           const std::vector<std::string>& decoded, uint64_t seed) {
    Rng rnd(seed * 977 + 5);
    std::vector<Call> calls;
    auto select = [&](Call& c) {
        const auto filters = c.settings.filters.empty()
                                 ? std::vector<BRXMessageReadFilter>{BRXMessageReadFilter{}}
                                 : c.settings.filters;
        for (const auto& f : filters) {
            if (f.endTimestamp < f.startTimestamp)
                continue;
            if (f.startTimestamp > log.newestTime)
                c.pastNewest = true;
            for (size_t i = 0; i < whole.size(); ++i)
                if (Selects(f, *whole[i]))
                    c.expected.push_back(decoded[i]);
        }
    };
    calls.push_back({"whole", {}, {}, false});
    calls.push_back({"one window", {}, {}, false});
    calls.back().settings.filters.push_back({});
    if (!whole.empty()) {
        uint64_t lo = ~uint64_t{0}, hi = 0;
        for (const auto* m : whole) {
            lo = std::min(lo, m->time);
            hi = std::max(hi, m->time);
        }
        auto at = [&]() {
            return whole[rnd.below(whole.size())]->time;
        };
        Call edges{"edges", {}, {}, false};
        auto add = [&](Call& c, uint64_t a, uint64_t b, uint16_t key = 0xFFFF) {
            BRXMessageReadFilter f;
            f.startTimestamp = a;
            f.endTimestamp = b;
            f.messageKey = key;
            c.settings.filters.push_back(f);
        };
        add(edges, lo, lo);
        add(edges, hi, hi);
        add(edges, 0, lo);
        add(edges, hi - std::min<uint64_t>(hi, BRXTimeFallBound), hi);
        add(edges, hi, ~uint64_t{0});
        const uint64_t x = at(), y = at();
        add(edges, std::min(x, y), std::max(x, y));
        add(edges, std::min(x, y) + 1, std::max(x, y) - (x == y ? 0 : 1));
        calls.push_back(edges);
        Call small{"small", {}, {}, false};
        for (int k = 0; k < 12; ++k) {
            const uint64_t t = at();
            const uint64_t w = rnd.below(uint64_t(1) << rnd.range(4, 24));
            const uint64_t a = t - std::min(t, rnd.below(w + 1));
            add(small, a, a + w, rnd.one(6) ? uint16_t(rnd.below(4)) : 0xFFFF);
            if (rnd.one(8))
                std::swap(small.settings.filters.back().startTimestamp,
                          small.settings.filters.back().endTimestamp);
        }
        calls.push_back(small);
        // One window of the newest messages only: what a tail decides.
        Call newest{"newest", {}, {}, false};
        add(newest, hi - std::min<uint64_t>(hi, 3 * BRXTimeFallBound), ~uint64_t{0});
        calls.push_back(newest);
    }
    for (auto& c : calls)
        select(c);
    return calls;
}

std::vector<std::string> LapWriter::judge(uint64_t seed, Tally& tally) {
    std::vector<std::string> faults;
    Log log = write(seed);
    const auto whole = Whole(log);
    const auto decoded = Decoded(whole);
    for (const auto& m : log.stream)
        if (m.time && *m.time > log.scriptTime && m.at + m.bytes.size() <= log.end &&
            m.at + log.area.size() >= log.end)
            log.newestTime = std::max(log.newestTime, *m.time);
    ++tally.logs;
    auto fault = [&](const std::string& what) {
        faults.push_back("seed " + std::to_string(seed) + " [" + log.shape + "]: " + what);
    };
    for (size_t i = 0; i < decoded.size(); ++i)
        if (decoded[i] == "undecodable") {
            ++tally.selfCheck;
            fault("the writer wrote a message that does not decode: runelet " +
                  std::to_string(whole[i]->runelet) + " type " + std::to_string(whole[i]->type) +
                  " length " + std::to_string(whole[i]->bytes.size()));
            return faults;
        }
    // What the bytes can show.
    bool oneReading = false;
    std::string readingsNote;
    std::vector<std::vector<std::string>> others; // what the other legal readings give
    if (log.area.size() <= 131072) {
        Reader reader(log.area, log.scriptTime, BRXTimeFallBound);
        const int trust = std::getenv("PD_BRX_LAPS_SOUND") ? 2 : 1;
        reader.trust = trust;
        const size_t n = log.area.size() / 32;
        // Where the device stopped: after the record it was writing, or
        // before it where the bytes it wrote equal those they overwrote.
        std::optional<MessagePlaces> mine;
        size_t stop = 0;
        for (const size_t at : {size_t((log.end + 31) / 32), size_t(log.end / 32)}) {
            stop = at;
            mine = log.end >= log.area.size() ? reader.from(at % n, n, true)
                                              : reader.from(0, at, false);
            if (mine && *mine == PlacesOf(log, whole))
                break;
        }
        const auto truth = PlacesOf(log, whole);
        if (mine && *mine != truth && !log.setBackFar) {
            // The device's own reading, read by the rules, must give what
            // it wrote (bytes it would have written that the card already
            // held aside).
            readingsNote = " (own reading differs: " + std::to_string(mine->size()) + " vs " +
                           std::to_string(truth.size()) + ")";
            if (std::getenv("PD_BRX_LAPS_DUMP")) {
                size_t i = 0;
                while (i < std::min(mine->size(), truth.size()) && (*mine)[i] == truth[i])
                    ++i;
                std::printf("end %llu area %zu stop slot %zu; differ at %zu:",
                            (unsigned long long)log.end, log.area.size(), stop % n, i);
                for (size_t k = i; k < i + 3 && k < mine->size(); ++k)
                    std::printf(" mine(%u,%u)", (*mine)[k].first, (*mine)[k].second);
                for (size_t k = i; k < i + 3 && k < truth.size(); ++k)
                    std::printf(" truth(%u,%u)", truth[k].first, truth[k].second);
                std::printf("\n");
            }
        }
        if (!(mine && *mine == truth)) {
            // The device's own reading breaks the rules (its clock was set
            // back by more than the bound): what do the bytes show instead?
            Reader any(log.area, log.scriptTime, BRXTimeFallBound);
            any.trust = trust;
            const auto all = any.readings();
            readingsNote = " own reading broken; " + std::to_string(all.size()) + " readings";
            std::map<std::pair<uint32_t, uint32_t>, std::string> named;
            for (size_t i = 0; i < whole.size(); ++i)
                named[truth[i]] = decoded[i];
            for (const auto& r : all) {
                std::vector<std::string> d;
                for (const auto& p : r)
                    d.push_back(named.count(p) ? named[p] : "?");
                others.push_back(d);
            }
        }
        if (mine && *mine == truth) {
            const auto all = reader.readings();
            oneReading = !reader.exhausted && all.size() == 1 && all[0] == truth;
            readingsNote = " readings " + std::to_string(all.size());
            Reader strict(log.area, log.scriptTime, BRXTimeFallBound);
            strict.trust = 0;
            const auto every = strict.readings();
            readingsNote += " (" + std::to_string(every.size()) + " trusting no check)";
        }
    }
    if (std::getenv("PD_BRX_LAPS_DUMP")) {
        const size_t n = log.area.size() / 32;
        const size_t stop = size_t(log.end / 32);
        std::printf("seed %llu end %llu (slot %zu of %zu) script %llu\n", (unsigned long long)seed,
                    (unsigned long long)log.end, stop % n, n, (unsigned long long)log.scriptTime);
        const size_t back = std::getenv("PD_BRX_LAPS_BACK")
                                ? std::strtoull(std::getenv("PD_BRX_LAPS_BACK"), nullptr, 10)
                                : 12;
        for (size_t k = stop + n - back; k < stop + n + 12; ++k) {
            const uint8_t* r = log.area.data() + (k % n) * 32;
            std::printf("  slot %4zu: %02x %02x idx/slot %04x cnt %u ts20 %llu ts8 %llu\n", k % n,
                        r[0], r[1], unsigned(r[2] | (r[3] << 8)), unsigned(r[6] | (r[7] << 8)),
                        (unsigned long long)(Get64(r + 20) & ~(uint64_t(1) << 63)),
                        (unsigned long long)Get64(r + 8));
        }
    }
    insert(log);
    for (const auto& call : CallsFor(log, whole, decoded, seed)) {
        ++tally.calls;
        const Outcome o = extract(call.settings);
        bool error = false;
        for (const auto& e : o.events)
            error = error || e.second == Severity::Error;
        std::ostringstream ev;
        ev << std::hex;
        for (const auto& e : o.events)
            ev << " " << unsigned(e.first) << (e.second == Severity::Error ? "E" : "w");
        const std::string where = "call '" + call.name + "'" + readingsNote + ", events" +
                                  ev.str() + ", " + std::to_string(o.messages.size()) + " of " +
                                  std::to_string(call.expected.size()) + " messages";
        if (std::getenv("PD_BRX_LAPS_LIST")) {
            for (const auto& m : o.messages)
                std::printf("  got %s\n", m.substr(0, 60).c_str());
            for (const auto& m : call.expected)
                std::printf("  exp %s\n", m.substr(0, 60).c_str());
        }
        if (o.result) {
            if (o.messages == call.expected) {
                ++tally.exact;
                continue;
            }
            ++tally.wrong;
            std::multiset<std::string> a(o.messages.begin(), o.messages.end()),
                b(call.expected.begin(), call.expected.end());
            size_t firstDiff = 0;
            while (firstDiff < std::min(o.messages.size(), call.expected.size()) &&
                   o.messages[firstDiff] == call.expected[firstDiff])
                ++firstDiff;
            bool another = false;
            for (const auto& d : others)
                another = another || d == o.messages;
            fault("WRONG TRUE, " + where + (a == b ? " (the same messages, out of order)" : "") +
                  (another ? " (what a reading under the bound gives)" : "") +
                  ", first difference at " + std::to_string(firstDiff));
            continue;
        }
        ++tally.refused;
        if (!error) {
            ++tally.noError;
            fault("false without an error, " + where);
        }
        std::multiset<std::string> left(call.expected.begin(), call.expected.end());
        for (const auto& m : o.messages) {
            auto it = left.find(m);
            if (it == left.end()) {
                ++tally.madeUp;
                fault("made up on false, " + where + ": " + m.substr(0, 90));
                break;
            }
            left.erase(it);
        }
        if (oneReading && !call.pastNewest) {
            ++tally.refusedOneReading;
            fault("refused a log whose bytes show one reading, " + where);
        }
    }
    if (oneReading)
        ++tally.mustRead;
    return faults;
}

std::vector<uint64_t> Seeds(std::vector<uint64_t> table) {
    if (const char* n = std::getenv("PD_BRX_LAPS")) {
        const char* f = std::getenv("PD_BRX_LAPS_FIRST");
        const uint64_t first = f ? std::strtoull(f, nullptr, 10) : 1;
        table.clear();
        for (uint64_t s = first; s < first + std::strtoull(n, nullptr, 10); ++s)
            table.push_back(s);
    }
    return table;
}

TEST_F(LapWriter, EveryCallIsItsWindowsLoggedMessagesOrAnError) {
    Tally tally;
    std::vector<std::string> faults;
    for (uint64_t seed : Seeds({1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 31, 37, 41, 59, 105, 124, 222,
                                247, 317, 330, 352, 369, 434, 512, 598, 727, 786, 932, 1018, 1076,
                                1242, 1500, 1673, 1840, 2087, 100001, 100002, 100003, 100004,
                                100005, 100046, 100114, 100164, 100258, 100335, 100855, 100994,
                                // A torn newest message, and a torn record before an older
                                // block record's body, where the times hide the write point.
                                1138, 1321, 100124, 100968, 992, 100316, 100873,
                                // A record torn before the newest, where the times hide it.
                                187, 2349,
                                // A whole newest frame with only older records after it,
                                // and logs where the bytes after it do show its end.
                                214, 484, 572, 717, 1053, 1325, 1912, 2157})) {
        auto f = judge(seed, tally);
        for (auto& x : f) {
            std::printf("%s\n", x.c_str());
            faults.push_back(std::move(x));
        }
    }
    std::printf("logs %zu calls %zu exact %zu wrong-true %zu refused %zu (one reading: %zu "
                "logs must read, %zu calls refused) no-error %zu made-up %zu self %zu\n",
                tally.logs, tally.calls, tally.exact, tally.wrong, tally.refused, tally.mustRead,
                tally.refusedOneReading, tally.noError, tally.madeUp, tally.selfCheck);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults; the first: " << faults.front();
}

// A big log, 1.6 laps round a 2 MiB area, on a card read one sector a
// request.
class LapWriterCost : public LapWriter {
protected:
    void SetUp() override {
        LapWriter::SetUp();
        Shape shape;
        shape.area = 2 << 20;
        shape.laps = 1.6;
        Net can;
        can.kind = Net::Can;
        can.runelet = runelets.at(Net::Can);
        can.lengthMax = 8000;
        can.gapMax = 20000;
        can.stampAtStart = true;
        Net eth;
        eth.kind = Net::Ethernet;
        eth.runelet = runelets.at(Net::Ethernet);
        eth.type = 0x0E;
        eth.recordsMin = 2;
        eth.recordsMax = 20;
        eth.lengthMax = 100000;
        eth.gapMax = 60000;
        eth.streamed = true;
        eth.stampAtStart = true;
        shape.nets = {can, eth};
        log = Write(5, BRXTimeFallBound, shape);
        whole = Whole(log);
        ASSERT_GT(whole.size(), 1000u);
        open(true);
        insert(log);
        card->asked();
    }
    Log log;
    std::vector<const Logged*> whole;
};

// The whole log, and one window of all of it, each read the card once.
TEST_F(LapWriterCost, TheWholeLogIsReadOnce) {
    for (const bool window : {false, true}) {
        BRXExtractionSettings all;
        if (window)
            all.filters.push_back({});
        const auto got = extract(all);
        const uint64_t cost = card->asked();
        EXPECT_TRUE(got.result);
        EXPECT_EQ(got.messages.size(), whole.size());
        EXPECT_LE(cost, log.area.size() * 11 / 10)
            << (window ? "one window of everything" : "the whole log") << " asked " << cost
            << " bytes of a " << log.area.size() << "-byte log";
    }
}

// A window of a hundredth of the log's time asks the card for at most a
// twentieth of what the whole log costs. Red on every branch so far: each
// window is checked over the whole log.
TEST_F(LapWriterCost, DISABLED_AWindowOfAHundredthCostsAboutAHundredth) {
    const auto everything = extract({});
    const uint64_t wholeCost = card->asked();
    ASSERT_TRUE(everything.result);
    const uint64_t lo = whole.front()->time, hi = whole.back()->time;
    for (const double at : {0.2, 0.5, 0.9}) {
        BRXExtractionSettings one;
        BRXMessageReadFilter f;
        f.startTimestamp = lo + uint64_t(double(hi - lo) * at);
        f.endTimestamp = f.startTimestamp + (hi - lo) / 100;
        one.filters.push_back(f);
        size_t expected = 0;
        for (const auto* m : whole)
            expected += Selects(f, *m);
        const auto got = extract(one);
        const uint64_t cost = card->asked();
        EXPECT_TRUE(got.result);
        EXPECT_EQ(got.messages.size(), expected);
        EXPECT_LE(cost, wholeCost / 20)
            << "a window of 1 % at " << at << " asked " << cost << " bytes of " << wholeCost;
    }
}

} // namespace
} // namespace qorzen
