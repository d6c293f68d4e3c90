// The read thread's packetizer and decoder with consumers whose pattern no
// thread's timing sets: one that lets each message go at once among a few
// large records, and one that keeps a window of the frames its filter picks.
// Once a warm-up of the same stream has run, no further pass allocates:
// every operator new of this program is counted, on every thread, the
// aligned and nothrow ones too. Every message must be the one a fresh path
// decodes, and none may change while it is held.
#include "qorzen/base/packetizer.h"
#include "qorzen/base/ring_buffer.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/i2c_message.h"
#include "qorzen/message/spi_message.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
std::atomic<bool> counting{false};
// Where the read thread is: allocations there are told apart by the step
// that made them; any other thread's go to `elsewhere`.
enum Step { Elsewhere, Cutting, Decoding, Consuming, Steps };
thread_local Step step = Elsewhere;
std::atomic<long> made[Steps];

void* Counted(std::size_t size, std::size_t align) {
    if (counting.load(std::memory_order_relaxed))
        made[step].fetch_add(1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    return align <= alignof(std::max_align_t)
               ? std::malloc(size)
               : std::aligned_alloc(align, (size + align - 1) / align * align);
}
} // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    if (void* p = Counted(size, 0))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = Counted(size, std::size_t(align)))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t align) {
    return operator new(size, align);
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Counted(size, 0);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Counted(size, 0);
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t align,
                                     const std::nothrow_t&) noexcept {
    return Counted(size, std::size_t(align));
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t align,
                                       const std::nothrow_t&) noexcept {
    return Counted(size, std::size_t(align));
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t,
                                         const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace qorzen {
namespace {

using Bytes = std::vector<uint8_t>;
using Rng = std::mt19937_64;

void Ignore(APIEvent::Type, APIEvent::Severity) {}

void Put16(Bytes& b, size_t at, size_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

Bytes Random(Rng& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// The device's side: records of each kind in the packet form it sends them.
struct Wire {
    Bytes bytes;
    size_t packets = 0;

    void longForm(uint16_t net, const Bytes& payload) {
        const size_t total = payload.size() + 6;
        const Bytes head{
            0xAA, 0x00, uint8_t(total), uint8_t(total >> 8), uint8_t(net), uint8_t(net >> 8)};
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        if (total % 2)
            bytes.push_back(0x41);
        ++packets;
    }
    // AA, length and short net id in one byte, payload, the payload's
    // checksum, pad.
    void shortForm(uint8_t net, const Bytes& payload) {
        Bytes p{uint8_t(payload.size() << 4 | net)};
        p.insert(p.end(), payload.begin(), payload.end());
        p.push_back(Packetizer::QORChecksum(payload));
        p.insert(p.begin(), 0xAA);
        if (p.size() % 2)
            p.push_back(0x41);
        bytes.insert(bytes.end(), p.begin(), p.end());
        ++packets;
    }
    void disk(const Bytes& payload) {
        const Bytes head{
            0xAA, 0xAA, 0xAA, 0x55, 0x55, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        if (payload.size() % 2 == 0)
            bytes.push_back(0x00);
        ++packets;
    }
    // The old form: a record of a short net id inside a long packet.
    void wrapped(uint8_t net, const Bytes& record) {
        Bytes p(3);
        Put16(p, 0, record.size());
        p[2] = net;
        p.insert(p.end(), record.begin(), record.end());
        longForm(37, p);
    }
};

// A CAN record: classic of every DLC, remote and extended ones, FD of every
// length, now and then an error record.
Bytes CanRecord(Rng& rng, bool fd, unsigned dlc, bool error = false) {
    static constexpr size_t FdLength[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    const size_t length = fd ? FdLength[dlc & 15] : 8;
    Bytes b = Random(rng, length > 8 ? 20 + length : 24);
    b[4] = uint8_t((b[4] & 0xF0) | (dlc & 15));
    b[5] = error ? uint8_t(b[5] | 1) : uint8_t(b[5] & ~1);
    if (fd) {
        b[1] |= 0x20;
        b[23] |= 0x80;
    } else {
        b[1] &= uint8_t(~0x20);
    }
    return b;
}

Bytes EthernetRecord(Rng& rng, size_t frame) {
    Bytes b = Random(rng, 28 + frame);
    b[0] &= uint8_t(~1); // no check sequence
    Put16(b, 26, frame);
    return b;
}

// A payload past 2,048 bytes: a jumbo Ethernet frame, an A2B or SPI record,
// a disk block.
void LargeRecord(Wire& w, Rng& rng, int kind) {
    switch (kind) {
    case 0:
        w.longForm(93, EthernetRecord(rng, 1515 + rng() % 7500));
        break;
    case 1:
        w.longForm(522, Random(rng, 29 + 2020 + rng() % 8000));
        break;
    case 2:
        w.disk(Random(rng, rng() % 2 ? 65535 : 2049 + rng() % 63000));
        break;
    default:
        w.longForm(72, Random(rng, 32 + 4 * (600 + rng() % 3000)));
        break;
    }
}

// Classic CAN with one large record of `kind` in about 400 packets.
Wire CanWithLarge(size_t bytes, int kind, unsigned seed) {
    Rng rng(seed);
    Wire w;
    while (w.bytes.size() < bytes) {
        w.longForm(1, CanRecord(rng, false, unsigned(rng() % 9)));
        if (rng() % 400 == 0)
            LargeRecord(w, rng, kind);
    }
    return w;
}

// What a message carries, folded into one number, computed without allocating.
uint64_t Fold(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}
uint64_t Signature(const Message& m) {
    uint64_t h = Fold(uint64_t(m.type), m.timestamp);
    if (const auto* raw = dynamic_cast<const RawMessage*>(&m)) {
        h = Fold(h, uint64_t(raw->network.getNetID()));
        h = Fold(h, raw->data.size());
        for (const uint8_t b : raw->data)
            h = Fold(h, b);
    }
    if (const auto* can = dynamic_cast<const CANMessage*>(&m))
        h = Fold(Fold(h, can->arbitrationId), uint64_t(can->isCanFd) << 1 | can->isRemote);
    if (const auto* i2c = dynamic_cast<const I2CMessage*>(&m)) {
        for (const uint8_t b : i2c->controlBytes)
            h = Fold(h, b);
        for (const uint8_t b : i2c->dataBytes)
            h = Fold(h, b + 256u);
    }
    if (const auto* spi = dynamic_cast<const SPIMessage*>(&m))
        for (const uint32_t w : spi->payload)
            h = Fold(h, w);
    return h;
}

struct Held {
    std::shared_ptr<Message> message;
    uint64_t signature = 0;
};

// A queue to a consumer thread: `room` slots, made before any pass, so that
// the test's own side allocates nothing. The thread lets each message go at
// its own pace, or, while stalling, waits until `stallUntil` are queued and
// then takes them all.
class Queue {
public:
    Queue(size_t room, size_t stallUntil) : slots(room), stallUntil(stallUntil) {
        thread = std::thread([this] { run(); });
    }
    ~Queue() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    void give(Held h) {
        std::unique_lock lock(mutex);
        if (count == slots.size()) {
            ++waits;
            changed.wait(lock, [&] { return count < slots.size(); });
        }
        slots[(head + count) % slots.size()] = std::move(h);
        ++count;
        inFlight = std::max(inFlight, count + busy);
        if (count == 1 || count >= stallUntil)
            changed.notify_all();
    }
    // Until every message given is let go.
    void drain() {
        std::unique_lock lock(mutex);
        draining = true;
        changed.notify_all();
        changed.wait(lock, [&] { return count == 0 && busy == 0; });
        draining = false;
    }
    size_t peak() {
        std::lock_guard lock(mutex);
        return std::exchange(inFlight, 0);
    }

    std::atomic<size_t> changedWhileHeld{0};
    size_t waits = 0;

private:
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] {
                return stop || (count != 0 && (count >= stallUntil || draining)) ||
                       count == slots.size();
            });
            if (count == 0)
                return;
            // Once it starts, it catches up with all that is queued.
            while (count != 0) {
                Held h = std::move(slots[head]);
                head = (head + 1) % slots.size();
                --count;
                ++busy;
                changed.notify_all();
                lock.unlock();
                if (Signature(*h.message) != h.signature)
                    changedWhileHeld.fetch_add(1);
                h.message.reset();
                lock.lock();
                --busy;
            }
            changed.notify_all();
        }
    }

    std::vector<Held> slots;
    size_t stallUntil;
    size_t head = 0, count = 0, busy = 0, inFlight = 0;
    bool stop = false, draining = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
};

struct Consumer {
    const char* name;
    size_t hold = 0;  // the newest this many held by the read thread
    size_t room = 0;  // a thread behind a queue of this room (0: none)
    size_t stall = 1; // the thread waits until this many are queued
    bool twoThreads = false;
    size_t holdEvery = 1; // held: those whose content picks one in this many
};

// Every message of the stream as a fresh path decodes it, in order.
std::vector<uint64_t> Reference(const Bytes& bytes) {
    RingBuffer ring{bytes.size() + 16};
    Packetizer packetizer(Ignore);
    Decoder decoder(Ignore);
    std::vector<uint64_t> out;
    EXPECT_TRUE(ring.write(bytes.data(), bytes.size()));
    packetizer.input(ring);
    for (const auto& packet : packetizer.output()) {
        std::shared_ptr<Message> m;
        if (decoder.decode(m, packet))
            out.push_back(Signature(*m));
    }
    return out;
}

// The read thread's loop as the communication object runs it, each step
// counted on its own.
struct ReadPath {
    ReadPath(const Consumer& c, size_t messages) : consumer(c), held(std::max<size_t>(c.hold, 1)) {
        // An unbounded queue: room for a whole pass, so that it never waits.
        const size_t room = c.room == SIZE_MAX ? messages + 16 : c.room;
        if (c.room != 0)
            queues.push_back(std::make_unique<Queue>(room, c.stall));
        if (c.twoThreads)
            queues.push_back(std::make_unique<Queue>(room, c.stall));
        packets.reserve(1 << 16);
    }

    void take(std::shared_ptr<Message>&& m) {
        const uint64_t s = Signature(*m);
        if (got >= expected->size() || (*expected)[got] != s) {
            if (wrong++ == 0)
                firstWrong = got;
        }
        ++got;
        if (consumer.hold != 0 && s % consumer.holdEvery == 0) {
            Held& slot = held[next++ % held.size()];
            if (slot.message && Signature(*slot.message) != slot.signature)
                ++changedWhileHeld;
            slot = {std::move(m), s};
        }
        for (size_t q = 1; q < queues.size(); ++q)
            queues[q]->give({m, s});
        if (!queues.empty())
            queues[0]->give({std::move(m), s});
    }

    // One pass in reads of `read` bytes (0: random sizes, up to 4 MiB).
    void pass(const Bytes& bytes, size_t read, unsigned seed) {
        got = 0;
        Rng rng(seed);
        for (size_t from = 0; from < bytes.size();) {
            const size_t n = read != 0 ? read : (size_t{1} << rng() % 23) + rng() % 64;
            const size_t taken = std::min({n, bytes.size() - from, size_t{4} << 20});
            ASSERT_TRUE(ring.write(bytes.data() + from, taken));
            from += taken;
            step = Cutting;
            const bool ready = packetizer.input(ring);
            if (ready) {
                packetizer.output(packets);
                for (const auto& packet : packets) {
                    std::shared_ptr<Message> m;
                    step = Decoding;
                    const bool decoded = decoder.decode(m, packet);
                    step = Consuming;
                    if (decoded)
                        take(std::move(m));
                }
                step = Cutting;
                packets.clear();
            }
            step = Elsewhere;
        }
        for (auto& q : queues)
            q->drain();
    }

    size_t peak() {
        size_t p = 0;
        for (auto& q : queues)
            p = std::max(p, q->peak());
        return p;
    }
    size_t changed() const {
        size_t n = changedWhileHeld;
        for (auto& q : queues)
            n += q->changedWhileHeld;
        return n;
    }

    Consumer consumer;
    RingBuffer ring{8 << 20};
    Packetizer packetizer{Ignore};
    Decoder decoder{Ignore};
    std::vector<std::shared_ptr<Packet>> packets;
    std::vector<Held> held;
    size_t next = 0;
    size_t changedWhileHeld = 0;
    std::vector<std::unique_ptr<Queue>> queues;
    const std::vector<uint64_t>* expected = nullptr;
    size_t got = 0, wrong = 0, firstWrong = 0;
};

const Consumer Consumers[] = {
    {"let go at once"},
    {"the newest one held", 1},
    {"the newest 300 held", 300},
    {"the newest 20,000 held", 20000},
    {"a thread behind a queue of 1", 0, 1},
    {"a thread behind a queue of 64", 0, 64},
    {"a thread behind a queue of 4,096", 0, 4096},
    {"a thread behind an unbounded queue", 0, SIZE_MAX},
    {"a thread that stalls for 3,000, then catches up", 0, 8192, 3000},
    {"two threads behind queues of 64", 0, 64, 1, true},
    {"the newest 300 of half the messages, picked by content, held", 300, 0, 1, false, 2},
};

// A live CAN stream with a large record now and then, a few a read, let go
// at once: no thread's timing is involved, and each pass of the same stream
// must cost nothing once two have run.
TEST(ConsumerAllocSteady, AFewLargeRecordsAmongCanFramesAllocateNothing) {
    const char* const kinds[] = {"jumbo Ethernet", "A2B records", "disk blocks", "SPI records"};
    for (int kind = 0; kind < 4; ++kind) {
        const Wire w = CanWithLarge(3 << 20, kind, 11);
        const std::vector<uint64_t> expected = Reference(w.bytes);
        for (const size_t read : {size_t{64} << 10, size_t{2} << 20}) {
            SCOPED_TRACE(testing::Message() << kinds[kind] << " among " << w.packets
                                            << " packets, reads of " << read << " bytes");
            ReadPath path(Consumers[0], expected.size());
            path.expected = &expected;
            path.pass(w.bytes, read, 0);
            path.pass(w.bytes, read, 1);
            std::string counts;
            long total = 0;
            for (int pass = 0; pass < 4; ++pass) {
                for (auto& m : made)
                    m = 0;
                counting = true;
                path.pass(w.bytes, read, unsigned(2 + pass));
                counting = false;
                total += made[Cutting] + made[Decoding];
                counts += " " + std::to_string(made[Cutting]) + " cutting, " +
                          std::to_string(made[Decoding]) + " decoding;";
            }
            EXPECT_EQ(total, 0) << "per pass:" << counts;
            EXPECT_EQ(path.wrong, 0u) << "first wrong message: " << path.firstWrong;
        }
    }
}

// A consumer that keeps a window of the frames its filter picks (by id,
// say) and lets the others go: which pooled frames are free when their turn
// comes follows the traffic, not the order they were handed out in. Nothing
// here depends on a thread's timing: once the window has been covered a few
// times over, no pass allocates.
TEST(ConsumerAllocSteady, AWindowOfTheFramesAFilterPicksCostsNothing) {
    Rng rng(17);
    Wire w;
    while (w.bytes.size() < (1 << 20))
        w.longForm(1, CanRecord(rng, rng() % 4 == 0, unsigned(rng() % 16)));
    const std::vector<uint64_t> expected = Reference(w.bytes);
    struct Case {
        size_t hold, every;
    };
    for (const Case c : {Case{300, 2}, Case{300, 8}, Case{5000, 2}}) {
        const Consumer filter{"filter", c.hold, 0, 1, false, c.every};
        SCOPED_TRACE(testing::Message() << "the newest " << c.hold << " of one frame in " << c.every
                                        << " held, " << expected.size() << " frames");
        ReadPath path(filter, expected.size());
        path.expected = &expected;
        for (size_t seen = 0; seen < 4 * c.hold * c.every + 2 * expected.size();
             seen += expected.size())
            path.pass(w.bytes, 64 << 10, 0);
        std::string counts;
        long total = 0;
        for (int pass = 0; pass < 3; ++pass) {
            for (auto& m : made)
                m = 0;
            counting = true;
            path.pass(w.bytes, 64 << 10, 0);
            counting = false;
            total += made[Cutting] + made[Decoding] + made[Consuming];
            counts += " " + std::to_string(made[Decoding]);
        }
        EXPECT_EQ(total, 0) << "decoding allocations per pass:" << counts;
        EXPECT_EQ(path.wrong, 0u) << "first wrong message: " << path.firstWrong;
        EXPECT_EQ(path.changed(), 0u) << "messages changed while held";
    }
}

} // namespace
} // namespace qorzen
