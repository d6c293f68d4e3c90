#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// Fixed-capacity byte ring between one producer (a transport's read thread)
// and one consumer (the framing code). No locks: each side advances only its
// own cursor and publishes it with release ordering. The cursors grow without
// bound and wrap at 2^64; indexing masks them.
class RingBuffer {
public:
    explicit RingBuffer(size_t requested);

    // The smallest power of two not below `requested` (1 for 0, capped at 2^63).
    static size_t CapacityFor(size_t requested);

    size_t capacity() const { return static_cast<size_t>(mask + 1); }
    // Bytes ever popped and ever stored: the front's and the back's place
    // in the whole stream.
    uint64_t consumedCount() const { return consumed.load(std::memory_order_acquire); }
    uint64_t producedCount() const { return produced.load(std::memory_order_acquire); }
    size_t size() const {
        // Load the consumer's cursor first: seen from the producer it can only
        // be stale-low, which overstates the size and understates free room
        // (safe).
        const uint64_t front = consumed.load(std::memory_order_acquire);
        const uint64_t back = produced.load(std::memory_order_acquire);
        return static_cast<size_t>(back - front);
    }

    // Stores all bytes or none; false when they do not fit.
    bool write(const uint8_t* src, size_t length);
    bool write(const std::vector<uint8_t>& src) { return write(src.data(), src.size()); }

    // Copies `count` bytes starting `offset` bytes behind the front without
    // consuming them; false (nothing copied) unless offset < size() and the
    // whole range is held.
    bool read(uint8_t* dst, size_t offset, size_t count) const;

    // Consumer side: the held bytes from `offset` on that lie in one piece of
    // storage (up to the end of the array), in place; empty unless
    // offset < size(). Valid until those bytes are popped.
    std::span<const uint8_t> contiguous(size_t offset) const {
        const uint64_t front = consumed.load(std::memory_order_relaxed);
        const size_t held = static_cast<size_t>(produced.load(std::memory_order_acquire) - front);
        if (offset >= held)
            return {};
        const size_t pos = static_cast<size_t>((front + offset) & mask);
        return {data.get() + pos, std::min(held - offset, capacity() - pos)};
    }

    // Throws std::runtime_error("RingBuffer: Index out of range") past the end.
    const uint8_t& get(size_t index) const;
    const uint8_t& operator[](size_t index) const { return get(index); }

    // Throws std::runtime_error("RingBuffer: Underflow") and removes nothing
    // when asked for more than size().
    void pop(size_t count) {
        if (count > size())
            Underflow();
        // Only the consumer moves this cursor, so a plain release store does
        // what an atomic addition would, without the locked instruction.
        consumed.store(consumed.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    void pop_front() { pop(1); }
    void clear() { pop(size()); }

private:
    [[noreturn]] static void Underflow();

    std::atomic<uint64_t> consumed{0};
    std::atomic<uint64_t> produced{0};
    uint64_t mask;
    std::unique_ptr<uint8_t[]> data;
};

} // namespace qorzen
