// Logs written as a device writes them, read back through a simulated
// device and its card: on true, exactly the logged messages of each window,
// byte for byte and in order; on false, an error event and nothing made up.
// A seed table runs in CI; PD_BRX_HISTORY_LOGS (and PD_BRX_HISTORY_FIRST)
// run that many more seeds and print what came out by shape.

#include "qorzen/brx/brx_log.h"
#include "qorzen/brx/brx_parser.h"
#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/ethernet_message.h"
#include "sim/simulated_device.h"
#include "sim/simulated_script_engine.h"
#include "sim/test_device.h"
#include "tests/qorzen/brx_device_history/device_history.h"
#include "tests/support/waiting.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qorzen {
namespace {

using namespace brx_history;
using Type = APIEvent::Type;
using Severity = APIEvent::Severity;

// Where the log file starts on the card, as the read driver already knows.
constexpr uint64_t LogFileAt = 0x200000;

// A reader of the card that counts the bytes it asks for.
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

// A device whose SD card is read through the whole-disk reader (or its own
// memory's), the log file's place known.
class CardDevice : public sim::TestDevice {
public:
    CardDevice(std::shared_ptr<sim::SimulatedDevice> sim, std::shared_ptr<sim::EventRecorder> rec,
               bool wholeDisk)
        : TestDevice(std::move(sim), std::move(rec)) {
        if (wholeDisk) {
            auto counting = std::make_unique<Counting<Disk::ExtExtractorDiskReadDriver>>();
            counted = &counting->asked;
            diskReadDriver = std::move(counting);
            diskReadDriver->brxOffset = LogFileAt;
        } else {
            auto counting = std::make_unique<Counting<Disk::ZenMemoryDiskDriver>>();
            counted = &counting->asked;
            diskReadDriver = std::move(counting);
        }
        diskWriteDriver = std::make_unique<Disk::ZenMemoryDiskDriver>();
    }
    // The card changed behind the reader's back.
    void forgetReads() { diskReadDriver->clearCache(Disk::MemoryType::SD); }
    Communication& channel() { return *com; }
    uint64_t fileAt() const { return diskReadDriver->brxOffset; }
    // Bytes asked of the card since the last call.
    uint64_t asked() { return counted->exchange(0); }

private:
    std::atomic<uint64_t>* counted = nullptr;
};

// What a message is, as far as a reading can show it: its kind, network,
// time and every byte and flag the decoder gives.
std::string Describe(const Message& message) {
    std::ostringstream out;
    out << std::hex << unsigned(message.type) << " t" << message.timestamp;
    if (const auto* raw = dynamic_cast<const RawMessage*>(&message)) {
        out << " n" << unsigned(raw->network.getNetID()) << " d";
        for (uint8_t b : raw->data)
            out << (b < 16 ? "0" : "") << unsigned(b);
    }
    if (const auto* can = dynamic_cast<const CANMessage*>(&message))
        out << " id" << can->arbitrationId << " dlc" << unsigned(can->dlc) << " f" << can->isRemote
            << can->isExtended << can->isCanFd << can->bitRateSwitch << can->errorStateIndicator
            << can->transmitted << can->error << " s" << can->description;
    if (const auto* eth = dynamic_cast<const EthernetMessage*>(&message))
        out << " fcs" << (eth->fcs ? *eth->fcs : 0) << eth->fcs.has_value() << " f"
            << eth->statusError << eth->noPadding << eth->transmitted << " s" << eth->description;
    return out.str();
}

// How a run of one extraction came out.
struct Outcome {
    bool result = false;
    std::vector<std::string> messages;
    std::vector<sim::EventRecorder::Entry> events;
};

bool Raised(const Outcome& o, Severity severity) {
    for (const auto& e : o.events)
        if (e.second == severity)
            return true;
    return false;
}

std::string EventsText(const Outcome& o) {
    std::ostringstream out;
    out << std::hex;
    for (const auto& e : o.events)
        out << " " << unsigned(e.first) << (e.second == Severity::Error ? "E" : "w");
    return out.str();
}

// One call's windows, and what it must give: its messages in order, and
// whether a window of it lies past the newest record (which fails it).
struct Call {
    std::string name;
    BRXExtractionSettings settings;
    std::vector<std::string> expected;
    bool mayFail = false;
};

struct Tally {
    size_t calls = 0, exact = 0, wrongTrue = 0, refused = 0, refusedPlain = 0, refusedSmall = 0,
           refusedMustFail = 0, noError = 0, madeUp = 0;
    std::map<std::string, size_t> refusalEvents;
};

// What a run of many logs found.
struct Probe {
    std::map<std::string, Tally> byShape;
    std::vector<std::string> findings;
    std::vector<std::string> refusals;
};

class DeviceHistory : public ::testing::Test {
protected:
    void SetUp() override {
        device->serveDisks();
        // A device that answers its connection checks stays open however
        // long the probe reads.
        sim::AnswerConnectionChecks(*device);
        engine.set(0, 1);
    }

