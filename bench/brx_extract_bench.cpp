// Logged messages against live ones: a synthetic BRX log of 64 MiB (classic
// CAN in whole-message records, CAN FD and Ethernet spread over records in
// interleaved slots) parsed, extracted and decoded in disk-sized reads,
// against the packetizer and decoder of the same messages as the device's
// live byte stream, both in this run. The summary prints both message rates
// and the time per logged message as a multiple of the live one (goal: at
// most 2.5).
#include "device_stream.h"
#include "qorzen/base/packetizer.h"
#include "qorzen/brx/brx_parser.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/driver.h"
#include "rate_reporter.h"
#include "sim/brx_writer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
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
            const auto ethernet = EthernetRecord(seq);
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

void Logged(benchmark::State& state) {
    const Traffic& t = MakeTraffic();
    qorzen::Decoder decoder(Ignore);
    size_t decoded = 0;
    for (auto _ : state) {
        qorzen::BRXParser parser(Ignore, qorzen::BRXParser::Settings::MessageRecordsOnly);
        std::vector<std::shared_ptr<qorzen::Packet>> packets;
        for (size_t offset = 0; offset < t.log.size();) {
            size_t consumed = 0;
            const size_t n = std::min(DiskRead, t.log.size() - offset);
            if (!parser.parseBytes(t.log.data() + offset, n, consumed) || consumed == 0) {
                state.SkipWithError("log not parsed");
                return;
            }
            offset += consumed;
            packets.clear();
            if (!parser.extractMessagePackets(packets)) {
                state.SkipWithError("packets not extracted");
                return;
            }
            for (const auto& packet : packets) {
                std::shared_ptr<qorzen::Message> message;
                if (decoder.decode(message, packet))
                    ++decoded;
                benchmark::DoNotOptimize(message.get());
            }
        }
    }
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

// The machine is shared: the median of several runs is the figure.
void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(Logged)->Apply(Configure);
BENCHMARK(Live)->Apply(Configure);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double logged = reporter.rate("Logged", "items_per_second");
    const double live = reporter.rate("Live", "items_per_second");
    std::printf("logged: %.2f M messages/s, live: %.2f M messages/s\n", logged / 1e6, live / 1e6);
    if (logged > 0 && live > 0) {
        const double ratio = live / logged;
        std::printf("time per logged message: %.2f of the live one (goal at most %.1f): %s\n",
                    ratio, Goal, ratio <= Goal ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
