// Packets cost no heap allocation once the packetizer's storage has grown to
// the traffic: the program's operator new is counted, and a stream of every
// pooled packet form is read again and again, its packets let go after each
// read or some of them kept.
#include "qorzen/base/packetizer.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <vector>

namespace {

std::atomic<size_t> allocations{0};

void* Take(size_t n) {
    ++allocations;
    return std::malloc(n == 0 ? 1 : n);
}

} // namespace

void* operator new(size_t n) {
    if (void* p = Take(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return Take(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return Take(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace qorzen {
namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& stream, const Bytes& packet) {
    stream.insert(stream.end(), packet.begin(), packet.end());
}

// Short packets of every length, long ones from empty to the largest pooled
// payload on several networks, disk data of odd and even length, and noise
// between packets.
Bytes MixedStream() {
    Bytes stream;
    for (unsigned round = 0; round < 40; ++round) {
        for (uint8_t length = 1; length <= 15; ++length) {
            Bytes payload(length, uint8_t(round + length));
            Bytes packet = {0xAA, uint8_t(length << 4 | 1)};
            packet.insert(packet.end(), payload.begin(), payload.end());
            packet.push_back(Packetizer::QORChecksum(payload));
            Append(stream, packet);
        }
        for (size_t size :
             {size_t{0}, size_t{24}, size_t{64}, size_t{65}, size_t{1500}, size_t{2048}}) {
            const size_t total = size + 6;
            const uint16_t netId = round % 2 ? 93 : 1;
            Bytes packet = {0xAA,           0x00,
                            uint8_t(total), uint8_t(total >> 8),
                            uint8_t(netId), uint8_t(netId >> 8)};
            packet.resize(total, uint8_t(round));
            Append(stream, packet);
        }
        const size_t disk = 2 + round % 2;
        Append(stream, {0xAA, 0xAA, 0xAA, 0x55, 0x55, uint8_t(disk), 0x00});
        Append(stream, Bytes(disk, 0x5A));
        if (disk % 2 == 0)
            stream.push_back(0x41);
        Append(stream, {0x00, 0x13, 0x41});
    }
    return stream;
}

struct Pass {
    size_t packets = 0;
    size_t reads = 0;
    size_t allocations = 0;
};

// One pass of `stream` in uneven reads; every `keepEvery`th packet is kept
// in `kept` (none when 0), the rest let go after their read.
Pass ReadStream(Packetizer& packetizer, RingBuffer& ring, const Bytes& stream, size_t keepEvery,
                std::vector<std::shared_ptr<Packet>>& kept) {
    kept.reserve(kept.size() + stream.size());
    const size_t sizes[] = {65536, 4096, 777, 20000};
    Pass pass;
    const size_t before = allocations;
    for (size_t from = 0; from < stream.size(); ++pass.reads) {
        const size_t n = std::min(sizes[pass.reads % std::size(sizes)], stream.size() - from);
        EXPECT_TRUE(ring.write(stream.data() + from, n));
        from += n;
        if (!packetizer.input(ring))
            continue;
        for (const auto& packet : packetizer.output()) {
            ++pass.packets;
            if (keepEvery != 0 && pass.packets % keepEvery == 0)
                kept.push_back(packet);
        }
    }
    pass.allocations = allocations - before;
    return pass;
}

// The ready list handed out is one allocation a read; a kept packet is one
// the pool lets go, and replaces with a new one (two allocations) when its
// turn comes.
TEST(PacketAllocationTest, PacketsCostNoAllocationOnceStorageHasGrown) {
    const Bytes stream = MixedStream();
    for (size_t keepEvery : {size_t{0}, size_t{7}}) {
        SCOPED_TRACE(keepEvery);
        Packetizer packetizer([](APIEvent::Type, APIEvent::Severity) {});
        RingBuffer ring(512 * 1024);
        std::vector<std::shared_ptr<Packet>> kept;
        ReadStream(packetizer, ring, stream, keepEvery, kept); // storage grows
        kept.clear();
        const Pass pass = ReadStream(packetizer, ring, stream, keepEvery, kept);
        EXPECT_GT(pass.packets, 50 * pass.reads);
        EXPECT_LE(pass.allocations, pass.reads + 2 * kept.size())
            << pass.packets << " packets in " << pass.reads << " reads, " << kept.size() << " kept";
    }
}

} // namespace
} // namespace qorzen
