#pragma once
// The member kinds that settings structures are declared with. Every kind has
// alignment 1, so a structure made of them is packed by construction (no
// pragma) and its members sit at the running sum of their sizes.

#include "core/settings/reflect.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qor::core {

namespace detail {
template <class T, bool = std::is_enum_v<T>> struct integer_of { using type = T; };
template <class T> struct integer_of<T, true> { using type = std::underlying_type_t<T>; };
} // namespace detail

// Little-endian integer or enumeration stored as bytes: `le<std::uint16_t>`,
// `le<lin_baud_rate>`. One-byte integers, one-byte enumerations and bool need
// no holder.
template <class T> struct le {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "le holds an integer or an enum");
    static_assert(!std::is_same_v<T, bool>, "bool is stored as itself");
    using value_type = T;
    using raw = std::make_unsigned_t<typename detail::integer_of<T>::type>;

    unsigned char bytes[sizeof(T)];

    constexpr T get() const noexcept {
        raw v = 0;
        for (std::size_t i = sizeof(T); i-- > 0;)
            v = static_cast<raw>((v << 4 << 4) | bytes[i]);
        return static_cast<T>(v);
    }
    constexpr void set(T t) noexcept {
        auto v = static_cast<raw>(t);
        for (std::size_t i = 0; i < sizeof(T); ++i, v = static_cast<raw>(v >> 4 >> 4))
            bytes[i] = static_cast<unsigned char>(v & 0xFF);
    }
};

// Dotted IPv4 address, first octet at the lowest address.
struct ipv4_address {
    unsigned char bytes[4];
};

// MAC address, first pair of the text form at the lowest address.
struct mac_address {
    unsigned char bytes[6];
};

// Bytes the layout keeps but never reads or writes; name such members
// qor_core_reserved__<n>.
template <class T> struct reserved { unsigned char bytes[sizeof(T)]; };

// N elements back to back: bool, a settings enumeration, an le<> or a
// settings structure.
template <class E, std::size_t N> struct packed_array {
    static_assert(alignof(E) == 1, "packed_array elements need alignment 1");
    static_assert(N > 0);
    using element_type = E;
    static constexpr std::size_t size = N;

    E items[N];

    constexpr E& operator[](std::size_t i) noexcept { return items[i]; }
    constexpr E const& operator[](std::size_t i) const noexcept { return items[i]; }
};

// A field of `N` bits inside a bit_pack; F is bool, an unsigned integer or a
// settings enumeration of any width. Pack records are never laid over the
// block (the pack's bytes are), so a wide enumeration only widens the record.
template <class F, unsigned N> struct bit_field {
    static_assert(N >= 1 && N <= 63, "bit fields are 1 to 63 bits wide");
    static_assert(std::is_same_v<F, bool> || std::is_unsigned_v<F> || std::is_enum_v<F>,
                  "bit fields hold bool, an unsigned integer or an enum");
    static_assert(std::is_same_v<F, bool> || std::is_enum_v<F> || N <= 8 * sizeof(F),
                  "bit field wider than its type");
    static_assert(alignof(F) == 1 || std::is_enum_v<F>,
                  "use a one-byte integer, bool or an enum for bit fields");
    using value_type = F;
    static constexpr unsigned width = N;

    F value;
};

// Bits of a bit_pack that are kept but never read or written.
template <unsigned N> struct reserved_bits {
    static_assert(N >= 1 && N <= 63);
    static constexpr unsigned width = N;

    unsigned char unused;
};

template <class T> struct is_bit_field : std::false_type {};
template <class F, unsigned N> struct is_bit_field<bit_field<F, N>> : std::true_type {};

template <class T> struct is_reserved_bits : std::false_type {};
template <unsigned N> struct is_reserved_bits<reserved_bits<N>> : std::true_type {};

namespace detail {

template <class S> constexpr std::size_t pack_bits() {
    std::size_t bits = 0;
    reflect::for_each_field<S>([&](auto i) {
        using M = reflect::field_type<S, i>;
        static_assert(is_bit_field<M>::value || is_reserved_bits<M>::value,
                      "bit pack records hold only bit_field and reserved_bits members");
        bits += M::width;
    });
    return bits;
}

} // namespace detail

// A group of bit fields stored in `Bytes` bytes (by default as few as the
// fields need). The record S lists the fields in order, least significant bit
// first from bit 0 of the first byte; a field may run on into the next byte.
//
//   struct can_flags { bit_field<can_baud_rate, 4> baud; reserved_bits<1> r;
//                      bit_field<bool, 1> fd; bit_field<std::uint8_t, 2> mode; };
//   bit_pack<can_flags> flags;       // one byte
//   bit_pack<six_flags, 4> options;  // four bytes, 6 bits used
template <class S, std::size_t Bytes = (detail::pack_bits<S>() + 7) / 8> struct bit_pack {
    static_assert(detail::pack_bits<S>() <= 8 * Bytes, "bit fields do not fit in the pack");
    using record_type = S;
    static constexpr std::size_t byte_count = Bytes;

    unsigned char bytes[Bytes];
};

template <class T> struct is_le : std::false_type {};
template <class T> struct is_le<le<T>> : std::true_type {};

template <class T> struct is_reserved : std::false_type {};
template <class T> struct is_reserved<reserved<T>> : std::true_type {};

template <class T> struct is_packed_array : std::false_type {};
template <class E, std::size_t N> struct is_packed_array<packed_array<E, N>> : std::true_type {};

template <class T> struct is_bit_pack : std::false_type {};
template <class S, std::size_t B> struct is_bit_pack<bit_pack<S, B>> : std::true_type {};

} // namespace qor::core
