// Logged messages against live ones: a synthetic BRX log of 64 MiB (classic
// CAN in whole-message records, CAN FD and Ethernet spread over records in
// interleaved slots) parsed, extracted and decoded in disk-sized reads,
// against the packetizer and decoder of the same messages as the device's
// live byte stream, both in this run. The summary times the two in
// alternation, the fastest of many rounds each, and prints the time per
// logged message as a multiple of the live one (goal: at most 2.5). Then a
// window of 1 % of a 1 GiB log area against the whole log, through readBRX
// over a simulated device whose card reads are made up on the spot (goal:
// at most 0.05), with the card's read requests and bytes of each and the
// time of reading the area alone, and a window of the whole log, whose
// reads the order walk shares; and the order walk over the busy log
// against its extraction.
#include "device_stream.h"
#include "qorzen/base/packetizer.h"
#include "qorzen/brx/brx_order.h"
#include "qorzen/brx/brx_parser.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/driver.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/models/zentra_models.h"
#include "rate_reporter.h"
#include "sim/brx_writer.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_model.h"
#include "sim/simulated_script_engine.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using bench::CanRecord;
using bench::DecodeReads;
using bench::EthernetRecord;
using bench::Frame;
using bench::Ignore;
using qorzen::Packetizer;
using qorzen::test::BRXWriter;

constexpr size_t LogBytes = 64 << 20;
constexpr size_t DiskRead = 64 << 10;
constexpr size_t LiveRead = 64 << 10;
// The most a logged message may cost, in live ones.
constexpr double Goal = 2.5;
// The most a window of 1 % of a log may cost, in whole logs.
constexpr double WindowGoal = 0.05;

// Script-engine numbers of the networks the messages travel on.
constexpr uint8_t RuneletCan = 0;       // NetID 1
constexpr uint8_t RuneletCanFd = 5;     // NetID 42
constexpr uint8_t RuneletEthernet = 29; // NetID 93

// A spread message of `record`: its timestamp goes into the first record,
// reading puts it back at bytes 16-23.
std::vector<BRXWriter::Record> Spread(uint8_t type, uint16_t slot, uint8_t network,
                                      const std::vector<uint8_t>& record) {
    BRXWriter::Spread m{.type = type, .slot = slot, .key = 1, .network = network};
    m.timestamp = BRXWriter::getU32(record, 16) | (uint64_t(BRXWriter::getU32(record, 20)) << 32);
    m.body.assign(record.begin(), record.begin() + 16);
    m.body.insert(m.body.end(), record.begin() + 24, record.end());
    return BRXWriter::spread(m);
}

struct Traffic {
    std::vector<uint8_t> log;
    std::vector<uint8_t> live;
    size_t messages = 0;
};

// Per round, as in a busy log: eight classic and four FD CAN frames and one
// 1,500-byte Ethernet frame, the spread ones interleaved in their slots.
const Traffic& MakeTraffic() {
    static const Traffic traffic = [] {
        Traffic t;
        const Packetizer p(Ignore);
        t.log.reserve(LogBytes + 4096);
        for (uint32_t seq = 0; t.log.size() < LogBytes; ++seq) {
            std::vector<std::vector<BRXWriter::Record>> spread;
            std::vector<BRXWriter::Record> whole;
            for (uint32_t i = 0; i < 8; ++i) {
                const auto record = CanRecord(seq * 16 + i, false);
                whole.push_back(BRXWriter::messageRecord(1, record, RuneletCan));
                const auto frame = Frame(p, 1, record);
                t.live.insert(t.live.end(), frame.begin(), frame.end());
            }
            for (uint16_t i = 0; i < 4; ++i) {
                const auto record = CanRecord(seq * 16 + 8 + i, true);
                spread.push_back(Spread(0x0E, i, RuneletCanFd, record));
                const auto frame = Frame(p, 42, record);
                t.live.insert(t.live.end(), frame.begin(), frame.end());
            }
            // Timed after the round's CAN frames, as a device logs them.
            auto ethernet = EthernetRecord(seq);
            bench::Put(ethernet, 16, (seq * 16 + 12) * 40ull, 8);
            spread.push_back(Spread(0x0D, 0, RuneletEthernet, ethernet));
            const auto frame = Frame(p, 93, ethernet);
            t.live.insert(t.live.end(), frame.begin(), frame.end());

            auto records = BRXWriter::interleave(spread);
            for (size_t i = 0; i < whole.size(); ++i)
                records.insert(records.begin() + std::ptrdiff_t(3 * i), whole[i]);
            for (const auto& r : records)
                t.log.insert(t.log.end(), r.begin(), r.end());
            t.messages += 13;
        }
        return t;
    }();
    return traffic;
}

