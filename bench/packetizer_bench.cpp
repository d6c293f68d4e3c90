// Stream packetizer throughput on a synthetic device stream against memcpy of
// the same bytes, both measured in this run; the ratio is printed at the end
// with its goal of at least 0.3 of memcpy on mixed traffic.
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/driver.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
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
// (24-byte payload) and one 1,500-byte Ethernet-sized packet. Large: packets
// past the pooled long ones, a jumbo Ethernet frame, a 4,000-byte record and a
// 16 KiB one per round.
enum class Traffic { CanOnly, Mixed, Large };

std::vector<uint8_t> MakeStream(Traffic traffic) {
    const Packetizer p = MakePacketizer();
    std::vector<uint8_t> stream;
    stream.reserve(StreamBytes + 4096);
    for (uint8_t seed = 0; stream.size() < StreamBytes; ++seed) {
        std::vector<std::vector<uint8_t>> round;
        if (traffic == Traffic::Large) {
            round.push_back(LongPacket(p, 93, 9028, seed));
            round.push_back(LongPacket(p, 522, 4028, seed));
            round.push_back(LongPacket(p, 93, 16384, seed));
        }
        for (int i = 0; i < 4 && traffic != Traffic::Large; ++i) {
            round.push_back(ShortCan(uint8_t(seed + i)));
            round.push_back(LongPacket(p, 1, 24, uint8_t(seed + i)));
        }
        if (traffic == Traffic::Mixed)
            round.push_back(LongPacket(p, 93, 1500, seed));
        for (const auto& packet : round)
            stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return stream;
}

// Passes the whole stream through the ring and the packetizer, as a transport
// reads it; the number of packets taken.
size_t PacketizeStream(const std::vector<uint8_t>& stream, qorzen::RingBuffer& ring,
                       Packetizer& packetizer) {
    size_t packets = 0;
    for (size_t offset = 0; offset < stream.size(); offset += ReadSize) {
        const size_t n = std::min(ReadSize, stream.size() - offset);
        if (!ring.write(stream.data() + offset, n))
            return 0;
        if (packetizer.input(ring)) {
            auto out = packetizer.output();
            packets += out.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
    return packets;
}

void Packetize(benchmark::State& state, Traffic traffic) {
    const std::vector<uint8_t> stream = MakeStream(traffic);
    qorzen::RingBuffer ring(qorzen::Driver::RxRingSize);
    Packetizer packetizer = MakePacketizer();
    size_t packets = 0;
    for (auto _ : state) {
        const size_t n = PacketizeStream(stream, ring, packetizer);
        if (n == 0) {
            state.SkipWithError("ring full");
            return;
        }
        packets += n;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.counters["packets/s"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
}

void Memcpy(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream(Traffic::Mixed);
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

BENCHMARK_CAPTURE(Packetize, mixed, Traffic::Mixed)->Apply(Configure);
BENCHMARK_CAPTURE(Packetize, can_only, Traffic::CanOnly)->Apply(Configure);
BENCHMARK_CAPTURE(Packetize, large, Traffic::Large)->Apply(Configure);
BENCHMARK(Memcpy)->Apply(Configure);

// The ratio to memcpy from the two timed in alternation, the fastest of many
// rounds each, so that a busy machine slows both alike.
double RatioToMemcpy(Traffic traffic, const char* name) {
    using Clock = std::chrono::steady_clock;
    const std::vector<uint8_t> stream = MakeStream(traffic);
    std::vector<uint8_t> copy(stream.size());
    qorzen::RingBuffer ring(qorzen::Driver::RxRingSize);
    Packetizer packetizer = MakePacketizer();
    auto seconds = [](auto&& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double packetize = 1e300, copied = 1e300;
    for (int round = 0; round < 40; ++round) {
        packetize = std::min(
            packetize,
            seconds([&] { benchmark::DoNotOptimize(PacketizeStream(stream, ring, packetizer)); }));
        copied = std::min(copied, seconds([&] {
                              std::memcpy(copy.data(), stream.data(), stream.size());
                              benchmark::ClobberMemory();
                          }));
    }
    const double bytes = double(stream.size());
    std::printf("%-20s %7.2f GB/s, %.3f of memcpy (%.2f GB/s)\n", name, bytes / packetize / 1e9,
                copied / packetize, bytes / copied / 1e9);
    return copied / packetize;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::fflush(stdout);
    const double mixed = RatioToMemcpy(Traffic::Mixed, "Packetize/mixed");
    RatioToMemcpy(Traffic::CanOnly, "Packetize/can_only");
    RatioToMemcpy(Traffic::Large, "Packetize/large");
    std::printf("mixed traffic: %.3f of memcpy (goal at least 0.300): %s\n", mixed,
                mixed >= 0.3 ? "met" : "NOT met");
    benchmark::Shutdown();
    return 0;
}
