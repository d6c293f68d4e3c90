// Receive path throughput: a synthetic device stream through the stream
// packetizer and the packet decoder into message objects, the work the read
// thread does before it dispatches. Measured per kind of traffic (classic CAN,
// CAN FD with 64 data bytes, 1,500-byte Ethernet frames) and mixed; the
// summary prints messages and bytes per second and the classic CAN rate
// against the 5 million frames per second goal. The rate of dispatching to a
// registered callback belongs to the communication object and is measured
// there.
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/driver.h"
#include "qorzen/communication/packetizer.h"
#include "rate_reporter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using qorzen::Packetizer;

constexpr size_t StreamBytes = 8 << 20;
constexpr size_t ReadSize = 64 << 10; // one transport read

void Ignore(qorzen::APIEvent::Type, qorzen::APIEvent::Severity) {}

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One long-form packet on `netId`, as the device sends it.
std::vector<uint8_t> Frame(const Packetizer& p, uint16_t netId,
                           const std::vector<uint8_t>& payload) {
    // Header byte, length counted from the sync byte, NetID, payload.
    std::vector<uint8_t> packet(5 + payload.size(), 0);
    Put(packet, 1, payload.size() + 6, 2);
    Put(packet, 3, netId, 2);
    std::copy(payload.begin(), payload.end(), packet.begin() + 5);
    p.packetWrap(packet, false);
    return packet;
}

// The CAN receive record: 24 bytes, plus bytes 8 and up of a long FD frame
// from offset 28.
std::vector<uint8_t> CanRecord(uint32_t seq, bool fd) {
    std::vector<uint8_t> b(fd ? 28 + 56 : 24, 0);
    uint16_t word0 = uint16_t((seq & 0x7FF) << 2);
    if (fd)
        word0 |= 1 << 13 | 1 << 14;
    Put(b, 0, word0, 2);
    b[4] = fd ? 15 : 8;
    for (int i = 0; i < 8; ++i)
        b[6 + i] = uint8_t(seq + i);
    Put(b, 16, seq * 40ull, 8);
    if (fd) {
        b[23] |= 0x80;
        for (size_t i = 28; i < b.size(); ++i)
            b[i] = uint8_t(seq + i);
    }
    return b;
}

std::vector<uint8_t> EthernetRecord(uint32_t seq) {
    std::vector<uint8_t> b(28 + 1500, uint8_t(seq));
    std::fill(b.begin(), b.begin() + 28, 0);
    Put(b, 16, seq * 40ull, 8);
    Put(b, 26, 1500, 2);
    return b;
}

enum class Traffic { Can, CanFd, Ethernet, Mixed };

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
        for (size_t offset = 0; offset < stream.bytes.size(); offset += ReadSize) {
            const size_t n = std::min(ReadSize, stream.bytes.size() - offset);
            if (!ring.write(stream.bytes.data() + offset, n)) {
                state.SkipWithError("ring full");
                return;
            }
            if (!packetizer.input(ring))
                continue;
            for (const auto& packet : packetizer.output()) {
                std::shared_ptr<qorzen::Message> message;
                if (decoder.decode(message, packet))
                    ++decoded;
                benchmark::DoNotOptimize(message.get());
            }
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
BENCHMARK_CAPTURE(DecodeOnly, can, Traffic::Can)->Apply(Configure);
BENCHMARK_CAPTURE(DecodeOnly, ethernet_1500, Traffic::Ethernet)->Apply(Configure);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, counters] : reporter.counters)
        std::printf("%-26s %8.2f M messages/s %8.1f MB/s\n", name.c_str(),
                    reporter.rate(name, "items_per_second") / 1e6,
                    reporter.rate(name, "bytes_per_second") / 1e6);
    if (reporter.counters.count("Decode/can")) {
        const double can = reporter.rate("Decode/can", "items_per_second");
        std::printf("classic CAN: %.2f M frames/s on one core (goal 5.00 M): %s\n", can / 1e6,
                    can >= 5e6 ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