    std::shared_ptr<CardDevice> open(bool wholeDisk) {
        auto made = std::make_shared<CardDevice>(device, recorder, wholeDisk);
        EXPECT_TRUE(made->open());
        made->channel().addMessageCallback(
            std::make_shared<MessageCallback>([this](std::shared_ptr<Message> m) {
                if (!dynamic_cast<const CANMessage*>(m.get()) &&
                    !dynamic_cast<const EthernetMessage*>(m.get()))
                    return;
                std::lock_guard lock(got);
                received.push_back(Describe(*m));
            }));
        return made;
    }

    // The card holding `log`: the script's time, the area's size in the
    // engine's status, the area's bytes.
    void insert(CardDevice& card, const Log& log) {
        const uint64_t at = card.fileAt();
        Bytes stamp(8);
        Put64(stamp.data(), log.scriptTime);
        device->disk(1).write(at + 48, stamp);
        device->disk(1).write(at + AreaStart, log.area);
        const uint64_t size = AreaStart + log.area.size();
        engine.set(6, size / 512 - 1);
        card.forgetReads();
    }

    // Runs every call on the log of `seed` and judges it.
    void judge(CardDevice& card, uint64_t seed, Probe& probe, size_t smallWindows);
    // Judges the logs of `seeds` (or of PD_BRX_HISTORY_LOGS seeds).
    void judgeAll(std::vector<uint64_t> seeds);
    uint64_t cost(CardDevice& card, const Log& log,
                  const std::optional<BRXMessageReadFilter>& window);

    Outcome extract(CardDevice& card, const BRXExtractionSettings& settings) {
        {
            std::lock_guard lock(got);
            received.clear();
        }
        recorder->clear();
        Outcome o;
        o.result = card.readBRX(settings);
        std::lock_guard lock(got);
        o.messages = received;
        o.events = recorder->events();
        return o;
    }

