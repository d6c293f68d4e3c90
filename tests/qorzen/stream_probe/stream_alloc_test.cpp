// Allocations per packet through the packetizer and decoder, counted by this
// program's own operator new, for each kind of steady traffic in reads from 1
// byte to 2 MiB.
#include "qorzen/base/packetizer.h"
#include "qorzen/base/ring_buffer.h"
#include "qorzen/communication/decoder.h"
#include "tests/qorzen/stream_probe/device_records.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <vector>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    operator delete(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace stream_probe {
namespace {

using namespace qorzen;

void Ignore(APIEvent::Type, APIEvent::Severity) {}

// The read thread's path: ring, packetizer, decoder, messages let go at once.
struct ReadPath {
    RingBuffer ring{4 << 20};
    Packetizer packetizer{Ignore};
    Decoder decoder{Ignore};
    std::vector<std::shared_ptr<Packet>> packets;
    size_t messages = 0;

    void feed(const Bytes& bytes, size_t read) {
        for (size_t at = 0; at < bytes.size(); at += read) {
            const size_t n = std::min(read, bytes.size() - at);
            ASSERT_TRUE(ring.write(bytes.data() + at, n));
            if (!packetizer.input(ring))
                continue;
            packetizer.output(packets);
            for (const auto& packet : packets) {
                std::shared_ptr<Message> message;
                if (!decoder.decode(message, packet))
                    continue;
                ++messages;
            }
            packets.clear();
        }
    }
};

// A stream of `count` records of `kind`, sized as `size` gives.
template <typename Size> Stream KindStream(Kind kind, size_t count, Size size) {
    Rng rng(unsigned(kind) + 1);
    Stream s;
    while (s.packets.size() < count)
        AddRecord(s, rng, kind, size(rng));
    return s;
}

size_t Any(Rng&) {
    return 0;
}

struct Traffic {
    const char* name;
    Stream stream;
};

std::vector<Traffic> SteadyTraffic(size_t count) {
    std::vector<Traffic> t;
    for (Kind kind : AllKinds)
        t.push_back({"kind", KindStream(kind, count, Any)});
    const char* names[] = {"CAN", "device CAN", "Ethernet", "AE",   "LIN",    "FlexRay",
                           "I2C", "A2B",        "SPI",      "MDIO", "K-Line", "disk data"};
    for (size_t i = 0; i < t.size(); ++i)
        t[i].name = names[i];
    // Every kind in one read, in turn.
    Rng rng(9);
    Stream mixed;
    while (mixed.packets.size() < 2 * count)
        AddRecord(mixed, rng, AllKinds[rng() % std::size(AllKinds)]);
    t.push_back({"mixed", std::move(mixed)});
    return t;
}

// A steady stream of every kind and of all kinds in turn, read at sizes from
// 1 byte to 2 MiB, the messages let go at once: once two passes have grown
// the path, a third of the same stream allocates nothing.
TEST(StreamAllocTest, SteadyTrafficOfEveryKindAllocatesNothingAtAnyReadSize) {
    const auto shortTraffic = SteadyTraffic(300);
    const auto traffic = SteadyTraffic(6000);
    const size_t reads[] = {1, 7, 24, 1000, 4096, 64 << 10, 256 << 10, 2 << 20};
    for (size_t k = 0; k < traffic.size(); ++k) {
        for (size_t read : reads) {
            // Reads of a few bytes take long: a shorter stream will do.
            const Traffic& t = read < 4096 ? shortTraffic[k] : traffic[k];
            const Bytes& bytes = t.stream.bytes;
            // Two passes grow the pools and the read thread's lists.
            ReadPath path;
            path.feed(bytes, read);
            const size_t firstPass = path.messages;
            path.feed(bytes, read);
            const size_t before = path.messages;
            allocations = 0;
            counting = true;
            path.feed(bytes, read);
            counting = false;
            const size_t messages = path.messages - before;
            // Every pass decodes all that the first did.
            EXPECT_EQ(messages, firstPass) << t.name;
            EXPECT_GT(messages, t.stream.packets.size() / 10) << t.name;
            EXPECT_EQ(allocations, 0)
                << t.name << ", reads of " << read << ": " << messages << " messages";
        }
    }
}

// Packets past the packetizer's short and long ones: payloads just under and
// over 2,048 and 4,096 bytes, 4,000-byte A2B records, jumbo Ethernet frames,
// disk blocks of 4 KiB to 64 KiB and packets of every room in turn, large
// ones with small ones of their kind between, read at 1 byte to 2 MiB: once
// two passes have grown the path, a third allocates nothing.
TEST(StreamAllocTest, LargePacketsOfEverySizeAllocateNothingAtAnyReadSize) {
    struct Case {
        const char* name;
        Kind kind;
        std::vector<size_t> sizes; // taken in turn
    };
    // A2B records are 28 bytes of header and the data.
    const Case cases[] = {
        {"A2B payloads of 2,047 to 2,049 bytes", Kind::A2B, {2019, 2020, 2021}},
        {"A2B payloads of 4,095 to 4,097 bytes", Kind::A2B, {4067, 4068, 4069}},
        {"A2B records of 4,000 bytes", Kind::A2B, {3972}},
        {"jumbo Ethernet", Kind::Ethernet, {9000}},
        {"jumbo and small Ethernet in turn", Kind::Ethernet, {9000, 60, 4000, 100, 1500}},
        {"disk blocks of 4,095 to 4,097 bytes", Kind::Disk, {4095, 4096, 4097}},
        {"disk blocks of 64 KiB", Kind::Disk, {65024, 65535}},
        {"disk blocks large and small in turn", Kind::Disk, {65024, 512, 8192, 1, 2048, 33}},
        {"disk blocks of every room", Kind::Disk, {2049, 5000, 10000, 20000, 40000, 65535}},
    };
    const size_t reads[] = {1, 7, 4096, 64 << 10, 256 << 10, 2 << 20};
    for (const Case& c : cases) {
        for (size_t read : reads) {
            // One read and a half, and every size several times; reads of a
            // few bytes take long, and a few hundred KiB will do for them.
            const size_t bytes = read < 4096 ? 256 << 10 : read + read / 2;
            Rng rng{unsigned(read)};
            Stream s;
            for (size_t i = 0; s.bytes.size() < bytes || i < 8 * c.sizes.size(); ++i)
                AddRecord(s, rng, c.kind, c.sizes[i % c.sizes.size()]);
            ReadPath path;
            path.feed(s.bytes, read);
            path.feed(s.bytes, read);
            const size_t before = path.messages;
            allocations = 0;
            counting = true;
            path.feed(s.bytes, read);
            counting = false;
            EXPECT_EQ(path.messages - before, s.packets.size()) << c.name << ", reads of " << read;
            EXPECT_EQ(allocations, 0)
                << c.name << ", reads of " << read << ": " << s.packets.size() << " packets";
        }
    }
}

} // namespace
} // namespace stream_probe
