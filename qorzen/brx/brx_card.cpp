/*
 * Turns positions of the log ring into plain card reads, splitting a read that reaches the area's
 * end into a tail part and a part from the area's start.
 */
#include "qorzen/brx/brx_card.h"

#include <algorithm>

namespace qorzen::brx {

bool ReadWhole(const Card& card, uint64_t position, uint8_t* into, uint64_t amount) {
    const auto got = card.read(position, into, amount);
    return got && *got >= amount;
}

std::optional<uint64_t> ReadRing(const Card& card, uint64_t size, uint64_t position, uint8_t* into,
                                 uint64_t amount) {
    // An area without length must be turned away first, as the length divides below.
    if (size <= BRXAreaStart) {
        card.raise(APIEvent::Type::FailedToRead);
        return std::nullopt;
    }
    const uint64_t length = size - BRXAreaStart;
    // Brought into the area however far outside it lies: a small area's
    // searches step back by more than its length.
    if (position < BRXAreaStart)
        position = BRXAreaStart + (length - (BRXAreaStart - position) % length) % length;
    else if (position >= size)
        position = BRXAreaStart + (position - BRXAreaStart) % length;
    amount = std::min(amount, length);
    if (position + amount < size)
        return card.read(position, into, amount);
    const uint64_t tail = size - position;
    // A 2048-byte read 512 bytes before the end takes 512 here, then 1536 from the area's start
    // into `into + 512`.
    const auto first = card.read(position, into, tail);
    if (!first)
        return std::nullopt;
    if (amount == tail)
        return first;
    const auto second = card.read(BRXAreaStart, into + tail, amount - tail);
    if (!second)
        return std::nullopt;
    return *first + *second;
}

// Needs a disk size above the area's start. With a length of 0x1000, 0x200 before the start
// becomes 0xE00 past it.
uint64_t Inside(const BRXMetadata& metadata, uint64_t position) {
    const uint64_t length = metadata.diskSize - BRXAreaStart;
    return position < BRXAreaStart
               ? BRXAreaStart + (length - (BRXAreaStart - position) % length) % length
               : BRXAreaStart + (position - BRXAreaStart) % length;
}

} // namespace qorzen::brx
