// What the read path's pools cost and keep when consumers hold messages: a
// queue of the last messages, as the polling queue keeps at its limit, and a
// burst of large records held, then let go. The program's operator new counts
// allocations and the bytes held.
#include "qorzen/base/packetizer.h"
#include "qorzen/base/reuse_pool.h"
#include "qorzen/base/ring_buffer.h"
#include "qorzen/communication/decoder.h"
#include "tests/qorzen/stream_probe/device_records.h"
#include "tests/support/counted_new.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace stream_probe {
namespace {

using namespace qorzen;

void Ignore(APIEvent::Type, APIEvent::Severity) {}

// The read thread's path: ring, packetizer, decoder, and a consumer that keeps
// the last `hold` messages (the newest in, then the oldest out), or none.
struct ReadPath {
    RingBuffer ring{4 << 20};
    Packetizer packetizer{Ignore};
    Decoder decoder{Ignore};
    std::vector<std::shared_ptr<Packet>> packets;
    std::vector<std::shared_ptr<Message>> held;
    size_t messages = 0;

    // Writes `bytes` into the ring `read` at a time and hands `take` each
    // packet the packetizer cuts from them.
    template <typename Take> void cut(const Bytes& bytes, size_t read, Take&& take) {
        for (size_t at = 0; at < bytes.size(); at += read) {
            const size_t n = std::min(read, bytes.size() - at);
            ASSERT_TRUE(ring.write(bytes.data() + at, n));
            if (!packetizer.input(ring))
                continue;
            packetizer.output(packets);
            for (const auto& packet : packets)
                take(packet);
            packets.clear();
        }
    }