// One pass over the log as an extraction makes it; the messages decoded,
// or none when a step failed.
size_t ExtractLog(const Traffic& t, qorzen::Decoder& decoder) {
    qorzen::BRXParser parser(Ignore, qorzen::BRXParser::Settings::MessageRecordsOnly);
    std::vector<std::shared_ptr<qorzen::Packet>> packets;
    size_t decoded = 0;
    for (size_t offset = 0; offset < t.log.size();) {
        size_t consumed = 0;
        const size_t n = std::min(DiskRead, t.log.size() - offset);
        if (!parser.parseBytes(t.log.data() + offset, n, consumed) || consumed == 0)
            return 0;
        offset += consumed;
        packets.clear();
        if (!parser.extractMessagePackets(packets))
            return 0;
        for (const auto& packet : packets) {
            std::shared_ptr<qorzen::Message> message;
            if (decoder.decode(message, packet))
                ++decoded;
            benchmark::DoNotOptimize(message.get());
        }
    }
    return decoded;
}

void Logged(benchmark::State& state) {
    const Traffic& t = MakeTraffic();
    qorzen::Decoder decoder(Ignore);
    size_t decoded = 0;
    for (auto _ : state)
        decoded += ExtractLog(t, decoder);
    if (decoded != t.messages * state.iterations())
        state.SkipWithError("not every logged message decoded");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.log.size()));
    state.SetItemsProcessed(int64_t(decoded));
}

void Live(benchmark::State& state) {
    const Traffic& t = MakeTraffic();
    qorzen::RingBuffer ring(qorzen::Driver::RxRingSize);
    Packetizer packetizer(Ignore);
    qorzen::Decoder decoder(Ignore);
    size_t decoded = 0;
    for (auto _ : state) {
        if (!DecodeReads(t.live, LiveRead, ring, packetizer, decoder, decoded)) {
            state.SkipWithError("ring full");
            return;
        }
    }
    if (decoded != t.messages * state.iterations())
        state.SkipWithError("not every live message decoded");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.live.size()));
    state.SetItemsProcessed(int64_t(decoded));
}

using Clock = std::chrono::steady_clock;

template <class Work> double Seconds(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A logged message's time in live ones, the two timed in alternation, the
// fastest of many rounds each (as many as the packetizer bench takes), so
// that a busy machine slows both alike.
double LoggedToLive() {
    constexpr int Rounds = 40;
    const Traffic& t = MakeTraffic();
    qorzen::Decoder logDecoder(Ignore);
    qorzen::RingBuffer ring(qorzen::Driver::RxRingSize);
    Packetizer packetizer(Ignore);
    qorzen::Decoder liveDecoder(Ignore);
    double logged = 1e300, live = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        logged = std::min(logged, Seconds([&] {
                              if (ExtractLog(t, logDecoder) != t.messages)
                                  std::printf("not every logged message decoded\n");
                          }));
        live = std::min(
            live, Seconds([&] {
                size_t decoded = 0;
                if (!DecodeReads(t.live, LiveRead, ring, packetizer, liveDecoder, decoded) ||
                    decoded != t.messages)
                    std::printf("not every live message decoded\n");
            }));
    }
    const double n = double(t.messages);
    std::printf("logged: %.2f M messages/s, live: %.2f M messages/s (fastest of %d each)\n",
                n / logged / 1e6, n / live / 1e6, Rounds);
    return logged / live;
}

// A log area of 1 GiB whose reads are made up as they are asked: one whole
// CAN message a slot, a microsecond (40 ticks) apart.
constexpr uint64_t AreaStart = qorzen::Device::BRXAreaStart;
constexpr uint64_t AreaLength = uint64_t{1} << 30;
constexpr uint64_t FirstTicks = 1000000;
constexpr uint64_t TicksApart = 40;
constexpr uint64_t ScriptTicks = 1000;

class MadeUpCard : public qorzen::Disk::ReadDriver {
public:
    // The read requests it answered, and their bytes.
    uint64_t requests = 0;
    uint64_t bytes = 0;

