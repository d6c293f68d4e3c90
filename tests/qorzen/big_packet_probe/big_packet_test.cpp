// Packets of every size a device can frame, up to the largest a long-form or
// disk-data packet carries, through the read thread's own path in reads from
// 1 byte to 2 MiB, to consumers that let each message go at once, hold the
// newest ones, or hand them to another thread that lets them go: every
// message comes out byte for byte, and once the storage has grown a pass of
// the same stream costs no allocation. The program's operator new is counted.
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/driver.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/communication/message_filter.h"
#include "qorzen/message/disk_data_message.h"
#include "qorzen/message/ethernet_message.h"
#include "tests/support/counted_new.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qorzen {
namespace {

using Bytes = std::vector<uint8_t>;

void Ignore(APIEvent::Type, APIEvent::Severity) {}

// The largest payloads the two 16-bit lengths allow: a long-form length
// counts its 6 header bytes, a disk-data length only the payload.
constexpr size_t LongestLongPayload = 65535 - 6;
constexpr size_t LongestDiskPayload = 65535;
// An Ethernet record's header before the frame bytes.
constexpr size_t EthernetHeader = 28;
constexpr uint16_t EthernetNetID = 93;

void PutU16(Bytes& b, size_t at, size_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// What one packet should come out as.
struct Expected {
    bool disk = false;
    Bytes data; // the message's data
};

struct Stream {
    Bytes wire;
    std::vector<Expected> messages;
};

// Bytes that tell packet `seq` and their place in it, never the sync byte at
// a packet's start by chance more than any other value.
Bytes Pattern(uint32_t seq, size_t size) {
    Bytes b(size);
    uint32_t x = seq * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t(x >> 16);
    }
    return b;
}

// An Ethernet record with `frame` bytes of frame and no check sequence, in a
// long-form packet padded to an even length as the device sends it.
void AddEthernet(Stream& s, uint32_t seq, size_t frame) {
    Bytes record(EthernetHeader, 0);
    PutU16(record, 26, frame);
    record[16] = uint8_t(seq);
    const Bytes data = Pattern(seq, frame);
    record.insert(record.end(), data.begin(), data.end());
    const size_t total = record.size() + 6;
    Bytes packet = {0xAA,
                    0x00,
                    uint8_t(total),
                    uint8_t(total >> 8),
                    uint8_t(EthernetNetID),
                    uint8_t(EthernetNetID >> 8)};
    packet.insert(packet.end(), record.begin(), record.end());
    if (packet.size() % 2 != 0)
        packet.push_back(0x41);
    s.wire.insert(s.wire.end(), packet.begin(), packet.end());
    s.messages.push_back({false, data});
}

// A disk-data packet of `size` payload bytes; an even payload has a pad.
void AddDisk(Stream& s, uint32_t seq, size_t size) {
    Bytes packet = {0xAA, 0xAA, 0xAA, 0x55, 0x55, uint8_t(size), uint8_t(size >> 8)};
    const Bytes data = Pattern(seq, size);
    packet.insert(packet.end(), data.begin(), data.end());
    if (size % 2 == 0)
        packet.push_back(0x41);
    s.wire.insert(s.wire.end(), packet.begin(), packet.end());
    s.messages.push_back({true, data});
}

// Sizes from empty to the largest: every size up to a few hundred bytes and
// around each power of two, the largest, and some between, in random order.
std::vector<size_t> Sizes(size_t largest, size_t spread, unsigned seed) {
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 300; ++n)
        sizes.push_back(n);
    for (size_t p = 512; p <= 65536; p *= 2) {
        for (size_t n = p - 3; n <= p + 3; ++n)
            sizes.push_back(n);
    }
    for (size_t n = largest - 4; n <= largest; ++n)
        sizes.push_back(n);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < spread; ++i)
        sizes.push_back(rng() % (largest + 1));
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(), [&](size_t n) { return n > largest; }),
                sizes.end());
    std::shuffle(sizes.begin(), sizes.end(), rng);
    return sizes;
}

