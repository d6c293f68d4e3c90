#pragma once
// Random settings blocks for tests and benchmarks: every member gets content
// that its kind reads back exactly (bools 0 or 1, enumerations a named code),
// and a mask marks the bits the serializers own (everything but reserved
// members and reserved or unused bits of bit packs). The block is filled
// through the serializer's table of the structure, by one compiled walk.

#include "core/settings/settings_serializer.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace qor::testing {

struct random_block {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> owned; // bit mask of what the serializers read and write
};

namespace blocks_detail {

using core::settings_detail::member_kind;
using core::settings_detail::member_type;
using core::settings_detail::record_table;
using core::settings_detail::scalar_class;

// A named code of the enumeration `type` no larger than `max`.
inline std::uint64_t random_code(member_type const& type, std::mt19937_64& rng,
                                 std::uint64_t max = ~std::uint64_t{0}) {
    std::vector<std::uint64_t> all;
    type.codes(all);
    std::vector<std::uint64_t> codes;
    for (std::uint64_t code : all)
        if (code <= max)
            codes.push_back(code);
    if (codes.empty())
        throw std::logic_error("no code fits");
    return codes[rng() % codes.size()];
}

inline void fill_pack(record_table const& table, unsigned char* at, unsigned char* mask,
                      std::mt19937_64& rng) {
    unsigned char bit = 0;
    unsigned long byte = 0;
    for (auto const& f : table.fields) {
        auto const width = static_cast<unsigned char>(f.width);
        if (f.type->kind == member_kind::reserved) {
            unsigned const end = bit + width;
            byte += end / 8;
            bit = static_cast<unsigned char>(end % 8);
            continue;
        }
        std::uint64_t v;
        bool const boolean = f.type->scalar == scalar_class::boolean;
        if (boolean)
            v = rng() & 1;
        else if (f.type->scalar == scalar_class::enumeration)
            v = random_code(*f.type, rng, core::field_detail::width_max(width));
        else
            v = rng() & core::field_detail::width_max(width);
        unsigned char mbit = bit;
        unsigned long mbyte = byte;
        // A bool over several bits keeps them while its truth holds, so
        // only its lowest bit follows what is written.
        unsigned long const written = boolean ? 1ul : ~0ul;
        core::write_bits(mask, mbit, mbyte, width, written);
        core::write_bits(at, bit, byte, width, v);
    }
}

inline void fill(member_type const& type, unsigned char* at, unsigned char* mask,
                 std::mt19937_64& rng) {
    for (std::size_t i = 0; i < type.size; ++i) {
        at[i] = static_cast<unsigned char>(rng());
        mask[i] = 0xFF;
    }
    switch (type.kind) {
    case member_kind::scalar:
        if (type.scalar == scalar_class::boolean) {
            at[0] &= 1;
        } else if (type.scalar == scalar_class::enumeration) {
            // Little-endian, as an enumeration and an le<> both store it.
            std::uint64_t code = random_code(type, rng);
            for (std::size_t i = 0; i < type.size; ++i, code >>= 8)
                at[i] = static_cast<unsigned char>(code & 0xFF);
        }
        break; // any bytes are valid for integers and addresses
    case member_kind::reserved:
        std::memset(mask, 0, type.size);
        break;
    case member_kind::array:
        for (std::size_t i = 0; i < type.count; ++i)
            fill(*type.element, at + i * type.element->size, mask + i * type.element->size, rng);
        break;
    case member_kind::bit_pack:
        std::memset(mask, 0, type.size);
        fill_pack(type.table(), at, mask, rng);
        break;
    case member_kind::record:
        for (auto const& f : type.table().fields)
            fill(*f.type, at + f.offset, mask + f.offset, rng);
        break;
    case member_kind::bits:
        break;
    }
}

// Each member at one end of what its bytes hold, whatever its kind allows.
enum class extreme : std::uint8_t {
    zeros,       // every byte 0
    ones,        // every bit set
    signed_low,  // the sign bit alone: the lowest signed number
    signed_high, // all bits but the sign bit: the highest signed number
    // Every bit of every bit pack set, every other member the number 0, 1
    // or 2: each small mode beside all of its flags.
    flags_and_0,
    flags_and_1,
    flags_and_2,
};

inline int small_number(extreme e) {
    switch (e) {
    case extreme::flags_and_1:
        return 1;
    case extreme::flags_and_2:
        return 2;
    default:
        return 0;
    }
}

inline bool flags_set(extreme e) {
    return e == extreme::flags_and_0 || e == extreme::flags_and_1 || e == extreme::flags_and_2;
}

inline void fill_extreme(member_type const& type, unsigned char* at, extreme e) {
    bool const high = e == extreme::ones || e == extreme::signed_high;
    std::memset(at, high ? 0xFF : 0x00, type.size);
    switch (type.kind) {
    case member_kind::scalar:
        if (type.size > 0 && flags_set(e))
            at[0] = static_cast<unsigned char>(small_number(e));
        if (type.size > 0 && e == extreme::signed_low)
            at[type.size - 1] = 0x80; // little-endian: the top byte is last
        if (type.size > 0 && e == extreme::signed_high)
            at[type.size - 1] = 0x7F;
        break;
    case member_kind::reserved:
    case member_kind::bits:
        break;
    case member_kind::array:
        for (std::size_t i = 0; i < type.count; ++i)
            fill_extreme(*type.element, at + i * type.element->size, e);
        break;
    case member_kind::record:
        for (auto const& f : type.table().fields)
            fill_extreme(*f.type, at + f.offset, e);
        break;
    case member_kind::bit_pack: {
        unsigned char bit = 0;
        unsigned long byte = 0;
        for (auto const& f : type.table().fields) {
            auto const width = static_cast<unsigned char>(f.width);
            std::uint64_t const all = core::field_detail::width_max(width);
            std::uint64_t const sign = width ? std::uint64_t{1} << (width - 1) : 0;
            std::uint64_t v = high || flags_set(e) ? all : 0;
            if (f.type->kind != member_kind::reserved && e == extreme::signed_low)
                v = sign;
            if (f.type->kind != member_kind::reserved && e == extreme::signed_high)
                v = all & ~sign;
            core::write_bits(at, bit, byte, width, v);
        }
        break;
    }
    }
}

} // namespace blocks_detail

using blocks_detail::extreme;

// A block of a member of `type` whose every member, and every field of its
// bit packs, stands at the same end `e`, never at a value settled by kind.
inline std::vector<unsigned char> make_extreme_block(core::settings_detail::member_type const& type,
                                                     extreme e) {
    std::vector<unsigned char> bytes(type.size);
    blocks_detail::fill_extreme(type, bytes.data(), e);
    return bytes;
}

// A random block of a member of `type` (a whole structure: its record type).
inline random_block make_random_block(core::settings_detail::member_type const& type,
                                      std::mt19937_64& rng) {
    random_block b{std::vector<unsigned char>(type.size), std::vector<unsigned char>(type.size)};
    blocks_detail::fill(type, b.bytes.data(), b.owned.data(), rng);
    return b;
}

template <class T> random_block make_random_block(std::mt19937_64& rng) {
    return make_random_block(core::settings_detail::member_type_of<T>, rng);
}

} // namespace qor::testing
