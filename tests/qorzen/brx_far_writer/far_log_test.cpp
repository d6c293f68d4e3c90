// Logs of a device that logged for a long time, written by a record writer
// of its own, read back through readBRX over the device's disk reads. Every
// whole message of the current script inside a window comes out once, in
// order, byte for byte; or the extraction says false and raises an event.
// Nothing comes out that was not logged whole.
//
// BRX_FAR_LOGS=n runs n logs (default 4); BRX_FAR_SEED=s starts
// at seed s (default 1); BRX_FAR_MEMORY=1 reads the area from memory, not over the
// simulated device's link (for long runs).

#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/models/zentra_models.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_model.h"
#include "sim/simulated_script_engine.h"
#include "tests/qorzen/brx_far_writer/far_log.h"
#include "tests/support/waiting.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qorzen {
namespace {

using farlog::Block;
using farlog::Log;
using farlog::Slot;

constexpr uint64_t AreaStart = Device::BRXAreaStart;

uint64_t FromEnv(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

// The card as the device holds it: the script's image header and the area.
struct Card {
    std::vector<uint8_t> header = std::vector<uint8_t>(Block, 0);
    std::vector<uint8_t> area;
};

// Reads the card from memory, block by block, as a disk driver does.
class MemoryReader : public Disk::ReadDriver, public Disk::WriteDriver {
public:
    explicit MemoryReader(const Card& card) : card(card) {}
    std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {512, 512}; }
    Disk::Access getPossibleAccess() const override { return Disk::Access::BRXArea; }
    std::optional<uint64_t> readLogicalDiskAligned(Communication&, const ReportFunction&,
                                                   uint64_t position, uint8_t* into,
                                                   uint64_t amount, std::chrono::milliseconds,
                                                   Disk::MemoryType) override {
        if (position == 0)
            std::memcpy(into, card.header.data(), amount);
        else if (position >= AreaStart && position - AreaStart + amount <= card.area.size())
            std::memcpy(into, card.area.data() + (position - AreaStart), amount);
        else
            std::memset(into, 0, amount);
        return amount;
    }
    std::optional<uint64_t> writeLogicalDiskAligned(Communication&, const ReportFunction&, uint64_t,
                                                    const uint8_t*, uint64_t,
                                                    std::chrono::milliseconds,
                                                    Disk::MemoryType) override {
        return std::nullopt;
    }

private:
    const Card& card;
};

class Probe : public ZentraONYX2 {
public:
    using ZentraONYX2::ZentraONYX2;
    void readFromMemory(const Card& card) { diskReadDriver = std::make_unique<MemoryReader>(card); }
    void forgetCache() { diskReadDriver->clearCache(Disk::MemoryType::SD); }
    uint16_t resolution() const { return com->decoder->timestampResolution; }
};

struct Out {
    uint16_t netId;
    uint64_t timestamp;
    std::vector<uint8_t> data;
    bool operator==(const Out&) const = default;
};

class FarLog : public testing::Test {
protected:
    void SetUp() override {
        EventManager::GetInstance().downgradeErrorsOnCurrentThread();
        EventManager::GetInstance().discard();
        sim::BehaveAsAttached(*device);
        device->serveDisks();
        engine.set(0, 1);
        probe = sim::MakeModelOver<Probe>(device, "ZentraONYX2");
        ASSERT_TRUE(probe->open());
        if (FromEnv("BRX_FAR_MEMORY", 0))
            probe->readFromMemory(card);
        decoder.timestampResolution = probe->resolution();
        probe->getCommunication()->addMessageCallback(
            std::make_shared<MessageCallback>([this](std::shared_ptr<Message> m) {
                const auto* raw = dynamic_cast<const RawMessage*>(m.get());
                if (!raw)
                    return;
                const auto id = uint16_t(raw->network.getNetID());
                if (id == 1 || id == 93 || id == 520)
                    got.push_back({id, raw->timestamp, raw->data});
            }));
    }
    void TearDown() override {
        if (probe)
            probe->close();
        EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
        EventManager::GetInstance().discard();
    }