    // The device answers every read: on a loaded machine a chunk's reads
    // take longer than the shipped wait.
    qorzen::sim::ReplyWaitFloor answeredReads{qorzen::sim::AnsweredReply};
    std::shared_ptr<sim::SimulatedDevice> device = std::make_shared<sim::SimulatedDevice>();
    sim::SimulatedScriptEngine engine{*device};
    std::shared_ptr<sim::EventRecorder> recorder = std::make_shared<sim::EventRecorder>();
    std::mutex got;
    std::vector<std::string> received;
};

// The decoded form of each whole message of the log, as a live one would be.
std::vector<std::string> Expected(const std::vector<const Logged*>& messages) {
    Decoder decoder(nullptr);
    std::vector<std::string> out;
    for (const auto* m : messages) {
        auto packet = std::make_shared<Packet>();
        packet->network = Network(Network::NetID(m->netId));
        packet->data = m->bytes;
        std::shared_ptr<Message> decoded;
        if (!decoder.decode(decoded, packet))
            out.push_back("undecodable");
        else
            out.push_back(Describe(*decoded));
    }
    return out;
}

bool Inside(const Logged& m, const BRXMessageReadFilter& f) {
    return (f.messageKey == 0xFFFF || f.messageKey == m.key) && f.startTimestamp <= m.time &&
           m.time <= f.endTimestamp;
}

// The calls made on one log: the whole log, once without windows and once
// as a window; many small windows; windows at the log's edges; and a window
// past the newest record, which must fail.
std::vector<Call> CallsFor(const Log& log, uint64_t seed, size_t smallWindows) {
    Random rnd(seed * 7919 + 3);
    const auto& whole = log.whole;
    const auto all = Expected(whole);
    auto select = [&](const BRXMessageReadFilter& f) {
        std::vector<std::string> out;
        if (f.endTimestamp < f.startTimestamp)
            return out;
        for (size_t i = 0; i < whole.size(); ++i)
            if (Inside(*whole[i], f))
                out.push_back(all[i]);
        return out;
    };
    std::vector<Call> calls;
    calls.push_back({"whole", {}, all, false});
    {
        Call c{"whole-window", {}, {}, false};
        c.settings.filters.push_back({});
        c.expected = select(c.settings.filters[0]);
        calls.push_back(c);
    }
    if (whole.empty())
        return calls;
    uint64_t oldest = ~uint64_t{0}, newest = 0;
    for (const auto* m : whole) {
        oldest = std::min(oldest, m->time);
        newest = std::max(newest, m->time);
    }
    // The newest time of any record the card holds: a window past it fails.
    uint64_t newestRecord = 0;
    {
        const uint64_t length = log.area.size();
        const uint64_t from = log.end > length ? log.end - length : 0;
        for (const auto& p : log.current.pieces)
            if (p.time && p.at >= from && p.at + p.bytes.size() <= log.end)
                newestRecord = std::max(newestRecord, *p.time);
    }
    auto timeOf = [&](size_t i) {
        return whole[i]->time;
    };
    {
        Call c{"small", {}, {}, false};
        for (size_t k = 0; k < smallWindows; ++k) {
            BRXMessageReadFilter f;
            const uint64_t t = timeOf(rnd.below(whole.size()));
            const uint64_t spread = 1 + rnd.below(uint64_t(1) << (8 + rnd.below(16)));
            f.startTimestamp = t - std::min(t, rnd.below(spread));
            f.endTimestamp = f.startTimestamp + rnd.below(spread);
            if (rnd.chance(15))
                f.messageKey = whole[rnd.below(whole.size())]->key;
            if (rnd.chance(5))
                std::swap(f.startTimestamp, f.endTimestamp);
            c.settings.filters.push_back(f);
        }
        calls.push_back(c);
    }
    {
        Call c{"edges", {}, {}, false};
        auto add = [&](uint64_t a, uint64_t b) {
            BRXMessageReadFilter f;
            f.startTimestamp = a;
            f.endTimestamp = b;
            c.settings.filters.push_back(f);
        };
        const size_t i = rnd.below(whole.size());
        const size_t j = rnd.below(whole.size());
        add(oldest, oldest);
        add(newest, newest);
        add(0, oldest);
        add(newest, ~uint64_t{0});
        add(timeOf(i), timeOf(i));
        add(std::min(timeOf(i), timeOf(j)) + 1, std::max(timeOf(i), timeOf(j)));
        add(std::min(timeOf(i), timeOf(j)), std::max(timeOf(i), timeOf(j)) - 1);
        add(0, oldest - 1);
        calls.push_back(c);
    }
    for (auto& c : calls)
        if (c.name == "small" || c.name == "edges")
            for (const auto& f : c.settings.filters) {
                const auto part = select(f);
                c.expected.insert(c.expected.end(), part.begin(), part.end());
            }
    if (newestRecord < ~uint64_t{0} - 1) {
        Call c{"past-newest", {}, {}, true};
        BRXMessageReadFilter f;
        f.startTimestamp = oldest;
        f.endTimestamp = newest;
        c.settings.filters.push_back(f);
        c.expected = select(f);
        f.startTimestamp = newestRecord + 1;
        f.endTimestamp = ~uint64_t{0};
        c.settings.filters.push_back(f);
        calls.push_back(c);
    }
    return calls;
}

// Whether every message of `got` is one of `want`, taken once each.
bool NothingMadeUp(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    std::map<std::string, int> left;
    for (const auto& w : want)
        ++left[w];
    for (const auto& g : got)
        if (--left[g] < 0)
            return false;
    return true;
}

std::string Mismatch(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    std::ostringstream out;
    out << "got " << got.size() << " want " << want.size() << ", first difference at " << i;
    if (i < want.size())
        out << "\n  want: " << want[i].substr(0, 160);
    if (i < got.size())
        out << "\n  got:  " << got[i].substr(0, 160);
    return out.str();
}

std::string ShapeName(const Log& log) {
    const auto& sh = log.shape;
    std::ostringstream out;
    const double laps = double(log.end) / double(sh.area);
    out << (laps >= 1    ? "wrapped"
            : sh.earlier ? "over-earlier"
                         : "fresh")
        << " " << EndName(sh.end) << " " << ClockName(log.clockSeen)
        << (sh.traffic.streamed ? " streamed" : " at-end");
    return out.str();
}

// The current log's bytes, from its oldest surviving one to where the
// writing stopped, parsed in one go without the card: whether the writer's
// records make exactly the messages it says the card holds whole. Empty
// when they do.
std::string WriterCheck(const Log& log) {
    const uint64_t length = log.area.size();
    // Records start on slots: the oldest whole one.
    const uint64_t from = log.end > length ? (log.end - length + 31) / 32 * 32 : 0;
    Bytes linear;
    linear.reserve(size_t(log.end - from));
    for (uint64_t i = from; i < log.end; ++i)
        linear.push_back(log.area[size_t(i % length)]);
    BRXParser parser(nullptr, BRXParser::Settings::MessageRecordsOnly);
    const bool parsed = parser.parseBytes(linear.data(), linear.size());
    std::vector<std::shared_ptr<Packet>> packets;
    const bool extracted = parser.extractMessagePackets(packets);
    std::ostringstream out;
    if (!parsed || !extracted)
        out << "the log does not parse";
    else if (packets.size() != log.whole.size())
        out << packets.size() << " messages parse, " << log.whole.size() << " whole";
    for (size_t i = 0; out.str().empty() && i < packets.size(); ++i)
        if (packets[i]->data != log.whole[i]->bytes ||
            packets[i]->network.getNetID() != Network::NetID(log.whole[i]->netId))
            out << "message " << i << " (type " << std::hex << int(log.whole[i]->type)
                << ") parses otherwise";
    return out.str();
}

// A log whose times, as the card shows them, never fall by the bound: its
// clock not set back, or by less than the bound.
bool FallsLess(const Log& log) {
    return log.fall < BRXTimeFallBound && log.clockSeen != Clock::BackLarge &&
           log.clockSeen != Clock::BackBeyondSpan;
}

void DeviceHistory::judge(CardDevice& card, uint64_t seed, Probe& probe, size_t smallWindows) {
    const Shape shape = PickShape(seed);
    const Log log = BuildLog(seed, shape, BRXTimeFallBound);
    const std::string name = ShapeName(log);
    if (const auto wrong = WriterCheck(log); !wrong.empty()) {
        probe.findings.push_back(
            "seed " + std::to_string(seed) + " (" + name +
            "): a plain parse of the bytes written is not the writer's messages: " + wrong);
        return;
    }
    insert(card, log);
    bool analysed = false;
    std::optional<uint64_t> other;
    // The newest frame, where an older frame's lap leaves the same bytes.
    std::vector<std::string> twins;
    for (const size_t at :
         OlderFrameFits(log.area, size_t((log.end + 31) / 32 % (log.area.size() / 32)),
                        log.end >= log.area.size(), log.scriptTime))
        for (const auto* m : log.whole)
            if (m->from % log.area.size() / 32 == at)
                twins.push_back(Expected({m})[0]);
    for (const auto& call : CallsFor(log, seed, smallWindows)) {
        const Outcome o = extract(card, call.settings);
        Tally& t = probe.byShape[name];
        ++t.calls;
        std::ostringstream where;
        where << "seed " << seed << " (" << name << ", area " << shape.area << ", "
              << log.whole.size() << " messages, fall " << log.fall << ", span " << log.span
              << ") call " << call.name;
        if (o.result) {
            if (o.messages == call.expected) {
                ++t.exact;
            } else {
                ++t.wrongTrue;
                // Whether what came out is what another history of the same
                // bytes, without its clock set, would have logged.
                std::string other;
                if (call.name == "whole") {
                    const auto readings = EveryReading(log, BRXTimeFallBound);
                    for (const auto& reading : readings) {
                        std::vector<const Logged*> known;
                        for (const auto* m : reading)
                            if (m)
                                known.push_back(m);
                        const auto e = Expected(known);
                        if (e == o.messages && known.size() == reading.size())
                            other = "\n  (what came out is the log of another history of "
                                    "these bytes, its clock never set)";
                    }
                }
                probe.findings.push_back(where.str() + ": true but " +
                                         Mismatch(o.messages, call.expected) +
                                         "\n  events:" + EventsText(o) + other);
            }
            continue;
        }
        ++t.refused;
        if (!Raised(o, Severity::Error)) {
            ++t.noError;
            probe.findings.push_back(where.str() + ": false without an error event;" +
                                     EventsText(o));
        }
        if (!NothingMadeUp(o.messages, call.expected)) {
            ++t.madeUp;
            probe.findings.push_back(where.str() + ": false with a message made up: " +
                                     Mismatch(o.messages, call.expected));
        }
        if (call.mayFail) {
            ++t.refusedMustFail;
            continue;
        }
        ++t.refusalEvents[EventsText(o)];
        // Times that never fall by the bound: the log must come out exactly,
        // unless the bytes read as another log a device could have written.
        if (FallsLess(log)) {
            if (log.clockSeen == Clock::BackSmall)
                ++t.refusedSmall;
            else
                ++t.refusedPlain;
            if (!analysed) {
                other = AnotherReading(log, BRXTimeFallBound);
                analysed = true;
            }
            // Of the window, a whole newest frame that may be a new first
            // record over an older frame's, the power lost after it.
            const bool inDoubt = std::any_of(twins.begin(), twins.end(), [&](const auto& t) {
                return std::find(call.expected.begin(), call.expected.end(), t) !=
                       call.expected.end();
            });
            const std::string verdict = other ? " | another reading from " + std::to_string(*other)
                                        : inDoubt ? " | an older frame's lap fits"
                                                  : " | NO OTHER READING";
            probe.refusals.push_back(where.str() + ":" + EventsText(o) + verdict);
            if (!other && !inDoubt)
                probe.findings.push_back(where.str() +
                                         ": refused a log whose times fall by less than the "
                                         "bound, which the bytes show in one order only:" +
                                         EventsText(o));
        }
    }
}

std::string Summary(const Probe& probe) {
    std::ostringstream out;
    Tally all;
    for (const auto& [name, t] : probe.byShape) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "%-46s calls %4zu exact %4zu wrong-true %3zu refused %4zu (falls less %3zu, "
                      "back<bound %3zu, must %3zu) no-error %zu made-up %zu\n",
                      name.c_str(), t.calls, t.exact, t.wrongTrue, t.refused, t.refusedPlain,
                      t.refusedSmall, t.refusedMustFail, t.noError, t.madeUp);
        out << line;
        all.calls += t.calls;
        all.exact += t.exact;
        all.wrongTrue += t.wrongTrue;
        all.refused += t.refused;
        all.refusedPlain += t.refusedPlain;
        all.refusedSmall += t.refusedSmall;
        all.refusedMustFail += t.refusedMustFail;
        for (const auto& [e, n] : t.refusalEvents)
            all.refusalEvents[e] += n;
    }
    out << "all: calls " << all.calls << " exact " << all.exact << " wrong-true " << all.wrongTrue
        << " refused " << all.refused << " (plain " << all.refusedPlain << ", back<bound "
        << all.refusedSmall << ", must " << all.refusedMustFail << ")\nrefusal events:";
    for (const auto& [e, n] : all.refusalEvents)
        out << "\n  " << n << ":" << e;
    out << "\n";
    return out.str();
}