    void feed(const Bytes& bytes, size_t read, size_t hold) {
        held.resize(std::max(held.size(), hold));
        cut(bytes, read, [&](const std::shared_ptr<Packet>& packet) {
            std::shared_ptr<Message> message;
            if (!decoder.decode(message, packet))
                return;
            if (hold)
                held[messages % hold] = std::move(message);
            ++messages;
        });
    }
};

Stream Sized(Kind kind, size_t count, size_t size) {
    Rng rng(unsigned(kind) + 1);
    Stream s;
    while (s.packets.size() < count)
        AddRecord(s, rng, kind, size);
    return s;
}

// 90 % CAN frames and 10 % LIN frames: how many of each kind the queue holds
// varies from message to message.
TEST(PoolKeepTest, AQueueOfTheLastMessagesCostsNoAllocationOnceThePoolsCoverIt) {
    Rng rng(4);
    Stream s;
    while (s.packets.size() < 40000)
        AddRecord(s, rng, rng() % 10 ? Kind::Can : Kind::Lin);
    for (size_t window : {size_t(2000), size_t(20000)}) {
        ReadPath path;
        // Two passes grow the pools to the queue.
        path.feed(s.bytes, 64 << 10, window);
        path.feed(s.bytes, 64 << 10, window);
        for (int pass = 0; pass < 3; ++pass) {
            counted_new::allocations = 0;
            counted_new::counting = true;
            path.feed(s.bytes, 64 << 10, window);
            counted_new::counting = false;
            EXPECT_EQ(counted_new::allocations, 0)
                << "the last " << window << " messages kept, pass " << pass;
        }
    }
}

// Once a burst of large records is let go and normal traffic follows, the
// read path keeps about what the normal traffic alone makes it keep.
TEST(PoolKeepTest, ABurstOfLargeRecordsLetGoLeavesNothingBehind) {
#if defined(__SANITIZE_THREAD__)
    // A single-threaded measure of what the heap keeps; its threaded
    // neighbours are what the race detector is for.
    GTEST_SKIP() << "memory kept is measured without the race detector";
#endif
    struct Case {
        const char* name;
        Stream burst;
        size_t hold; // of the burst's messages, let go when it ends
        Stream after;
        size_t read = 256 << 10; // of the burst
    };
    const Case cases[] = {
        {"20,000 jumbo frames held", Sized(Kind::Ethernet, 20000, 9000), 20000,
         Sized(Kind::Ethernet, 20000, 60)},
        {"20,000 frames of 4,000 bytes held", Sized(Kind::Ethernet, 20000, 4000), 20000,
         Sized(Kind::Ethernet, 20000, 60)},
        {"a 65,024-byte disk block", Sized(Kind::Disk, 1, 65024), 0, Sized(Kind::Disk, 10000, 512)},
        {"20,000 disk blocks of 4,096 bytes held", Sized(Kind::Disk, 20000, 4096), 20000,
         Sized(Kind::Disk, 10000, 512)},
        {"20,000 A2B records of 4,000 bytes held", Sized(Kind::A2B, 20000, 3972), 20000,
         Sized(Kind::A2B, 20000, 40)},
        {"1,000 disk blocks of 65,024 bytes held, read 2 MiB at a time",
         Sized(Kind::Disk, 1000, 65024), 1000, Sized(Kind::Disk, 10000, 512), 2 << 20},
        {"jumbo frames read 2 MiB at a time, 5,000 held", Sized(Kind::Ethernet, 20000, 9000), 5000,
         Sized(Kind::Ethernet, 20000, 60), 2 << 20},
    };
    for (const Case& c : cases) {
        auto kept = [&](bool burst) {
            const long long start = counted_new::liveBytes;
            {
                ReadPath path;
                if (burst) {
                    path.feed(c.burst.bytes, c.read, c.hold);
                    path.held.clear();
                    path.held.shrink_to_fit();
                }
                // Long enough for the pools to find the burst over.
                for (int pass = 0; pass < 10; ++pass)
                    path.feed(c.after.bytes, 64 << 10, 0);
                return counted_new::liveBytes - start;
            }
        };
        const long long normal = kept(false);
        const long long afterBurst = kept(true);
        EXPECT_LT(afterBurst - normal, 1 << 20)
            << c.name << ": " << afterBurst << " bytes kept, " << normal << " without the burst";
    }
}

// Large records of every room and small ones between, their messages handed
// to another thread that holds the last thousand and lets them go there:
// once the pools cover what is held, a pass allocates nothing.
TEST(PoolKeepTest, LargeRecordsLetGoOnAnotherThreadCostNoAllocation) {
    Rng rng(12);
    Stream s;
    static constexpr size_t diskSizes[] = {65024, 512, 8192, 4096, 20000};
    for (size_t i = 0; s.packets.size() < 6000; ++i) {
        if (i % 2)
            AddRecord(s, rng, Kind::Ethernet, i % 3 ? 9000 : 60);
        else
            AddRecord(s, rng, Kind::Disk, diskSizes[i / 2 % std::size(diskSizes)]);
    }
    // The consumer's slots, made before counting; a message is let go on the
    // consumer's thread when a newer one takes its slot there.
    std::vector<std::shared_ptr<Message>> slots(4096);
    std::vector<std::shared_ptr<Message>> kept(1000);
    std::atomic<size_t> published{0};
    std::atomic<size_t> consumed{0};
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        for (size_t i = 0;; ++i) {
            while (published.load(std::memory_order_acquire) <= i) {
                if (done.load(std::memory_order_acquire) && published.load() <= i)
                    return;
                std::this_thread::yield();
            }
            kept[i % kept.size()] = std::move(slots[i % slots.size()]);
            consumed.store(i + 1, std::memory_order_release);
        }
    });
    RingBuffer ring{4 << 20};
    Packetizer packetizer{Ignore};
    Decoder decoder{Ignore};
    std::vector<std::shared_ptr<Packet>> packets;
    size_t messages = 0;
    // The consumer takes a read's messages once it is decoded, and the next
    // read waits for it, so that what is held when does not hang on the
    // threads' timing.
    auto handOver = [&] {
        published.store(messages, std::memory_order_release);
        while (consumed.load(std::memory_order_acquire) != messages)
            std::this_thread::yield();
    };
    auto feed = [&](size_t read) {
        for (size_t at = 0; at < s.bytes.size(); at += read) {
            const size_t n = std::min(read, s.bytes.size() - at);
            ASSERT_TRUE(ring.write(s.bytes.data() + at, n));
            if (!packetizer.input(ring))
                continue;
            packetizer.output(packets);
            for (const auto& packet : packets) {
                std::shared_ptr<Message> message;
                if (!decoder.decode(message, packet))
                    continue;
                if (messages - consumed.load(std::memory_order_acquire) == slots.size())
                    handOver();
                slots[messages++ % slots.size()] = std::move(message);
            }
            packets.clear();
            handOver();
        }
    };
    for (size_t read : {size_t(64 << 10), size_t(2 << 20)}) {
        // Which message gets a large record shifts from pass to pass: a few
        // passes grow the spares to cover every shift.
        for (int pass = 0; pass < 4; ++pass)
            feed(read);
        for (int pass = 0; pass < 2; ++pass) {
            counted_new::allocations = 0;
            counted_new::counting = true;
            const size_t before = messages;
            feed(read);
            counted_new::counting = false;
            EXPECT_EQ(messages - before, s.packets.size());
            EXPECT_EQ(counted_new::allocations, 0) << "reads of " << read << ", pass " << pass;
        }
    }
    done = true;
    consumer.join();
}

