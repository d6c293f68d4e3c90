// Receive path throughput: a synthetic device stream through the stream
// packetizer and the packet decoder into message objects, the work the read
// thread does before it dispatches. Measured per kind of traffic (classic CAN,
// CAN FD with 64 data bytes, 1,500-byte Ethernet frames), mixed, and the
// large packets (jumbo Ethernet frames, 4,000-byte A2B records, disk blocks); the
// summary prints messages and bytes per second, and the classic CAN rate
// against its goal of 12 million frames per second on one core, in reads of
// 64 KiB, 256 KiB (a read after a stall) and 2 MiB (the largest a transport
// makes), the sizes timed in turn and each taken by its fastest round. The
// rate of dispatching to a registered callback belongs to the communication
// object and is measured there.
#include "device_stream.h"
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/driver.h"
#include "rate_reporter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using bench::CanRecord;
using bench::DecodeReads;
using bench::EthernetRecord;
using bench::Frame;
using bench::Ignore;
using qorzen::Packetizer;

constexpr size_t StreamBytes = 8 << 20;
constexpr size_t ReadSize = 64 << 10; // one transport read

enum class Traffic { Can, CanFd, Ethernet, Mixed, Jumbo, A2B, Disk4K, Disk64K };

struct Stream {
    std::vector<uint8_t> bytes;
    size_t messages = 0;
};

Stream MakeStream(Traffic traffic) {
    const Packetizer p(Ignore);
    Stream s;
    s.bytes.reserve(StreamBytes + 4096);
    auto add = [&](const std::vector<uint8_t>& packet) {
        s.bytes.insert(s.bytes.end(), packet.begin(), packet.end());
        ++s.messages;
    };
    for (uint32_t seq = 0; s.bytes.size() < StreamBytes; ++seq) {
        switch (traffic) {
        case Traffic::Can:
            add(Frame(p, 1, CanRecord(seq, false)));
            break;
        case Traffic::CanFd:
            add(Frame(p, 42, CanRecord(seq, true)));
            break;
        case Traffic::Ethernet:
            add(Frame(p, 93, EthernetRecord(seq)));
            break;
        case Traffic::Mixed:
            // Per 1,500-byte frame: eight classic and four FD CAN frames.
            for (int i = 0; i < 8; ++i)
                add(Frame(p, 1, CanRecord(seq * 16 + i, false)));
            for (int i = 0; i < 4; ++i)
                add(Frame(p, 42, CanRecord(seq * 16 + 8 + i, true)));
            add(Frame(p, 93, EthernetRecord(seq)));
            break;
        case Traffic::Jumbo:
            add(Frame(p, 93, EthernetRecord(seq, 9000)));
            break;
        case Traffic::A2B:
            add(Frame(p, 522, std::vector<uint8_t>(4000, uint8_t(seq))));
            break;
        case Traffic::Disk4K:
            add(bench::DiskBlock(seq, 4096));
            break;
        case Traffic::Disk64K:
            add(bench::DiskBlock(seq, 65024));
            break;
        }
    }
    return s;
}

void Decode(benchmark::State& state, Traffic traffic) {
    const Stream stream = MakeStream(traffic);
    qorzen::RingBuffer ring(qorzen::Driver::RxRingSize);
    Packetizer packetizer(Ignore);
    qorzen::Decoder decoder(Ignore);
    size_t decoded = 0;
    for (auto _ : state) {
        if (!DecodeReads(stream.bytes, ReadSize, ring, packetizer, decoder, decoded)) {
            state.SkipWithError("ring full");
            return;
        }
    }
    if (decoded != stream.messages * state.iterations())
        state.SkipWithError("not every packet decoded");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes.size()));
    state.SetItemsProcessed(int64_t(decoded));
}

