/*
 * Tests the compile-time reflection that yields a structure's member names, types, offsets and
 * sizes. Sample structures are walked with for_each_field, and the collected rows are compared
 * with offsetof and sizeof, or with sums worked out in a loop. Further tests cover padding, a
 * structure with the maximum number of members, and a walk that stops early. Much of this is
 * static_assert, so a break there stops the build instead of failing a run.
 */
#include "core/settings/field_kinds.h"
#include "core/settings/reflect.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace qor::core;

enum class colour : std::uint8_t { red, green };

// Five bytes with no padding, since le has alignment 1; a plain std::uint32_t would be moved to
// offset 4.
struct inner {
    bool a;
    le<std::uint32_t> b;
};

// Mixes scalars, a nested structure, an enum, an array and address types. Without padding the
// offsets start 0, 2, 3, 8, 9 and 24, so several members sit at odd addresses. Names with digits
// and leading, trailing or double underscores must come back unchanged.
struct mixed {
    le<std::uint16_t> link_speed;
    bool on;
    inner nested;
    colour tint;
    packed_array<inner, 3> rows;
    ipv4_address ip;
    reserved<std::uint32_t> qor_core_reserved__7;
    mac_address mac;
    le<std::int64_t> _x9_;
    std::uint8_t last;
};

// A template, so that names and offsets are also tested where the owner's own type name contains
// another type.
template <class T> struct wrapper {
    T payload;
    bool flag2;
};

struct empty {};

// On common platforms b has alignment 4 and lands at offset 4, leaving three bytes of padding
// after a.
struct padded {
    std::uint8_t a;
    std::uint32_t b;
};

struct field_row {
    std::string name;
    std::size_t offset;
    std::size_t size;
    bool operator==(field_row const&) const = default;
};

// Lets GoogleTest print a differing row as name@offset+size instead of raw bytes.
std::ostream& operator<<(std::ostream& os, field_row const& r) {
    return os << r.name << "@" << r.offset << "+" << r.size;
}

template <class T> std::vector<field_row> reflected() {
    std::vector<field_row> rows;
    // The index arrives as an object whose type carries the value, which is why i can serve as a
    // template argument inside the lambda.
    reflect::for_each_field<T>([&](auto i) {
        rows.push_back({std::string(reflect::field_name<T, i>()), reflect::field_offset<T, i>,
                        sizeof(reflect::field_type<T, i>)});
    });
    return rows;
}

// Takes name, offset and size from the compiler, independently of reflect. The type must not
// contain a bare comma, because the preprocessor would split it into two arguments.
#define ROW(type, m)                                                                               \
    field_row {                                                                                    \
#m, offsetof(type, m), sizeof(type::m)                                                     \
    }

TEST(Reflect, NamesOffsetsAndSizesFollowDeclaration) {
    std::vector<field_row> const expected{ROW(mixed, link_speed),
                                          ROW(mixed, on),
                                          ROW(mixed, nested),
                                          ROW(mixed, tint),
                                          ROW(mixed, rows),
                                          ROW(mixed, ip),
                                          ROW(mixed, qor_core_reserved__7),
                                          ROW(mixed, mac),
                                          ROW(mixed, _x9_),
                                          ROW(mixed, last)};
    EXPECT_EQ(reflected<mixed>(), expected);
    EXPECT_EQ(reflect::field_count<mixed>, expected.size());
    EXPECT_TRUE(reflect::is_packed<mixed>);

    std::vector<field_row> const wrapped{ROW(wrapper<mixed>, payload), ROW(wrapper<mixed>, flag2)};
    EXPECT_EQ(reflected<wrapper<mixed>>(), wrapped);
    EXPECT_EQ(reflected<inner>(), (std::vector<field_row>{ROW(inner, a), ROW(inner, b)}));
}

