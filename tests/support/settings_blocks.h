#pragma once
// Random settings blocks for tests and benchmarks: every member gets content
// that its kind reads back exactly (bools 0 or 1, enumerations a named code),
// and a mask marks the bits the serializers own (everything but reserved
// members and reserved or unused bits of bit packs).

#include "core/isettings_serializer.h"
#include "core/settings/field_kinds.h"
#include "core/settings/field_serializer.h"
#include "core/settings/reflect.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace qor::testing {

namespace blocks_detail {

using core::field_detail::width_max;

template <class E> E random_code(std::mt19937_64& rng, std::uint64_t max = ~std::uint64_t{0}) {
    std::vector<E> codes;
    for (auto const& [code, name] : core::map_of<E>().code_to_name)
        if (static_cast<std::uint64_t>(static_cast<std::underlying_type_t<E>>(code)) <= max)
            codes.push_back(code);
    if (codes.empty())
        throw std::logic_error("no code fits");
    return codes[rng() % codes.size()];
}

template <class M> void fill(unsigned char* at, unsigned char* mask, std::mt19937_64& rng);

template <class S> void fill_pack(unsigned char* at, unsigned char* mask, std::mt19937_64& rng) {
    unsigned char bit = 0;
    unsigned long byte = 0;
    core::reflect::for_each_field<S>([&](auto i) {
        using F = core::reflect::field_type<S, i>;
        if constexpr (core::is_reserved_bits<F>::value) {
            unsigned const end = bit + F::width;
            byte += end / 8;
            bit = static_cast<unsigned char>(end % 8);
        } else {
            using V = typename F::value_type;
            std::uint64_t v;
            if constexpr (std::is_same_v<V, bool>)
                v = rng() & 1;
            else if constexpr (std::is_enum_v<V>)
                v = static_cast<std::uint64_t>(random_code<V>(rng, width_max(F::width)));
            else
                v = rng() & width_max(F::width);
            unsigned char mbit = bit;
            unsigned long mbyte = byte;
            // A bool over several bits keeps them while its truth holds, so
            // only its lowest bit follows what is written.
            unsigned long const written = std::is_same_v<V, bool> ? 1ul : ~0ul;
            core::write_bits(mask, mbit, mbyte, F::width, written);
            core::write_bits(at, bit, byte, F::width, v);
        }
    });
}

template <class M> void fill(unsigned char* at, unsigned char* mask, std::mt19937_64& rng) {
    for (std::size_t i = 0; i < sizeof(M); ++i) {
        at[i] = static_cast<unsigned char>(rng());
        mask[i] = 0xFF;
    }
    if constexpr (std::is_same_v<M, bool>) {
        at[0] &= 1;
    } else if constexpr (std::is_enum_v<M>) {
        M const code = random_code<M>(rng);
        std::memcpy(at, &code, sizeof code);
    } else if constexpr (core::is_le<M>::value) {
        if constexpr (std::is_enum_v<typename M::value_type>)
            reinterpret_cast<M*>(at)->set(random_code<typename M::value_type>(rng));
    } else if constexpr (core::is_reserved<M>::value) {
        std::memset(mask, 0, sizeof(M));
    } else if constexpr (core::is_packed_array<M>::value) {
        using E = typename M::element_type;
        for (std::size_t i = 0; i < M::size; ++i)
            fill<E>(at + i * sizeof(E), mask + i * sizeof(E), rng);
    } else if constexpr (core::is_bit_pack<M>::value) {
        std::memset(mask, 0, sizeof(M));
        fill_pack<typename M::record_type>(at, mask, rng);
    } else if constexpr (std::is_same_v<M, core::ipv4_address> ||
                         std::is_same_v<M, core::mac_address> || std::is_integral_v<M>) {
        // any bytes are valid
    } else {
        core::reflect::for_each_field<M>([&](auto i) {
            using F = core::reflect::field_type<M, i>;
            std::size_t const off = core::reflect::field_offset<M, i>;
            fill<F>(at + off, mask + off, rng);
        });
    }
}

} // namespace blocks_detail

struct random_block {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> owned; // bit mask of what the serializers read and write
};

template <class T> random_block make_random_block(std::mt19937_64& rng) {
    random_block b{std::vector<unsigned char>(sizeof(T)), std::vector<unsigned char>(sizeof(T))};
    blocks_detail::fill<T>(b.bytes.data(), b.owned.data(), rng);
    return b;
}

} // namespace qor::testing
