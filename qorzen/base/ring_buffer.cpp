/*
 * Keeps bytes in a power-of-two array and finds each position by masking two stream cursors. write
 * copies first and advances the back cursor last, while read and get only look: bytes stay held
 * until pop in the header moves the front cursor.
 */
#include "qorzen/base/ring_buffer.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qorzen {

size_t RingBuffer::CapacityFor(size_t requested) {
    // bit_ceil is undefined when its result does not fit the type, so larger requests stop at the
    // top bit.
    constexpr size_t largest = size_t{1} << (std::numeric_limits<size_t>::digits - 1);
    if (requested > largest)
        return largest;
    return std::bit_ceil(requested == 0 ? size_t{1} : requested);
}

RingBuffer::RingBuffer(size_t requested)
    : mask(CapacityFor(requested) - 1), data(new uint8_t[CapacityFor(requested)]) {}

bool RingBuffer::write(const uint8_t* src, size_t length) {
    if (length > capacity() - size())
        return false;
    if (length == 0)
        return true;
    const uint64_t back = produced.load(std::memory_order_relaxed);
    const size_t pos = static_cast<size_t>(back & mask);
    // With capacity 8 and pos 6, a 5-byte write puts 2 bytes at the end and 3 at index 0.
    const size_t first = std::min(length, capacity() - pos);
    std::memcpy(data.get() + pos, src, first);
    if (first < length)
        std::memcpy(data.get(), src + first, length - first);
    // Stored after both copies, so a consumer that acquires the new cursor also sees the bytes.
    produced.store(back + length, std::memory_order_release);
    return true;
}

bool RingBuffer::read(uint8_t* dst, size_t offset, size_t count) const {
    const size_t held = size();
    if (offset >= held || count > held - offset)
        return false;
    if (count == 0)
        return true;
    const size_t pos =
        static_cast<size_t>((consumed.load(std::memory_order_relaxed) + offset) & mask);
    const size_t first = std::min(count, capacity() - pos);
    std::memcpy(dst, data.get() + pos, first);
    if (first < count)
        std::memcpy(dst + first, data.get(), count - first);
    return true;
}

const uint8_t& RingBuffer::get(size_t index) const {
    if (index >= size())
        throw std::runtime_error("RingBuffer: Index out of range");
    return data[(consumed.load(std::memory_order_relaxed) + index) & mask];
}

void RingBuffer::Underflow() {
    throw std::runtime_error("RingBuffer: Underflow");
}

} // namespace qorzen