// Ethernet frames and disk blocks of every size in `sizes`, in turn.
Stream BigStream(const std::vector<size_t>& sizes) {
    Stream s;
    uint32_t seq = 0;
    for (const size_t n : sizes) {
        AddEthernet(s, seq++, std::min(n, LongestLongPayload - EthernetHeader));
        AddDisk(s, seq++, std::min(n, LongestDiskPayload));
    }
    return s;
}

// Bytes arrive only when the test writes them into the ring.
class QuietDriver : public Driver {
public:
    QuietDriver() : Driver(Ignore) {}
    bool open() override { return true; }
    bool isOpen() override { return false; }
    bool close() override { return true; }
    std::function<void(std::vector<FoundDevice>&)> getFinder() override {
        return [](std::vector<FoundDevice>&) {
        };
    }
};

// Whether a message still carries exactly `e`: the data of a held message
// must not change while it is held.
bool Carries(const Message& m, const Expected& e) {
    const auto* raw = dynamic_cast<const RawMessage*>(&m);
    const bool kind = e.disk ? dynamic_cast<const DiskDataMessage*>(&m) != nullptr
                             : dynamic_cast<const EthernetMessage*>(&m) != nullptr;
    return kind && raw != nullptr && raw->data == e.data;
}

struct HeldMessage {
    std::shared_ptr<Message> message;
    const Expected* expected = nullptr;
};

// Another thread that looks at each message once more and lets it go,
// behind a queue of fixed room. While `behind`, it takes the oldest only
// once the queue is full, so that as many messages as it can hold are held
// all the time.
class Releaser {
public:
    explicit Releaser(size_t room) : slots(room) {
        thread = std::thread([this] { run(); });
    }
    ~Releaser() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    void give(HeldMessage m) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return count < slots.size(); });
        slots[(head + count) % slots.size()] = std::move(m);
        ++count;
        changed.notify_all();
    }
    // Until every message given is let go.
    void drain() {
        std::unique_lock lock(mutex);
        draining = true;
        changed.notify_all();
        changed.wait(lock, [&] { return count == 0 && !busy; });
        draining = false;
    }
    void keepBehind(bool b) {
        std::lock_guard lock(mutex);
        behind = b;
    }

private:
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] {
                return stop || count == slots.size() || (count != 0 && (!behind || draining));
            });
            if (count == 0)
                return;
            HeldMessage m = std::move(slots[head]);
            head = (head + 1) % slots.size();
            --count;
            busy = true;
            lock.unlock();
            if (!Carries(*m.message, *m.expected))
                changedWhileHeld.fetch_add(1);
            m.message.reset();
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }

public:
    std::atomic<size_t> changedWhileHeld{0};

private:
    std::vector<HeldMessage> slots;
    size_t head = 0, count = 0;
    bool stop = false, busy = false, behind = false, draining = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
};

enum class Consumer { LetGo, HoldNewest, OtherThread };

const char* Name(Consumer c) {
    return c == Consumer::LetGo        ? "let go"
           : c == Consumer::HoldNewest ? "newest held"
                                       : "other thread";
}

// The read thread's path, from a ring the test fills to a callback.
struct Path {
    explicit Path(Consumer consumer, size_t hold) : consumer(consumer), held(hold), releaser(64) {
        // Disk data is on an internal network.
        auto everything = std::make_shared<MessageFilter>();
        everything->allowInternal = true;
        com.addMessageCallback(std::make_shared<MessageCallback>(
            [this](std::shared_ptr<Message> m) { take(std::move(m)); }, everything));
    }