uint64_t EnvNumber(const char* name, uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

// The last records of the log of a seed, for a look at what went wrong.
void Dump(uint64_t seed, size_t last) {
    const Log log = BuildLog(seed, PickShape(seed), BRXTimeFallBound);
    std::printf("seed %llu area %llu end %llu script %llx fall %llu clockAt %llu by %llu\n",
                (unsigned long long)seed, (unsigned long long)log.area.size(),
                (unsigned long long)log.end, (unsigned long long)log.scriptTime,
                (unsigned long long)log.fall, (unsigned long long)log.current.clockAt,
                (unsigned long long)log.current.clockAmount);
    const auto& pieces = log.current.pieces;
    for (size_t i = pieces.size() > last ? pieces.size() - last : 0; i < pieces.size(); ++i) {
        const auto& p = pieces[i];
        const uint8_t* r = p.bytes.data();
        const int index = r[1] == 0x0E                     ? r[2]
                          : (r[1] >= 0x0D && r[1] <= 0x0F) ? Get16(r + 2) & 0x1FF
                                                           : -1;
        const int slot = r[1] == 0x0E                     ? r[3]
                         : (r[1] >= 0x0D && r[1] <= 0x0F) ? Get16(r + 2) >> 9
                                                          : -1;
        std::printf(
            "  at %8llu pos %llx type %02x idx %3d slot %3d msg %4d time %llx%s\n",
            (unsigned long long)p.at, (unsigned long long)(AreaStart + p.at % log.area.size()),
            r[1], index, slot, p.message, p.time ? (unsigned long long)*p.time : 0ull,
            p.message >= 0 && log.current.messages[size_t(p.message)].whole ? "" : " (not whole)");
    }
    // Where a reading of the ring as one session's writing may start.
    const auto view = ViewRing(log.area);
    std::map<std::string, size_t> why;
    for (size_t w = 0; w < view.size(); ++w) {
        std::string reason;
        if (const auto read = ReadAsWritten(view, w, BRXTimeFallBound, log.scriptTime, 0, &reason))
            std::printf("a reading from %zu completes %zu messages\n", w * 32, read->size());
        else
            ++why[reason.substr(0, reason.find(" at slot"))];
    }
    for (const auto& [reason, n] : why)
        std::printf("%zu readings: %s\n", n, reason.c_str());
}

void DeviceHistory::judgeAll(std::vector<uint64_t> seeds) {
    auto card = open(true);
    Probe probe;
    const uint64_t count = EnvNumber("PD_BRX_HISTORY_LOGS", 0);
    const uint64_t first = EnvNumber("PD_BRX_HISTORY_FIRST", 1);
    if (count) {
        seeds.clear();
        for (uint64_t s = first; s < first + count; ++s)
            seeds.push_back(s);
    }
    for (const uint64_t seed : seeds)
        judge(*card, seed, probe, count ? 12 : 6);
    if (count)
        std::printf("%s", Summary(probe).c_str());
    if (count && EnvNumber("PD_BRX_HISTORY_REFUSALS", 0))
        for (const auto& r : probe.refusals)
            std::printf("refused: %s\n", r.c_str());
    for (const auto& f : probe.findings)
        ADD_FAILURE() << f;
}

// Logs of every shape, each read whole, as one window, as many small
// windows, as windows at its edges, and with a window past its newest
// record. The seeds name logs that end on a whole spread frame over older
// bytes, are torn, wrap many times round small areas, lie over an earlier
// script's log, and have their clock set back by less than the bound, by
// more (314: among times the card still holds, the log read whole), or
// forward; 139 and 173 are 700 KiB rings whose write point only the whole
// ring read from each start shows; 131, 155, 193, 377, 378, 415 and 549
// are full logs torn at their write point, a first, a middle, a last or a
// whole-message record cut short; 80, 630 and 725 end on spread frames
// whose first record stands before the newest timed one, tied by a
// judged write point (80, 725) or by a torn record after them (630).
TEST_F(DeviceHistory, EveryWindowIsExactlyItsLoggedMessagesOrAnError) {
    if (const uint64_t seed = EnvNumber("PD_BRX_HISTORY_DUMP", 0)) {
        Dump(seed, EnvNumber("PD_BRX_HISTORY_DUMP_LAST", 60));
        return;
    }
    judgeAll({8,   9,   12,  19,  44,  56,  57,  74,  80,  98,  101, 104, 129, 131, 139, 142, 144,
              146, 155, 173, 193, 201, 211, 235, 314, 345, 377, 378, 415, 426, 549, 630, 725});
}

// One window asked of the device on its own, after its probe, reads as a
// window of an extraction does: the log of 314 read whole is refused.
TEST_F(DeviceHistory, OneWindowAloneIsRefusedWhereTheLogIs) {
    auto card = open(true);
    const Log log = BuildLog(314, PickShape(314), BRXTimeFallBound);
    insert(*card, log);
    {
        std::lock_guard lock(got);
        received.clear();
    }
    recorder->clear();
    const auto size = card->getBRXDiskSize();
    ASSERT_TRUE(size);
    BRXMetadata metadata;
    metadata.diskSize = *size;
    const BRXExtractionSettings settings;
    ASSERT_TRUE(card->probeBRX(metadata, settings));
    Outcome o;
    o.result = card->parseBRX(metadata, settings, BRXMessageReadFilter{});
    {
        std::lock_guard lock(got);
        o.messages = received;
    }
    o.events = recorder->events();
    const auto all = Expected(log.whole);
    if (o.result) {
        EXPECT_EQ(o.messages, all);
    } else {
        EXPECT_TRUE(Raised(o, Severity::Error)) << EventsText(o);
        EXPECT_TRUE(NothingMadeUp(o.messages, all));
    }
}

// Wrapped logs whose clock was set back by more than their span. Read from
// the set-back, the same bytes are exactly the log of a history whose clock
// was never set, which must then come out as it does: no reader can tell
// the two apart, and this asks for a refusal.
TEST_F(DeviceHistory, DISABLED_AClockSetBackPastTheSpanIsRefused) {
    judgeAll({271, 292, 512, 548, 735});
}

// A busy log of CAN and CAN FD over `area` bytes, `laps` times round.
Log BusyLog(uint64_t area, double laps) {
    Shape shape;
    shape.area = area;
    shape.laps = laps;
    shape.end = End::Anywhere;
    shape.traffic.nets = {CanNet(0, 1), CanNet(5, 42), CanNet(8, 44), FdNet(14, 61)};
    shape.traffic.gapFactor = 2;
    shape.traffic.statusEvery = 1000000;
    return BuildLog(0xC057, shape, BRXTimeFallBound);
}

// What one call asked of the card, after it came out exactly: the messages
// of its window, or every message without one.
uint64_t DeviceHistory::cost(CardDevice& card, const Log& log,
                             const std::optional<BRXMessageReadFilter>& window) {
    BRXExtractionSettings settings;
    std::vector<const Logged*> inside;
    for (const auto* m : log.whole)
        if (!window || Inside(*m, *window))
            inside.push_back(m);
    if (window)
        settings.filters.push_back(*window);
    card.asked();
    const Outcome part = extract(card, settings);
    const uint64_t asked = card.asked();
    EXPECT_TRUE(part.result) << EventsText(part);
    EXPECT_EQ(part.messages, Expected(inside));
    return asked;
}

// A window of a hundredth of a long log reads about a hundredth of it: the
// searches halve, the window reads what it covers and what times may fall
// around its ends, not the whole log. Disabled: true must mean every
// message, and only a walk over every record's time shows that none stands
// out of order, so a window that comes out true has read the whole log.
TEST_F(DeviceHistory, DISABLED_AWindowOfAHundredthReadsAboutAHundredth) {
    // Sector by sector, as the device's own memory is read: what is asked
    // is what is read.
    auto card = open(false);
    const Log log = BusyLog(8 << 20, 1.6);
    insert(*card, log);
    const uint64_t logged = std::min<uint64_t>(log.end, 8 << 20);
    const size_t n = log.whole.size();
    BRXMessageReadFilter hundredth;
    hundredth.startTimestamp = log.whole[n / 2]->time;
    hundredth.endTimestamp = log.whole[n / 2 + n / 100]->time;
    const uint64_t asked = cost(*card, log, hundredth);
    EXPECT_LE(double(asked), 0.05 * double(logged))
        << "a window of a hundredth read " << asked << " bytes of a log of " << logged;
}

// The whole log, without windows and as one window of everything, reads
// the card once: the walk that checks its order goes over the bytes the
// reading takes.
TEST_F(DeviceHistory, TheWholeLogReadsTheCardOnce) {
    auto card = open(false);
    const Log log = BusyLog(2 << 20, 1.6);
    insert(*card, log);
    BRXMessageReadFilter all;
    all.startTimestamp = log.whole.front()->time;
    all.endTimestamp = log.whole.front()->time;
    for (const auto* m : log.whole) {
        all.startTimestamp = std::min(all.startTimestamp, m->time);
        all.endTimestamp = std::max(all.endTimestamp, m->time);
    }
    for (const auto& window : {std::optional<BRXMessageReadFilter>(), std::optional(all)}) {
        const uint64_t asked = cost(*card, log, window);
        EXPECT_LE(double(asked), 1.1 * double(2 << 20))
            << (window ? "a window of the whole log" : "the whole log") << " read " << asked
            << " bytes of a log of " << (2 << 20);
    }
}

} // namespace
} // namespace qorzen