// A consumer that lets its messages go in the order it got them, now far
// behind, now close behind, as another thread does through a queue: which
// message the pools hand out for which record then shifts from message to
// message, and the records' storage moves between rooms. Once the pools
// cover the deepest queue, a queue of any depth costs no allocation.
TEST(PoolKeepTest, AQueueOfAnyDepthCostsNoAllocationOnceThePoolsCoverTheDeepest) {
    Rng rng(21);
    Stream s;
    static constexpr size_t frames[] = {60, 1500, 4000, 9000, 20000, 65000};
    static constexpr size_t blocks[] = {40, 512, 2000, 4096, 8192, 30000, 65024};
    while (s.packets.size() < 4000) {
        if (Coin(rng))
            AddRecord(s, rng, Kind::Ethernet, frames[rng() % std::size(frames)]);
        else
            AddRecord(s, rng, Kind::Disk, blocks[rng() % std::size(blocks)]);
    }
    constexpr size_t Deepest = 64;
    ReadPath path;
    std::vector<std::shared_ptr<Message>> queue(Deepest + 1);
    size_t first = 0, queued = 0;
    // Lets go of the oldest until at most `depth` are queued.
    auto letGoTo = [&](size_t depth) {
        for (; queued > depth; --queued)
            queue[first++ % queue.size()].reset();
    };
    auto feed = [&](bool deepest) {
        size_t depth = Deepest;
        path.cut(s.bytes, 64 << 10, [&](const std::shared_ptr<Packet>& packet) {
            std::shared_ptr<Message> message;
            ASSERT_TRUE(path.decoder.decode(message, packet));
            if (!deepest && rng() % 8 == 0)
                depth = rng() % (Deepest + 1);
            letGoTo(depth);
            queue[(first + queued++) % queue.size()] = std::move(message);
        });
        letGoTo(0);
    };
    // The deepest queue all the time grows the pools to it.
    feed(true);
    feed(true);
    for (int pass = 0; pass < 4; ++pass) {
        counted_new::allocations = 0;
        counted_new::counting = true;
        feed(false);
        counted_new::counting = false;
        EXPECT_EQ(counted_new::allocations, 0) << "pass " << pass;
    }
}

// Spare buffers of a room that records still take stay from look to look; a
// room none took from since the last look lets them all go, and a full room
// lets a further one go at once.
TEST(PoolKeepTest, SpareBuffersLetARoomGoOnceItsRecordsStop) {
    using Buffers = std::vector<uint8_t>;
    SpareBuffers<Buffers> spares;
    auto giveSome = [&](size_t room, size_t count) {
        for (size_t i = 0; i < count; ++i)
            spares.give(spares.take(room));
    };
    std::vector<Buffers> held;
    for (int i = 0; i < 10; ++i)
        held.push_back(spares.take(16384));
    for (auto& buffer : held)
        spares.give(std::move(buffer));
    giveSome(128, 1);
    EXPECT_EQ(spares.spare(16384), 10u);
    for (int look = 0; look < 3; ++look) {
        giveSome(128, 1); // the small room stays in use
        spares.look();
    }
    EXPECT_EQ(spares.spare(16384), 0u);
    EXPECT_EQ(spares.spare(128), 1u);
    // A room keeps at most 4 MiB of spares.
    held.clear();
    for (int i = 0; i < 100; ++i)
        held.push_back(spares.take(65536));
    for (auto& buffer : held)
        spares.give(std::move(buffer));
    EXPECT_EQ(spares.spare(65536), 64u);
    // Not a room: let go.
    Buffers odd;
    odd.reserve(1000);
    spares.give(std::move(odd));
    EXPECT_EQ(spares.spare(1024), 0u);
}