    std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {512, 65536}; }
    qorzen::Disk::Access getPossibleAccess() const override {
        return qorzen::Disk::Access::BRXArea;
    }
    std::optional<uint64_t> readLogicalDiskAligned(qorzen::Communication&,
                                                   const qorzen::ReportFunction&, uint64_t position,
                                                   uint8_t* into, uint64_t amount,
                                                   std::chrono::milliseconds,
                                                   qorzen::Disk::MemoryType) override {
        ++requests;
        bytes += amount;
        std::memset(into, 0, amount);
        for (uint64_t at = 0; at < amount; at += 32) {
            const uint64_t p = position + at;
            if (p == 32) {
                // The script's creation, at bytes 48-55 of the first sector.
                BRXWriter::Record header(32, 0);
                BRXWriter::putU64(header, 16, ScriptTicks);
                std::memcpy(into + at, header.data(), std::min<uint64_t>(32, amount - at));
            }
            if (p < AreaStart || p >= AreaStart + AreaLength)
                continue;
            const uint64_t slot = (p - AreaStart) / 32;
            const auto r = BRXWriter::messageRecord(1, FirstTicks + slot * TicksApart, 0);
            std::memcpy(into + at, r.data(), std::min<uint64_t>(32, amount - at));
        }
        return amount;
    }
};

class Reader : public qorzen::ZentraONYX2 {
public:
    using ZentraONYX2::ZentraONYX2;
    MadeUpCard& readMadeUp() {
        auto card = std::make_unique<MadeUpCard>();
        auto& made = *card;
        diskReadDriver = std::move(card);
        return made;
    }
};

struct Requests {
    uint64_t count = 0;
    uint64_t bytes = 0;
};

// The requests and bytes `work` has the card answer.
template <class Work> Requests Counted(MadeUpCard& card, Work&& work) {
    const Requests before{card.requests, card.bytes};
    work();
    return {card.requests - before.count, card.bytes - before.bytes};
}

// A window of 1 % of the area against the whole log, in alternation.
double WindowToWhole() {
    auto device = std::make_shared<qorzen::sim::SimulatedDevice>();
    qorzen::sim::BehaveAsAttached(*device);
    device->serveDisks();
    qorzen::sim::SimulatedScriptEngine engine{*device};
    engine.set(0, 1);
    engine.set(6, (AreaStart + AreaLength) / 512 - 1);
    auto reader = qorzen::sim::MakeModelOver<Reader>(device, "ZentraONYX2");
    if (!reader->open()) {
        std::printf("the simulated device did not open\n");
        return 0;
    }
    MadeUpCard& card = reader->readMadeUp();
    std::atomic<size_t> seen{0};
    reader->getCommunication()->addMessageCallback(std::make_shared<qorzen::MessageCallback>(
        [&](std::shared_ptr<qorzen::Message>) { ++seen; }));
    const uint64_t slots = AreaLength / 32;
    qorzen::BRXExtractionSettings whole;
    qorzen::BRXExtractionSettings window;
    const uint64_t from = FirstTicks + slots / 2 * TicksApart;
    window.filters = {
        {qorzen::BRXMessageReadFilter::AnyKey, from, from + slots / 100 * TicksApart}};
    // The area read alone, in the extraction's chunks: what a window costs
    // that reads every record's time.
    std::vector<uint8_t> chunk(DiskRead);
    const auto readArea = [&] {
        for (uint64_t at = AreaStart; at < AreaStart + AreaLength; at += DiskRead)
            if (!reader->readLogicalDisk(at, chunk.data(), DiskRead, std::chrono::seconds(2),
                                         qorzen::Disk::MemoryType::SD))
                std::printf("the area did not read\n");
    };
    // A window of the whole log: the walk goes over what the window reads.
    qorzen::BRXExtractionSettings wholeWindow;
    wholeWindow.filters = {qorzen::BRXMessageReadFilter{}};
    double all = 1e300, part = 1e300, bare = 1e300, allWindow = 1e300;
    size_t allSeen = 0, partSeen = 0, allWindowSeen = 0;
    Requests allRead, partRead, bareRead, allWindowRead;
    for (int round = 0; round < 3; ++round) {
        seen = 0;
        allRead =
            Counted(card, [&] { all = std::min(all, Seconds([&] { reader->readBRX(whole); })); });
        allSeen = seen.exchange(0);
        allWindowRead = Counted(card, [&] {
            allWindow = std::min(allWindow, Seconds([&] { reader->readBRX(wholeWindow); }));
        });
        allWindowSeen = seen.exchange(0);
        partRead = Counted(
            card, [&] { part = std::min(part, Seconds([&] { reader->readBRX(window); })); });
        partSeen = seen.exchange(0);
        bareRead = Counted(card, [&] { bare = std::min(bare, Seconds(readArea)); });
    }
    reader->close();
    std::printf("whole log: %zu messages in %.2f s; a 1 %% window: %zu messages in %.2f s\n",
                allSeen, all, partSeen, part);
    const auto mib = [](const Requests& r) {
        return double(r.bytes) / double(1 << 20);
    };
    std::printf("card reads: whole log %llu requests, %.1f MiB; a 1 %% window %llu requests, "
                "%.1f MiB\n",
                static_cast<unsigned long long>(allRead.count), mib(allRead),
                static_cast<unsigned long long>(partRead.count), mib(partRead));
    std::printf("the area read alone: %llu requests, %.1f MiB in %.2f s, %.3f of the whole log\n",
                static_cast<unsigned long long>(bareRead.count), mib(bareRead), bare, bare / all);
    std::printf("a window of the whole log: %zu messages in %.2f s, %llu requests, %.1f MiB, %.3f "
                "of the whole log\n",
                allWindowSeen, allWindow, static_cast<unsigned long long>(allWindowRead.count),
                mib(allWindowRead), allWindow / all);
    return part / all;
}