    void load(const Log& log) {
        card.area = log.area;
        std::fill(card.header.begin(), card.header.end(), 0);
        farlog::Put64(&card.header[48], log.scriptTime);
        if (!FromEnv("BRX_FAR_MEMORY", 0)) {
            device->disk(1).write(0, card.header);
            device->disk(1).write(AreaStart, card.area);
        }
        engine.set(6, (AreaStart + log.area.size()) / Block - 1);
        probe->forgetCache();
    }

    Out expected(const farlog::Truth& t) {
        auto packet = std::make_shared<Packet>();
        packet->network = Network(Network::NetID(t.netId));
        packet->data = t.bytes;
        std::shared_ptr<Message> m;
        EXPECT_TRUE(decoder.decode(m, packet));
        const auto* raw = dynamic_cast<const RawMessage*>(m.get());
        return {t.netId, raw ? raw->timestamp : 0, raw ? raw->data : std::vector<uint8_t>{}};
    }

    // One readBRX over `filters` (none: the whole log); a description of what
    // went wrong, empty when the invariant holds.
    std::string check(const Log& log, const std::vector<BRXMessageReadFilter>& filters) {
        got.clear();
        EventManager::GetInstance().discard();
        BRXExtractionSettings settings;
        settings.filters = filters;
        const bool ok = probe->readBRX(settings);
        std::vector<APIEvent> events;
        EventManager::GetInstance().get(events);
        if (FromEnv("BRX_FAR_DEBUG", 0)) {
            BRXMetadata m;
            m.diskSize = AreaStart + log.area.size();
            const bool probed = probe->probeBRX(m, settings);
            std::printf("probe %d: first %#llx (t %llu) last %#llx (t %llu) end %#llx wrapped %d\n",
                        probed, (unsigned long long)(m.firstRecordLocation - AreaStart),
                        m.firstRecord ? (unsigned long long)m.firstRecord->getTimestamp() : 0ull,
                        (unsigned long long)(m.lastRecordLocation - AreaStart),
                        m.lastRecord ? (unsigned long long)m.lastRecord->getTimestamp() : 0ull,
                        (unsigned long long)(m.bufferEnd - AreaStart), m.isOverlapped);
            if (FromEnv("BRX_FAR_DEBUG", 0) > 1)
                for (size_t i = 0; i < log.area.size(); i += Slot)
                    std::printf("%#zx: %02x %02x %02x %02x\n", i, log.area[i], log.area[i + 1],
                                log.area[i + 2], log.area[i + 3]);
            for (const auto& e : events)
                std::printf("event %#x sev %#x\n", unsigned(e.getType()),
                            unsigned(e.getSeverity()));
            for (const auto& t : log.truth)
                if (t.current)
                    std::printf("truth t %llu whole %d done %llu kind %#x at %#llx..%#llx\n",
                                (unsigned long long)t.time, t.whole,
                                (unsigned long long)t.completed, unsigned(t.kind),
                                (unsigned long long)t.firstAt, (unsigned long long)t.lastAt);
            for (const auto& o : got)
                std::printf("got t %llu\n",
                            (unsigned long long)o.timestamp / decoder.timestampResolution);
        }
        std::vector<Out> want;
        std::vector<const farlog::Truth*> wantTruth;
        std::vector<BRXMessageReadFilter> windows = filters;
        if (windows.empty())
            windows.push_back({});
        std::vector<const farlog::Truth*> order;
        for (const auto& t : log.truth)
            if (t.current && t.whole)
                order.push_back(&t);
        std::sort(order.begin(), order.end(),
                  [](auto* a, auto* b) { return a->completed < b->completed; });
        for (const auto& w : windows)
            for (const auto* t : order)
                if (t->time >= w.startTimestamp && t->time <= w.endTimestamp) {
                    want.push_back(expected(*t));
                    wantTruth.push_back(t);
                }
        std::ostringstream why;
        if (ok) {
            if (got != want) {
                why << "true, but " << got.size() << " messages for " << want.size();
                size_t k = 0;
                while (k < got.size() && k < want.size() && got[k] == want[k])
                    ++k;
                why << "; first difference at " << k;
                if (k < got.size())
                    why << " (out: time " << got[k].timestamp << " net " << got[k].netId << ")";
                for (size_t m = 0; m < want.size(); ++m)
                    if (std::find(got.begin(), got.end(), want[m]) == got.end())
                        why << " [missing: kind 0x" << std::hex << int(wantTruth[m]->kind) << " at "
                            << wantTruth[m]->firstAt << ".." << wantTruth[m]->lastAt << std::dec
                            << "]";
                if (k < want.size())
                    why << " (want: time " << want[k].timestamp << " kind 0x" << std::hex
                        << int(wantTruth[k]->kind) << " at " << wantTruth[k]->firstAt << ".."
                        << wantTruth[k]->lastAt << std::dec << ")";
            }
            return why.str();
        }
        // False: an event says why, and nothing came out that was not logged
        // whole, nor twice within a window's run. Only a log that cannot be
        // read in order or whose newest frame cannot be told from a new
        // first record over an older frame may be refused: a clock set
        // back; a 0x0E or 0x0F frame whose first record is the newest timed
        // one, its later records after it or cut; a wrapped log whose times
        // fall (the wrap is still searched by times alone).
        // (A frame cut after its first record has no second write.)
        const bool doubt = std::any_of(log.truth.begin(), log.truth.end(), [&](const auto& t) {
            return t.current && (t.kind == 0x0E || t.kind == 0x0F) &&
                   t.firstWrite <= log.newestTimed &&
                   (t.secondWrite > log.newestTimed || t.secondWrite == 0);
        });
        // Or a log over the whole area (wrapped, or over an earlier one)
        // whose times fall.
        const bool wrappedFalls =
            log.shape.stampedEarly && (log.shape.target > log.shape.length || log.shape.earlier);
        if (events.empty())
            why << "false without an event; ";
        if (log.shape.setBacks == 0 && !doubt && !wrappedFalls && !want.empty()) {
            why << "false on a log whose times rise (events";
            for (const auto& e : events)
                if (e.getType() != APIEvent::Type::BRXExtendedSequenceParse)
                    why << " 0x" << std::hex << unsigned(e.getType()) << std::dec;
            why << "); ";
        }
        std::vector<Out> all;
        for (const auto& t : log.truth)
            if (t.whole || !t.current)
                all.push_back(expected(t));
        for (const auto& o : got)
            if (std::find(all.begin(), all.end(), o) == all.end()) {
                why << "false, and a message made up (time " << o.timestamp << ")";
                break;
            }
        return why.str();
    }