    void take(std::shared_ptr<Message> m) {
        if (expected == nullptr || got >= expected->size()) {
            ++wrong;
            return;
        }
        const Expected& e = (*expected)[got];
        if (!Carries(*m, e) && wrong++ == 0)
            firstWrong = got;
        ++got;
        if (consumer == Consumer::HoldNewest) {
            HeldMessage& slot = held[next++ % held.size()];
            if (slot.message && !Carries(*slot.message, *slot.expected))
                ++changedWhileHeld;
            slot = {std::move(m), &e};
        } else if (consumer == Consumer::OtherThread) {
            releaser.give({std::move(m), &e});
        }
    }

    // One pass of `stream` in reads of `read` bytes (0: random sizes).
    size_t pass(const Stream& stream, size_t read, unsigned seed) {
        expected = &stream.messages;
        got = 0;
        std::mt19937 rng(seed);
        for (size_t from = 0; from < stream.wire.size();) {
            const size_t n = read != 0 ? read : (size_t{1} << rng() % 22) + rng() % 64;
            const size_t taken = std::min(n, stream.wire.size() - from);
            EXPECT_TRUE(ring.write(stream.wire.data() + from, taken));
            from += taken;
            com.handleInput(packetizer, ring);
        }
        if (consumer == Consumer::OtherThread)
            releaser.drain();
        return got;
    }

    Consumer consumer;
    Communication com{Ignore, std::make_unique<QuietDriver>(), nullptr,
                      std::make_unique<Encoder>(Ignore), std::make_unique<Decoder>(Ignore)};
    Packetizer packetizer{Ignore};
    RingBuffer ring{4 << 20};
    std::vector<HeldMessage> held;
    size_t next = 0;
    size_t changedWhileHeld = 0;
    Releaser releaser;
    const std::vector<Expected>* expected = nullptr;
    size_t got = 0;
    size_t wrong = 0;
    size_t firstWrong = 0;
};

struct Counted {
    long allocations;
    long long liveBytes;
};

// Every size to the largest, and every size to 4 KiB for reads of a few
// bytes, which take long.
struct Streams {
    Stream big = BigStream(Sizes(65535, 40, 93));
    Stream small = BigStream([] {
        std::vector<size_t> sizes;
        for (size_t n = 0; n <= 4200; n += 17)
            sizes.push_back(n);
        sizes.push_back(LongestLongPayload);
        return sizes;
    }());
    const Stream& at(size_t read) const { return read != 0 && read < 4096 ? small : big; }
};

constexpr size_t Reads[] = {1, 7, 4096, 64 << 10, 256 << 10, 2 << 20, 0}; // 0: random sizes

// Let go at once or the newest 300 held: once two passes have grown the
// storage, a third costs no allocation, and every message is whole.
TEST(BigPacketTest, EveryPacketSizeComesOutWholeAndCostsNoAllocation) {
    const Streams streams;
    for (const Consumer consumer : {Consumer::LetGo, Consumer::HoldNewest}) {
        for (const size_t read : Reads) {
            const Stream& stream = streams.at(read);
            SCOPED_TRACE(testing::Message() << Name(consumer) << ", reads of " << read << " bytes, "
                                            << stream.messages.size() << " packets of "
                                            << stream.wire.size() << " bytes");
            Path path(consumer, 300);
            EXPECT_EQ(path.pass(stream, read, 1), stream.messages.size());
            EXPECT_EQ(path.pass(stream, read, 1), stream.messages.size());
            counted_new::allocations = 0;
            counted_new::counting = true;
            const size_t got = path.pass(stream, read, 1);
            counted_new::counting = false;
            EXPECT_EQ(got, stream.messages.size());
            EXPECT_EQ(path.wrong, 0u) << "first wrong message: " << path.firstWrong;
            EXPECT_EQ(path.changedWhileHeld, 0u) << "messages changed while held";
            EXPECT_EQ(counted_new::allocations, 0) << got << " messages";
        }
    }
}