// The decoder alone on packets already cut, to tell its share from the
// packetizer's.
void DecodeOnly(benchmark::State& state, Traffic traffic) {
    const Stream stream = MakeStream(traffic);
    qorzen::RingBuffer ring(qorzen::Driver::RxRingSize);
    Packetizer packetizer(Ignore);
    std::vector<std::shared_ptr<qorzen::Packet>> packets;
    for (size_t offset = 0; offset < stream.bytes.size(); offset += ReadSize) {
        const size_t n = std::min(ReadSize, stream.bytes.size() - offset);
        ring.write(stream.bytes.data() + offset, n);
        if (packetizer.input(ring))
            for (auto& p : packetizer.output())
                packets.push_back(std::move(p));
    }
    qorzen::Decoder decoder(Ignore);
    size_t decoded = 0;
    for (auto _ : state) {
        for (const auto& packet : packets) {
            std::shared_ptr<qorzen::Message> message;
            if (decoder.decode(message, packet))
                ++decoded;
            benchmark::DoNotOptimize(message.get());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes.size()));
    state.SetItemsProcessed(int64_t(decoded));
}

// The machine is shared: the median of several runs is the figure.
void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(Decode, can, Traffic::Can)->Apply(Configure);
BENCHMARK_CAPTURE(Decode, can_fd_64, Traffic::CanFd)->Apply(Configure);
BENCHMARK_CAPTURE(Decode, ethernet_1500, Traffic::Ethernet)->Apply(Configure);
BENCHMARK_CAPTURE(Decode, mixed, Traffic::Mixed)->Apply(Configure);
BENCHMARK_CAPTURE(Decode, ethernet_9000, Traffic::Jumbo)->Apply(Configure);
BENCHMARK_CAPTURE(Decode, a2b_4000, Traffic::A2B)->Apply(Configure);
BENCHMARK_CAPTURE(Decode, disk_4096, Traffic::Disk4K)->Apply(Configure);
BENCHMARK_CAPTURE(Decode, disk_65024, Traffic::Disk64K)->Apply(Configure);
BENCHMARK_CAPTURE(DecodeOnly, can, Traffic::Can)->Apply(Configure);
BENCHMARK_CAPTURE(DecodeOnly, ethernet_1500, Traffic::Ethernet)->Apply(Configure);

// The classic CAN rate in reads of each size, the sizes taken in turn round
// after round and each kept by its fastest round, so that a busy spell slows
// none alone; true when every size holds the goal.
bool ClassicCanRates() {
    using Clock = std::chrono::steady_clock;
    constexpr double Goal = 12e6;
    constexpr size_t Reads[] = {64 << 10, 256 << 10, 2 << 20};
    const Stream stream = MakeStream(Traffic::Can);
    qorzen::RingBuffer ring(4 << 20);
    Packetizer packetizer(Ignore);
    qorzen::Decoder decoder(Ignore);
    double fastest[std::size(Reads)];
    std::fill(std::begin(fastest), std::end(fastest), 1e300);
    for (int round = 0; round < 30; ++round) {
        for (size_t i = 0; i < std::size(Reads); ++i) {
            size_t decoded = 0;
            const auto start = Clock::now();
            const bool read =
                DecodeReads(stream.bytes, Reads[i], ring, packetizer, decoder, decoded);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!read || decoded != stream.messages) {
                std::printf("classic CAN: not every frame decoded\n");
                return false;
            }
            fastest[i] = std::min(fastest[i], seconds);
        }
    }
    bool met = true;
    for (size_t i = 0; i < std::size(Reads); ++i) {
        const double rate = double(stream.messages) / fastest[i];
        met = met && rate >= Goal;
        std::printf("classic CAN, reads of %4zu KiB: %.2f M frames/s on one core (goal at least "
                    "%.2f M): %s\n",
                    Reads[i] >> 10, rate / 1e6, Goal / 1e6, rate >= Goal ? "met" : "NOT met");
    }
    return met;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, counters] : reporter.counters)
        std::printf("%-26s %8.2f M messages/s %8.1f MB/s\n", name.c_str(),
                    reporter.rate(name, "items_per_second") / 1e6,
                    reporter.rate(name, "bytes_per_second") / 1e6);
    std::fflush(stdout);
    std::printf("classic CAN at every read size: %s\n", ClassicCanRates() ? "met" : "NOT met");
    benchmark::Shutdown();
    return 0;
}