    static std::string describe(uint64_t seed, const Log& log) {
        const auto& s = log.shape;
        std::ostringstream o;
        o << "seed " << seed << ": area " << s.length << ", written " << s.target
          << (s.earlier ? ", over an earlier log" : "") << (s.busy ? ", busy network" : "")
          << ", set backs " << s.setBacks << ", torn 0x" << std::hex << int(s.tornKind) << std::dec
          << (s.newestBlock ? ", newest a block record" : "");
        if (s.busy)
            o << " (kind 0x" << std::hex << int(s.busyKind) << std::dec << ", " << s.busyRecords
              << " records, cut after " << (s.target % (s.busyRecords * Slot)) / Slot << ")";
        return o.str();
    }

    // The whole log, then random windows over its times.
    // Over the link the random logs keep to areas of up to 256 KiB, read
    // from memory they go up to several MiB.
    std::string run(uint64_t seed, uint64_t largest = ~uint64_t{0}) {
        std::mt19937_64 rng(seed);
        const auto shape = farlog::DrawShape(rng, largest);
        const auto log = farlog::Write(shape, rng);
        load(log);
        auto why = check(log, {});
        if (!why.empty())
            return describe(seed, log) + ": whole log: " + why;
        std::vector<uint64_t> times;
        for (const auto& t : log.truth)
            if (t.current && t.whole)
                times.push_back(t.time);
        if (times.empty())
            return {};
        std::sort(times.begin(), times.end());
        for (int w = 0; w < 3; ++w) {
            const auto pick = [&] {
                return times[rng() % times.size()];
            };
            BRXMessageReadFilter f;
            f.startTimestamp = rng() % 4 == 0 ? 0 : pick() - (rng() % 2);
            f.endTimestamp = rng() % 4 == 0 ? times.back() : pick() + (rng() % 2);
            if (f.endTimestamp < f.startTimestamp)
                std::swap(f.startTimestamp, f.endTimestamp);
            std::vector<BRXMessageReadFilter> filters{f};
            if (rng() % 4 == 0) {
                BRXMessageReadFilter g;
                g.startTimestamp = pick();
                g.endTimestamp = g.startTimestamp + rng() % 50000000;
                filters.push_back(g);
            }
            why = check(log, filters);
            if (!why.empty()) {
                std::ostringstream o;
                o << describe(seed, log) << ": windows";
                for (const auto& f2 : filters)
                    o << " [" << f2.startTimestamp << ", " << f2.endTimestamp << "]";
                return o.str() + ": " + why;
            }
        }
        return {};
    }