TEST(Reflect, TypesAreTheDeclaredOnes) {
    // Checks the exact type, which the rows above cannot: colour and std::uint8_t, for instance,
    // both take one byte.
    static_assert(std::is_same_v<reflect::field_type<mixed, 0>, le<std::uint16_t>>);
    static_assert(std::is_same_v<reflect::field_type<mixed, 1>, bool>);
    static_assert(std::is_same_v<reflect::field_type<mixed, 2>, inner>);
    static_assert(std::is_same_v<reflect::field_type<mixed, 3>, colour>);
    static_assert(std::is_same_v<reflect::field_type<mixed, 4>, packed_array<inner, 3>>);
    static_assert(std::is_same_v<reflect::field_type<mixed, 6>, reserved<std::uint32_t>>);
    static_assert(std::is_same_v<reflect::field_type<wrapper<colour>, 0>, colour>);
#if !defined(__clang__)
    // Names are compile-time constants with GCC.
    static_assert(reflect::field_name<mixed, 8>() == "_x9_");
    static_assert(reflect::field_name<wrapper<inner>, 1>() == "flag2");
#endif
}

TEST(Reflect, PackingIsDetected) {
    static_assert(reflect::field_count<empty> == 0);
    static_assert(reflect::field_count<padded> == 2);
    static_assert(!reflect::is_packed<padded>, "alignment 4 member, padding before it");
    // Alignment 1 on these types is what lets a settings structure place them at any offset
    // without padding. If one of them gained a stricter alignment, the members after it could
    // shift.
    static_assert(alignof(le<std::uint64_t>) == 1 && alignof(le<colour>) == 1);
    static_assert(alignof(packed_array<le<std::uint32_t>, 4>) == 1);
    static_assert(alignof(ipv4_address) == 1 && alignof(mac_address) == 1);
    static_assert(alignof(reserved<std::uint64_t>) == 1);
}

// Ten members per group, names <p>0 .. <p>9, of one type.
#define GROUP(type, p) type p##0, p##1, p##2, p##3, p##4, p##5, p##6, p##7, p##8, p##9;

// Sixteen groups of ten make 160 members, which must equal reflect::max_fields; changing that
// limit means changing this structure and the loop bounds below as well.
struct wide {
    GROUP(bool, a)
    GROUP(le<std::uint16_t>, b)
    GROUP(std::uint8_t, c)
    GROUP(le<std::uint32_t>, d)
    GROUP(colour, e)
    GROUP(bool, f)
    GROUP(ipv4_address, g)
    GROUP(bool, h)
    GROUP(le<std::uint64_t>, i)
    GROUP(bool, j)
    GROUP(mac_address, k)
    GROUP(bool, l)
    GROUP(std::uint8_t, m)
    GROUP(bool, n)
    GROUP(le<std::int16_t>, o)
    GROUP(bool, p)
};

TEST(Reflect, HandlesTheLargestMemberCount) {
    static_assert(reflect::field_count<wide> == reflect::max_fields);
    static_assert(reflect::max_fields >= 128);
    // Size of one member in each group, in the order of the GROUP lines. They add up to 36, so the
    // structure takes 360 bytes.
    std::size_t const sizes[] = {1, 2, 1, 4, 1, 1, 4, 1, 8, 1, 6, 1, 1, 1, 2, 1};
    std::vector<field_row> expected;
    std::size_t offset = 0;
    for (int g = 0; g < 16; ++g) {
        for (int k = 0; k < 10; ++k) {
            // Rebuilds the name from both counters: g = 3 and k = 7 give d7, with index 37 and
            // offset 10 + 20 + 10 + 7 * 4 = 68.
            expected.push_back({std::string(1, char('a' + g)) + char('0' + k), offset, sizes[g]});
            offset += sizes[g];
        }
    }
    EXPECT_EQ(offset, sizeof(wide));
    EXPECT_TRUE(reflect::is_packed<wide>);
    EXPECT_EQ(reflected<wide>(), expected);
    // Spot checks against the compiler's own offsets.
    EXPECT_EQ((reflect::field_offset<wide, 37>), offsetof(wide, d7));
    EXPECT_EQ((reflect::field_offset<wide, 159>), offsetof(wide, p9));
}

TEST(Reflect, EarlyStopWalkVisitsInOrder) {
    std::vector<std::size_t> seen;
    bool const all = reflect::for_each_field_while<mixed>([&](auto i) {
        seen.push_back(i);
        // Index 3 is still visited, as the callback has to run before it can return false; the
        // walk ends there and reports false.
        return i < 3;
    });
    EXPECT_FALSE(all);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3}));
    // With no members the callback is not called, so the walk counts as complete although the
    // callback would return false.
    EXPECT_TRUE(reflect::for_each_field_while<empty>([](auto) { return false; }));
}

} // namespace
