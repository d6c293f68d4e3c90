/*
 * Checks RingBuffer on its own: how it rounds its capacity, that write, read and pop do all or
 * nothing, that order survives the wrap, and that one producer and one consumer thread can share
 * it. Most tests fill the ring with counting bytes, so a lost, repeated or misplaced byte shows up
 * as a wrong value. Contents() looks at what is held without consuming it, which lets a test prove
 * that a refused call changed nothing.
 */
#include "qorzen/base/ring_buffer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qorzen {
namespace {

// Counts up from `first` and wraps from 255 to 0. Two runs join seamlessly when the second starts
// where the first ended, as Iota(7) and Iota(9, 7) do.
std::vector<uint8_t> Iota(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Copies the held bytes, oldest first, and leaves them in the ring. An empty ring is skipped
// because read() refuses offset 0 when nothing is held, even for a count of 0.
std::vector<uint8_t> Contents(const RingBuffer& ring) {
    std::vector<uint8_t> out(ring.size());
    if (!out.empty()) {
        EXPECT_TRUE(ring.read(out.data(), 0, out.size()));
    }
    return out;
}

TEST(RingBufferTest, CapacityIsNextPowerOfTwo) {
    struct Case {
        size_t requested;
        size_t capacity;
    };
    // The largest power of two that a 64-bit size_t can hold. Requests above it have no next power
    // and are capped here.
    constexpr size_t top = size_t{1} << 63;
    const Case cases[] = {
        {0, 1},
        {1, 1},
        {2, 2},
        {3, 4},
        {1000, 1024},
        {1024, 1024},
        {524288, 524288},
        {524289, 1048576},
        {top - 1, top},
        {top, top},
        {std::numeric_limits<size_t>::max(), top},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RingBuffer::CapacityFor(c.requested), c.capacity) << c.requested;
    EXPECT_EQ(RingBuffer(1000).capacity(), 1024u);
    EXPECT_EQ(RingBuffer(0).capacity(), 1u);
    EXPECT_EQ(RingBuffer(524288).capacity(), 524288u);
}

TEST(RingBufferTest, WriteIsAllOrNothing) {
    RingBuffer ring(16);
    ASSERT_TRUE(ring.write(Iota(7)));
    // Ten bytes do not fit in nine, and not even the nine that would fit are stored. The values
    // start at 100 so that a partial write would stand out in the contents.
    EXPECT_FALSE(ring.write(Iota(10, 100))); // 9 free
    EXPECT_EQ(ring.size(), 7u);
    EXPECT_EQ(Contents(ring), Iota(7));
    EXPECT_TRUE(ring.write(Iota(9, 7)));
    EXPECT_EQ(ring.size(), 16u);
    EXPECT_FALSE(ring.write(Iota(1)));
    // Writing nothing succeeds even on a full ring, and the pointer may then be null.
    EXPECT_TRUE(ring.write(nullptr, 0));
    EXPECT_EQ(Contents(ring), Iota(16));
}

// Every write/read crosses the end of the storage at a different point; the
// logical order must survive, through read, operator[] and pop.
TEST(RingBufferTest, WrapAroundKeepsOrder) {
    RingBuffer ring(8);
    uint8_t next_in = 0, next_out = 0;
    for (int round = 0; round < 40; ++round) {
        // Lengths 1 to 8 in turn, the last filling the ring completely. Eight rounds move the
        // cursors by 36, which is 4 modulo 8, so the next eight start at a different place in the
        // storage.
        const size_t n = 1 + round % 8;
        ASSERT_TRUE(ring.write(Iota(n, next_in)));
        next_in = static_cast<uint8_t>(next_in + n);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(ring[i], static_cast<uint8_t>(next_out + i)) << "round " << round;
        std::vector<uint8_t> tail(n - 1);
        // With a single byte held, offset 1 would equal size(), which read() refuses.
        if (n > 1) {
            ASSERT_TRUE(ring.read(tail.data(), 1, n - 1));
            EXPECT_EQ(tail, Iota(n - 1, static_cast<uint8_t>(next_out + 1)));
        }
        ring.pop(n);
        next_out = static_cast<uint8_t>(next_out + n);
        EXPECT_EQ(ring.size(), 0u);
    }
}

TEST(RingBufferTest, ReadChecksItsRange) {
    struct Case {
        size_t held, offset, count;
        bool ok;
    };
    // The last case guards the range check against overflow: 1 plus the largest size_t wraps to 0,
    // so comparing offset + count with the size would let it through.
    const Case cases[] = {
        {0, 0, 0, false}, // offset must lie below size()
        {5, 2, 3, true},
        {4, 2, 3, false},
        {5, 5, 0, false},
        {5, 4, 1, true},
        {5, 0, 5, true},
        {5, 0, 6, false},
        {5, 1, std::numeric_limits<size_t>::max(), false},
    };
    for (const auto& c : cases) {
        RingBuffer ring(8);
        ASSERT_TRUE(ring.write(Iota(c.held, 10)));
        // EE is 238 and the ring holds values from 10 to 14, so a byte copied by a refused read
        // cannot go unnoticed.
        std::vector<uint8_t> dst(8, 0xEE);
        EXPECT_EQ(ring.read(dst.data(), c.offset, c.count), c.ok)
            << c.held << " " << c.offset << " " << c.count;
        if (c.ok) {
            for (size_t i = 0; i < c.count; ++i)
                EXPECT_EQ(dst[i], 10 + c.offset + i);
        } else {
            EXPECT_EQ(dst, std::vector<uint8_t>(8, 0xEE)) << "copied on failure";
        }
        // Reading consumes nothing, whether it succeeds or not.
        EXPECT_EQ(ring.size(), c.held);
    }
}

TEST(RingBufferTest, MisuseThrowsAndChangesNothing) {
    RingBuffer ring(8);
    ASSERT_TRUE(ring.write(Iota(3, 1)));
    try {
        // One more than the three bytes held. The pop must throw without removing those three,
        // which the comparison after it confirms.
        ring.pop(4);
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "RingBuffer: Underflow");
    }
    EXPECT_EQ(Contents(ring), Iota(3, 1));
    try {
        (void)ring.get(3);
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "RingBuffer: Index out of range");
    }
    EXPECT_THROW((void)ring[100], std::runtime_error);
    ring.pop_front();
    EXPECT_EQ(ring[0], 2);
    ring.clear();
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_THROW(ring.pop_front(), std::runtime_error);
    EXPECT_THROW((void)ring[0], std::runtime_error);
    // Popping nothing from an empty ring is allowed; an exception here would fail the test.
    ring.pop(0);
}