// Handed to another thread, which looks at each once more and lets it go:
// every message carries its own bytes, there too.
TEST(BigPacketTest, MessagesLetGoOnAnotherThreadKeepTheirBytesWhileHeld) {
    const Streams streams;
    for (const size_t read : Reads) {
        const Stream& stream = streams.at(read);
        SCOPED_TRACE(testing::Message() << "reads of " << read << " bytes");
        Path path(Consumer::OtherThread, 1);
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ(path.pass(stream, read, 1), stream.messages.size());
        EXPECT_EQ(path.wrong, 0u) << "first wrong message: " << path.firstWrong;
        EXPECT_EQ(path.releaser.changedWhileHeld, 0u) << "messages changed while held";
    }
}

// Handed to another thread through a queue of 64, which it drains as fast
// as it can: how many are held when, and so which message the pools hand out
// for which packet, shifts with the threads' timing. Once the pools and their
// storage cover a full queue (two passes with the queue kept full), no pass
// allocates, at any timing.
TEST(BigPacketTest, MessagesLetGoOnAnotherThreadCostNoAllocationOnceAFullQueueIsCovered) {
    const Streams streams;
    for (const size_t read : Reads) {
        const Stream& stream = streams.at(read);
        SCOPED_TRACE(testing::Message()
                     << "reads of " << read << " bytes, " << stream.messages.size() << " packets");
        Path path(Consumer::OtherThread, 1);
        path.releaser.keepBehind(true);
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ(path.pass(stream, read, 1), stream.messages.size());
        path.releaser.keepBehind(false);
        for (int pass = 0; pass < 3; ++pass) {
            counted_new::allocations = 0;
            counted_new::counting = true;
            const size_t got = path.pass(stream, read, 1);
            counted_new::counting = false;
            EXPECT_EQ(got, stream.messages.size());
            EXPECT_EQ(counted_new::allocations, 0) << "pass " << pass;
        }
        EXPECT_EQ(path.wrong, 0u) << "first wrong message: " << path.firstWrong;
        EXPECT_EQ(path.releaser.changedWhileHeld, 0u) << "messages changed while held";
    }
}

// Small Ethernet frames and disk blocks, each telling its number.
Stream SmallStream(size_t count) {
    Stream s;
    for (uint32_t seq = 0; seq < count; ++seq) {
        if (seq % 2)
            AddDisk(s, seq, 60 + seq % 8);
        else
            AddEthernet(s, seq, 60 + seq % 8);
    }
    return s;
}

// What the read path keeps once a burst of the largest packets, some held
// for a while, has gone, and small traffic has run long enough for the
// pools to look again: the memory held by the path itself.
TEST(BigPacketTest, ABurstOfTheLargestPacketsLeavesLittleBehind) {
    std::vector<size_t> largest(600, LongestLongPayload);
    const Stream burst = BigStream(largest);
    const Stream small = SmallStream(20000);
    for (const size_t hold : {size_t{0}, size_t{300}}) {
        SCOPED_TRACE(testing::Message() << hold << " held during the burst");
        const long long start = counted_new::liveBytes;
        long long plain = 0;
        {
            Path path(Consumer::LetGo, 1);
            for (int i = 0; i < 5; ++i)
                path.pass(small, 64 << 10, 1);
            plain = counted_new::liveBytes - start;
        }
        const long long start2 = counted_new::liveBytes;
        Path path(hold ? Consumer::HoldNewest : Consumer::LetGo, hold ? hold : 1);
        path.pass(burst, 256 << 10, 1);
        for (auto& h : path.held)
            h = {};
        for (int i = 0; i < 5; ++i)
            path.pass(small, 64 << 10, 1);
        const long long kept = counted_new::liveBytes - start2;
        std::printf("held %zu: path keeps %lld KiB after the burst, %lld KiB without\n", hold,
                    kept / 1024, plain / 1024);
        EXPECT_LT(kept, plain + (4 << 20));
    }
}

} // namespace
} // namespace qorzen