// The order walk over the busy log in memory against its extraction, in
// alternation: what the walk adds to a window beyond the card's reads.
double WalkToExtraction() {
    const Traffic& t = MakeTraffic();
    qorzen::brx::Card card;
    card.read = [&](uint64_t position, uint8_t* into, uint64_t amount) -> std::optional<uint64_t> {
        const uint64_t at = position - AreaStart;
        if (position < AreaStart || at > t.log.size())
            return std::nullopt;
        const uint64_t n = std::min<uint64_t>(amount, t.log.size() - at);
        std::memcpy(into, t.log.data() + at, n);
        return n;
    };
    // The log sits at the area's start and fills it but for its last slots.
    qorzen::BRXMetadata metadata;
    metadata.firstRecordLocation = AreaStart;
    metadata.diskSize = AreaStart + (t.log.size() + 512) / 512 * 512;
    metadata.bufferEnd = AreaStart + t.log.size();
    qorzen::Decoder decoder(Ignore);
    double walked = 1e300, extracted = 1e300;
    for (int round = 0; round < 15; ++round) {
        walked = std::min(walked, Seconds([&] {
                              qorzen::BRXLogWalk walk;
                              if (qorzen::brx::WalkLog(card, metadata, walk))
                                  std::printf("the walk refused the busy log\n");
                              benchmark::DoNotOptimize(walk.marks.data());
                          }));
        extracted = std::min(extracted, Seconds([&] {
                                 if (ExtractLog(t, decoder) != t.messages)
                                     std::printf("not every logged message decoded\n");
                             }));
    }
    std::printf("the order walk over the busy log: %.1f ms, its extraction %.1f ms (fastest of 15 "
                "each)\n",
                walked * 1e3, extracted * 1e3);
    return walked / extracted;
}

// The machine is shared: the median of several runs is the figure.
void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(Logged)->Apply(Configure);
BENCHMARK(Live)->Apply(Configure);

} // namespace

int main(int argc, char** argv) {
    // A filter names the benchmarks to run, for a profile: the summary's
    // figures are left out. PD_BRX_BENCH_ONLY=ratio, walk or window prints
    // that figure alone, after no benchmark.
    const bool filtered = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        return std::strncmp(arg, "--benchmark_filter", 18) == 0;
    });
    const char* only = std::getenv("PD_BRX_BENCH_ONLY");
    const auto wanted = [&](const char* figure) {
        return !only || std::strcmp(only, figure) == 0;
    };
    benchmark::Initialize(&argc, argv);
    if (!only) {
        RateReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::fflush(stdout);
    }
    if (filtered) {
        benchmark::Shutdown();
        return 0;
    }
    if (wanted("ratio")) {
        const double ratio = LoggedToLive();
        std::printf("time per logged message: %.2f of the live one (goal at most %.1f): %s\n",
                    ratio, Goal, ratio <= Goal ? "met" : "NOT met");
    }
    if (wanted("walk")) {
        const double walk = WalkToExtraction();
        std::printf("the order walk: %.3f of the extraction\n", walk);
    }
    if (wanted("window")) {
        const double window = WindowToWhole();
        std::printf("a 1 %% window: %.3f of the whole log (goal at most %.2f): %s\n", window,
                    WindowGoal, window > 0 && window <= WindowGoal ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
