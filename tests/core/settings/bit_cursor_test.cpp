/*
 * Checks the two functions that move bit fields in and out of a byte block at a running position.
 * Bits are numbered from the least significant bit of the first byte upwards, and a field may
 * cross byte boundaries. Both functions advance the position they are given, so fields are handled
 * by calling them in sequence. Hand-worked tables come first; a randomised test then compares long
 * field sequences with a simple bit-by-bit model.
 */
#include "core/isettings_serializer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace {

using qor::core::read_bits;
using qor::core::write_bits;

// `bit` is the place within the byte, 0 to 7. A field that ends on a byte boundary leaves bit 0 of
// the next byte, which may lie just past the block.
struct cursor {
    unsigned char bit;
    unsigned long byte;
    bool operator==(cursor const&) const = default;
};

// `widths` and `values` run in parallel, one pair for each consecutive read.
struct read_case {
    std::vector<unsigned char> block;
    cursor start;
    std::vector<unsigned char> widths;
    std::vector<std::uint64_t> values;
    cursor end;
};

TEST(BitCursor, ReadsLeastSignificantBitFirst) {
    // In the first row 10110110 is taken from the right: bit 0 is 0, bit 1 is 1, bits 2 and 3 give
    // 01, and bits 4 to 7 give 1011.
    std::vector<read_case> const cases{
        {{0b10110110}, {0, 0}, {1, 1, 2, 4}, {0, 1, 1, 0b1011}, {0, 1}},
        // Low two bits from bits 6-7 of the first byte, high two from bits 0-1 of the next.
        {{0b10000000, 0b00000011}, {6, 0}, {4}, {0b1110}, {2, 1}},
        {{0xFF, 0b11111010}, {0, 0}, {11}, {0b01011111111}, {3, 1}},
        {{0xA5, 0x5A, 0x3C}, {0, 0}, {8, 16}, {0xA5, 0x3C5A}, {0, 3}},
        {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
         {4, 0},
         {60},
         {0x0F0DEBC9A7856341},
         {0, 8}},
        {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
         {0, 0},
         {63},
         {0x70DEBC9A78563412},
         {7, 7}},
        {{0x00, 0b00100000}, {5, 1}, {1, 2}, {1, 0}, {0, 2}},
    };
    for (auto const& c : cases) {
        auto block = c.block;
        cursor at = c.start;
        // All reads share one position, so a wrong advance also spoils the fields that follow.
        for (std::size_t i = 0; i < c.widths.size(); ++i)
            EXPECT_EQ(read_bits(block.data(), at.bit, at.byte, c.widths[i]), c.values[i])
                << "field " << i;
        EXPECT_EQ(at, c.end);
    }
}

struct write_case {
    std::vector<unsigned char> before;
    cursor start;
    unsigned char width;
    std::uint64_t value;
    // The whole block afterwards, so that a change outside the field is caught.
    std::vector<unsigned char> after;
    cursor end;
};

TEST(BitCursor, WritesOnlyTheFieldsBits) {
    // Blocks of FF written with zero show that old bits are cleared, and blocks of 00 that new
    // ones are set. The 12 and 13 bit rows differ by one bit in the third byte: FF stays whole,
    // then becomes FE.
    std::vector<write_case> const cases{
        // Zero into a 4-bit field at bit 7: bit 7 and bits 0-2 of the next byte clear.
        {{0xFF, 0xFF}, {7, 0}, 4, 0, {0x7F, 0xF8}, {3, 1}},
        // Bits of the value above the width are ignored.
        {{0x00, 0x00}, {2, 0}, 3, 0xFF, {0b00011100, 0x00}, {5, 0}},
        {{0x00, 0x00, 0x00}, {0, 0}, 16, 0xBEEF, {0xEF, 0xBE, 0x00}, {0, 2}},
        {{0xFF, 0xFF, 0xFF}, {4, 0}, 12, 0x000, {0x0F, 0x00, 0xFF}, {0, 2}},
        {{0xFF, 0xFF, 0xFF}, {4, 0}, 13, 0x000, {0x0F, 0x00, 0xFE}, {1, 2}},
        {{0x00}, {0, 0}, 8, 0x1C3, {0xC3}, {0, 1}},
    };
    for (auto const& c : cases) {
        auto block = c.before;
        cursor at = c.start;
        write_bits(block.data(), at.bit, at.byte, c.width, c.value);
        EXPECT_EQ(block, c.after) << "width " << int(c.width) << " at bit " << int(c.start.bit);
        EXPECT_EQ(at, c.end);
    }
}

// A plain per-bit model of the block to check against.
bool bit_at(std::vector<unsigned char> const& b, std::size_t n) {
    // Bit 10, for example, is bit 2 of byte 1.
    return (b[n / 8] >> (n % 8)) & 1;
}

TEST(BitCursor, RandomFieldSequencesMatchABitModelAndReadBack) {
    // The fixed seed makes each run test the same sequences.
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> widths;
        std::size_t total = 0;
        while (total < 300) {
            // Widths stay within 1 to 63, which keeps the mask shift below defined; a shift by 64
            // would not be.
            auto const w = static_cast<unsigned char>(1 + rng() % 63);
            widths.push_back(w);
            total += w;
        }
        std::size_t const start_bit = rng() % 8;
        // Rounds up to whole bytes: a start at bit 3 and 300 field bits need 303 bits, hence 38
        // bytes.
        std::size_t const bytes = (start_bit + total + 7) / 8;
        // Exact-size heap block: any access past the last field byte trips ASan.
        auto heap = std::make_unique<unsigned char[]>(bytes);
        std::vector<unsigned char> before(bytes);
        for (auto& b : before)
            b = static_cast<unsigned char>(rng());
        std::copy(before.begin(), before.end(), heap.get());

        std::vector<std::uint64_t> values;
        cursor at{static_cast<unsigned char>(start_bit), 0};
        for (auto w : widths) {
            std::uint64_t const v = rng();
            values.push_back(v & ((std::uint64_t{1} << w) - 1));
            // `v` goes in unmasked, while `values` keeps only its low `w` bits, so the write
            // itself must drop the excess.
            write_bits(heap.get(), at.bit, at.byte, w, v);
        }
        std::size_t const end = start_bit + total;
        EXPECT_EQ(at, (cursor{static_cast<unsigned char>(end % 8), end / 8}));

        std::vector<unsigned char> const after(heap.get(), heap.get() + bytes);
        std::size_t pos = start_bit;
        for (std::size_t f = 0; f < widths.size(); ++f)
            for (unsigned k = 0; k < widths[f]; ++k, ++pos)
                ASSERT_EQ(bit_at(after, pos), (values[f] >> k) & 1) << "field " << f;
        // The random bits before the first field, and below those after the last one, must have
        // survived the writes.
        for (std::size_t n = 0; n < start_bit; ++n)
            ASSERT_EQ(bit_at(after, n), bit_at(before, n));
        for (std::size_t n = end; n < bytes * 8; ++n)
            ASSERT_EQ(bit_at(after, n), bit_at(before, n));

        // Reading back starts again from the first field's position.
        at = {static_cast<unsigned char>(start_bit), 0};
        for (std::size_t f = 0; f < widths.size(); ++f)
            ASSERT_EQ(read_bits(heap.get(), at.bit, at.byte, widths[f]), values[f]);
    }
}

} // namespace