// A room let go for want of use keeps the short list its spares were in: its
// next records allocate their buffers, not the list again.
TEST(PoolKeepTest, SpareBuffersOfARoomLetGoKeepTheirShortList) {
    using Buffers = std::vector<uint8_t>;
    SpareBuffers<Buffers> spares;
    std::vector<Buffers> held(10);
    auto takeAndGive = [&] {
        for (auto& buffer : held)
            buffer = spares.take(16384);
        for (auto& buffer : held)
            spares.give(std::move(buffer));
    };
    takeAndGive();
    for (int look = 0; look < 40; ++look)
        spares.look();
    ASSERT_EQ(spares.spare(16384), 0u);
    counted_new::allocations = 0;
    counted_new::counting = true;
    takeAndGive();
    counted_new::counting = false;
    EXPECT_EQ(counted_new::allocations, 10) << "the 10 buffers, and nothing for their list";
}

// A room whose records come some looks apart keeps its buffer while they
// come, once it has seen how far apart they are, and lets it go within a
// bounded number of looks after they stop, however far apart they came.
TEST(PoolKeepTest, SpareBuffersOfARoomWhoseRecordsComeApartGoOnceTheyStop) {
    using Buffers = std::vector<uint8_t>;
    for (const int apart : {1, 3, 8, 16, 17, 20, 40}) {
        SpareBuffers<Buffers> spares;
        for (int record = 0; record < 6; ++record) {
            if (record >= 2 && apart <= 16) {
                EXPECT_EQ(spares.spare(8192), 1u) << apart << " looks apart, record " << record;
            }
            spares.give(spares.take(8192));
            for (int look = 0; look < apart; ++look)
                spares.look();
        }
        int looks = 0;
        while (spares.spare(8192) != 0 && looks < 40) {
            spares.look();
            ++looks;
        }
        EXPECT_EQ(spares.spare(8192), 0u)
            << apart << " looks apart: kept " << looks << " looks after";
    }
}

// Holders that keep every object a pool hands out, past the most it keeps:
// each take is an object of its own, whole, however many the pool made
// ahead before it reached its keep; past its keep it lets go of its place in
// held ones and makes anew.
TEST(PoolKeepTest, EveryTakeIsAnObjectOfItsOwnUpToThePoolsKeepAndPast) {
    for (const size_t keep : {size_t{1}, size_t{2}, size_t{3}, size_t{17}, size_t{40}}) {
        ReusePool<int> pool(keep);
        std::vector<std::shared_ptr<int>> held;
        int made = 0;
        for (size_t i = 0; i < keep + 20; ++i) {
            pool.rewind();
            held.push_back(pool.take([&] { return std::make_shared<int>(++made); }));
            ASSERT_TRUE(held.back()) << "keep " << keep << ", take " << i;
            for (size_t j = 0; j + 1 < held.size(); ++j)
                ASSERT_NE(held[j], held.back()) << "keep " << keep << ", take " << i;
            EXPECT_LE(pool.size(), keep);
        }
        // Let go, the pool hands its own objects out again.
        held.clear();
        pool.rewind();
        ASSERT_TRUE(pool.take([&] { return std::make_shared<int>(++made); }));
    }
}

// A jumbo frame held for longer than the spares ever keep an unused room
// (while a stream of CAN frames goes by), then let go, then small frames: the
// message the jumbo frame came in takes back the room its kind keeps, which
// it left among the spares, and a pass allocates nothing.
TEST(PoolKeepTest, AMessageLentALargeRecordTakesItsRoomBackHoweverLongItWasHeld) {
    Rng rng(93);
    Stream s;
    AddRecord(s, rng, Kind::Ethernet, 9000);
    const size_t jumbo = s.bytes.size();
    // Past 32 looks at the spares, of one each 4,096 packets.
    while (s.packets.size() < 36 * 4096)
        AddRecord(s, rng, Kind::Can);
    const size_t small = s.bytes.size();
    for (int i = 0; i < 40; ++i)
        AddRecord(s, rng, Kind::Ethernet, 60);
    ReadPath path;
    std::shared_ptr<Message> held;
    auto feed = [&](size_t from, size_t to) {
        ASSERT_TRUE(path.ring.write(s.bytes.data() + from, to - from));
        if (!path.packetizer.input(path.ring))
            return;
        path.packetizer.output(path.packets);
        for (const auto& packet : path.packets) {
            std::shared_ptr<Message> message;
            ASSERT_TRUE(path.decoder.decode(message, packet));
            if (packet->network.getType() == Network::Type::Ethernet && packet->data.size() > 4096)
                held = std::move(message);
        }
        path.packets.clear();
    };
    auto pass = [&] {
        feed(0, jumbo);
        for (size_t at = jumbo; at < small; at += 64 << 10)
            feed(at, std::min<size_t>(at + (64 << 10), small));
        held.reset();
        feed(small, s.bytes.size());
    };
    pass();
    pass();
    for (int judged = 0; judged < 3; ++judged) {
        counted_new::allocations = 0;
        counted_new::counting = true;
        pass();
        counted_new::counting = false;
        EXPECT_EQ(counted_new::allocations, 0) << "judged pass " << judged;
    }
}

