// Stream packetizer throughput on a synthetic device stream against memcpy of
// the same bytes, both measured in this run; the ratio is printed at the end
// with its goal of at least 0.3 of memcpy on mixed traffic.
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/driver.h"
#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using qorzen::Packetizer;

constexpr size_t StreamBytes = 8 << 20;
constexpr size_t ReadSize = 64 << 10; // one transport read

Packetizer MakePacketizer() {
    return Packetizer([](qorzen::APIEvent::Type, qorzen::APIEvent::Severity) {});
}

// As the device sends it: its checksum covers the payload alone (not the
// header byte, as a sent packet's does), then a pad byte.
std::vector<uint8_t> ShortCan(uint8_t seed) {
    std::vector<uint8_t> payload;
    for (int i = 0; i < 8; ++i)
        payload.push_back(uint8_t(seed + i));
    std::vector<uint8_t> packet = {0xAA, 0x81}; // 8 payload bytes on NetID 1
    packet.insert(packet.end(), payload.begin(), payload.end());
    packet.push_back(Packetizer::QORChecksum(payload));
    packet.push_back(0x41);
    return packet;
}

std::vector<uint8_t> LongPacket(const Packetizer& p, uint16_t netId, size_t payload, uint8_t seed) {
    const size_t total = payload + 6;
    std::vector<uint8_t> packet = {0x00, uint8_t(total), uint8_t(total >> 8), uint8_t(netId),
                                   uint8_t(netId >> 8)};
    // packetWrap adds the sync byte; the length field counts it.
    for (size_t i = 0; i < payload; ++i)
        packet.push_back(uint8_t(seed + i));
    p.packetWrap(packet, false);
    return packet;
}

// Mixed: per round four short CAN packets, four long-form CAN-sized packets
// (24-byte payload) and one 1,500-byte Ethernet-sized packet.
std::vector<uint8_t> MakeStream(bool mixed) {
    const Packetizer p = MakePacketizer();
    std::vector<uint8_t> stream;
    stream.reserve(StreamBytes + 4096);
    for (uint8_t seed = 0; stream.size() < StreamBytes; ++seed) {
        std::vector<std::vector<uint8_t>> round;
        for (int i = 0; i < 4; ++i) {
            round.push_back(ShortCan(uint8_t(seed + i)));
            round.push_back(LongPacket(p, 1, 24, uint8_t(seed + i)));
        }
        if (mixed)
            round.push_back(LongPacket(p, 93, 1500, seed));
        for (const auto& packet : round)
            stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return stream;
}

void Packetize(benchmark::State& state, bool mixed) {
    const std::vector<uint8_t> stream = MakeStream(mixed);
    qorzen::RingBuffer ring(qorzen::Driver::RxRingSize);
    Packetizer packetizer = MakePacketizer();
    size_t packets = 0;
    for (auto _ : state) {
        for (size_t offset = 0; offset < stream.size(); offset += ReadSize) {
            const size_t n = std::min(ReadSize, stream.size() - offset);
            if (!ring.write(stream.data() + offset, n)) {
                state.SkipWithError("ring full");
                return;
            }
            if (packetizer.input(ring)) {
                auto out = packetizer.output();
                packets += out.size();
                benchmark::DoNotOptimize(out.data());
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.counters["packets/s"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
}

void Memcpy(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream(true);
    std::vector<uint8_t> copy(stream.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), stream.data(), stream.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

// The machine is shared: the median of several runs is the figure.
void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(Packetize, mixed, true)->Apply(Configure);
BENCHMARK_CAPTURE(Packetize, can_only, false)->Apply(Configure);
BENCHMARK(Memcpy)->Apply(Configure);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double copy = reporter.rate("Memcpy", "bytes_per_second");
    for (const char* name : {"Packetize/mixed", "Packetize/can_only"}) {
        const double rate = reporter.rate(name, "bytes_per_second");
        if (rate > 0 && copy > 0)
            std::printf("%-20s %7.2f GB/s, %.3f of memcpy (%.2f GB/s)\n", name, rate / 1e9,
                        rate / copy, copy / 1e9);
    }
    const double mixed = reporter.rate("Packetize/mixed", "bytes_per_second");
    if (mixed > 0 && copy > 0)
        std::printf("mixed traffic: %.3f of memcpy (goal at least 0.300): %s\n", mixed / copy,
                    mixed / copy >= 0.3 ? "met" : "NOT met");
    benchmark::Shutdown();
    return 0;
}