    // The device answers every read: on a loaded machine a chunk's reads
    // take longer than the shipped wait.
    qorzen::sim::ReplyWaitFloor answeredReads{qorzen::sim::AnsweredReply};
    std::shared_ptr<sim::SimulatedDevice> device = std::make_shared<sim::SimulatedDevice>();
    sim::SimulatedScriptEngine engine{*device};
    std::shared_ptr<Probe> probe;
    Card card;
    Decoder decoder{nullptr};
    std::vector<Out> got;
};

// Logs that went wrong once, each kept for the fault it showed.
TEST_F(FarLog, LogsThatFailedOnce) {
    // 329: a 0x0E message with later records before the newest timed one,
    // its last record after it, was dropped from an unwrapped log over an
    // earlier one.
    // 378: an area filled exactly twice, a 0x0E message with only its first
    // record before the newest timed one: dropped with a warning.
    // 1247, 2016, 3300: a clock set back that the times along the log do
    // not show; a 0x0D message that ends past where the log seemed to end
    // (the oldest record, or the area's end) was lost with a true result.
    // 11890: a CAN record torn at the write point over an older one failed
    // its check and was handed on as a message.
    // 108726: a block record torn over the log's start, met before the
    // newest record where the bytes left could not hold it, ended the
    // window there with a true result.
    // 5002978: an unwritten area end behind an unwrapped log whose start a
    // clock set back made newer than its end: read as wrapped, windows
    // came out true with most of their messages missing.
    // 228007: a clock set back that made the ring's times rise from a
    // record behind the write point; a 0x0F first record there was
    // completed with an older message's tail across the write point (made
    // up), though another slot's records skipped indices there.
    // 493, 1317, 1500: a wrapped ring under a clock set back by more than
    // its times span, read from the set-back point, where they rise all
    // the way round; came out rotated with a true result, though at the
    // write point a slot took a new first record before its message was
    // whole.
    const uint64_t rows[] = {329,   378,    228007,  1247, 2016, 3300,
                             11890, 108726, 5002978, 493,  1317, 1500};
    for (const uint64_t seed : rows)
        EXPECT_EQ(run(seed), "");
}

TEST_F(FarLog, EveryWholeMessageOnceInOrderOrAReason) {
    const uint64_t first = FromEnv("BRX_FAR_SEED", 1);
    const uint64_t n = FromEnv("BRX_FAR_LOGS", 4);
    size_t failures = 0;
    // BRX_FAR_SPLICE=1 passes over one shape no reading can settle: a busy
    // 0x0E or 0x0F network cut after a frame's first record, under a clock
    // set back by more than the older frames' times, reads as a log whose
    // times rise from elsewhere, with that record and the older frame's
    // tail a whole frame in its middle.
    const bool passSplice = FromEnv("BRX_FAR_SPLICE", 0) != 0;
    for (uint64_t seed = first; seed < first + n && failures < 10; ++seed) {
        const auto why = run(seed, FromEnv("BRX_FAR_MEMORY", 0) ? ~uint64_t{0} : 256 * 1024);
        if (!why.empty() && passSplice &&
            why.find("busy network, set backs 0") == std::string::npos &&
            why.find("busy network") != std::string::npos &&
            why.find("cut after 1)") != std::string::npos &&
            why.find("kind 0xd, ") == std::string::npos)
            continue;
        if (!why.empty()) {
            ADD_FAILURE() << why;
            ++failures;
        }
    }
}

} // namespace
} // namespace qorzen