// Holders that keep a window of the newest objects that creeps up, one more
// now and then (as what a queue to another thread holds does, with its
// timing and the traffic's mix): the pool makes new objects only each time
// the window has about doubled, not for each step.
TEST(PoolKeepTest, APoolMakesObjectsForACreepingWindowOnlyAsItDoubles) {
    ReusePool<int> pool(32768);
    int made = 0;
    auto fresh = [&] {
        ++made;
        return std::make_shared<int>();
    };
    std::deque<std::shared_ptr<int>> held;
    auto round = [&](size_t window) {
        const int before = made;
        for (int i = 0; i < 1000; ++i) {
            pool.rewind();
            held.push_back(pool.take(fresh));
            while (held.size() > window)
                held.pop_front();
        }
        return made != before;
    };
    round(40);
    int growing = 0;
    for (size_t window = 41; window <= 320; ++window)
        growing += round(window);
    EXPECT_LE(growing, 4) << "steps of the window at which the pool made objects";
    EXPECT_LE(pool.size(), 2 * held.size() + 4);
}

// The same through the decoder: a consumer keeps the newest frames, a few
// more now and then. The messages the pools make for it come with their
// storage, so that the steps at which anything is allocated stay as few.
TEST(PoolKeepTest, ACreepingQueueOfFramesAllocatesOnlyAsItDoubles) {
    const Stream s = Sized(Kind::Ethernet, 1000, 600);
    ReadPath path;
    // The newest `window`, in a ring made before any count.
    std::vector<std::shared_ptr<Message>> ring(321);
    size_t first = 0, count = 0;
    auto round = [&](size_t window) {
        path.cut(s.bytes, 64 << 10, [&](const std::shared_ptr<Packet>& packet) {
            std::shared_ptr<Message> message;
            ASSERT_TRUE(path.decoder.decode(message, packet));
            ring[(first + count++) % ring.size()] = std::move(message);
            for (; count > window; --count)
                ring[first++ % ring.size()].reset();
        });
    };
    round(40);
    round(40);
    int growing = 0;
    for (size_t window = 41; window <= 320; ++window) {
        counted_new::allocations = 0;
        counted_new::counting = true;
        round(window);
        counted_new::counting = false;
        growing += counted_new::allocations != 0;
    }
    EXPECT_LE(growing, 4) << "steps of the queue at which something was allocated";
}

// A pool over which holders keep a window of objects that grows and shrinks
// passes the held ones over and grows to the largest window, then makes no
// new object; once they are let go and each object comes back at once, it
// keeps about what that takes.
TEST(PoolKeepTest, APoolCoversAVaryingWindowOfHeldObjectsAndShrinksAfterIt) {
    ReusePool<int> pool(32768);
    std::vector<std::shared_ptr<int>> held(5000);
    Rng rng(7);
    int made = 0;
    auto fresh = [&] {
        ++made;
        return std::make_shared<int>();
    };
    // Of the last 5,000 taken, a varying share is held.
    auto heldRound = [&] {
        const int before = made;
        for (size_t i = 0; i < 50000; ++i) {
            pool.rewind();
            const auto& item = pool.take(fresh);
            held[i % held.size()] = rng() % 4 ? item : nullptr;
        }
        return made - before;
    };
    heldRound();
    heldRound();
    EXPECT_EQ(heldRound(), 0);
    EXPECT_LE(pool.size(), 2 * held.size());
    held.clear();
    for (int i = 0; i < 300000; ++i) {
        pool.rewind();
        pool.take(fresh);
    }
    EXPECT_LE(pool.size(), 16u);
}

} // namespace
} // namespace stream_probe