// One producer and one consumer on a small ring: every byte arrives once, in order.
TEST(RingBufferTest, ProducerAndConsumerThreads) {
    RingBuffer ring(64);
    constexpr size_t total = 200000;
    std::thread producer([&] {
        size_t sent = 0;
        while (sent < total) {
            // Chunks of 1 to 23 bytes, shortened at the end to hit `total` exactly. A refused
            // write leaves `sent` alone, so the same bytes are offered again on the next turn.
            // Each value depends on its position in the stream, times 7 modulo 256, so a lost or
            // doubled byte shifts all that follow.
            const size_t n = std::min<size_t>(1 + sent % 23, total - sent);
            std::vector<uint8_t> chunk(n);
            for (size_t i = 0; i < n; ++i)
                chunk[i] = static_cast<uint8_t>((sent + i) * 7);
            if (ring.write(chunk))
                sent += n;
            else
                std::this_thread::yield();
        }
    });
    size_t received = 0;
    bool in_order = true;
    std::vector<uint8_t> buf(64);
    while (received < total) {
        // Only this thread removes bytes, so the `n` seen here can grow but not shrink before the
        // read and the pop. It is at most 64, the size of `buf`.
        const size_t n = ring.size();
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_TRUE(ring.read(buf.data(), 0, n));
        for (size_t i = 0; i < n; ++i)
            in_order &= buf[i] == static_cast<uint8_t>((received + i) * 7);
        ring.pop(n);
        received += n;
    }
    // The producer uses the ring and `total` by reference and must be finished before they go out
    // of scope. After the join the size is final as well.
    producer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(ring.size(), 0u);
}

} // namespace
} // namespace qorzen
