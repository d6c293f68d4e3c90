/*
 * Checks the lookup table that links enumeration codes to display names, in both directions. Most
 * tests share one small table whose rows repeat a code and a name on purpose, so that the rule
 * "first row wins" shows up in each direction. Lookups go through the map's own functions and
 * through its two public indexes, and both routes must agree. The last test counts heap
 * allocations, so its table and strings have to exist before counting starts.
 */
#include "core/enum_map.h"
#include "tests/support/counted_new.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::core {
namespace {

// A table with a repeated code (1: "One", then "Uno") and a repeated name
// ("Two": 2, then 3), and a negative code.
enum class probe : std::int16_t {};
constexpr probe p(int v) {
    return static_cast<probe>(v);
}

// The map is a function-local static, built on the first call and shared by the tests after that,
// so a test must not rely on having a fresh one.
const enum_map<probe>& fixture() {
    static const enum_map<probe> map{
        {p(1), "One"}, {p(2), "Two"}, {p(1), "Uno"}, {p(3), "Two"}, {p(-4), "Minus four"},
    };
    return map;
}

TEST(enum_map, keeps_every_row_in_table_order_and_first_mapping_of_repeats) {
    const auto& map = fixture();
    EXPECT_EQ(map.names, (std::vector<std::string>{"One", "Two", "Uno", "Two", "Minus four"}));
    // Five rows leave four keys in each index: "Two" is repeated among the names, and code 1 among
    // the codes.
    EXPECT_EQ(map.name_to_code.size(), 4u);
    EXPECT_EQ(map.code_to_name.size(), 4u);
}

TEST(enum_map, name_lookup_is_exact_and_first_code_wins) {
    using namespace std::string_view_literals;
    // Cutting three characters from offset 2 gives "One" with "xx" still behind it, so a lookup
    // that read on to a terminator would miss.
    const std::string long_text = "xxOnexx";
    struct name_case {
        std::string_view text;
        std::optional<int> code;
    };
    const name_case cases[] = {
        {"One", 1},
        {"Uno", 1},
        {"Two", 2}, // the later row with code 3 does not replace it
        {"Minus four", -4},
        {std::string_view(long_text).substr(2, 3), 1}, // a view that is not NUL-terminated
        {"one", std::nullopt},
        {"ONE", std::nullopt},
        {" One", std::nullopt},
        {"One ", std::nullopt},
        {"On", std::nullopt},
        {"One\0"sv, std::nullopt},
        {"", std::nullopt},
        {"N/A", std::nullopt},
    };
    const auto& map = fixture();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto code = map.code_of(c.text);
        const auto it = map.name_to_code.find(c.text);
        ASSERT_EQ(code.has_value(), c.code.has_value());
        ASSERT_EQ(it != map.name_to_code.end(), c.code.has_value());
        if (c.code) {
            EXPECT_EQ(static_cast<int>(*code), *c.code);
            EXPECT_EQ(static_cast<int>(it->second), *c.code);
        }
    }
}

TEST(enum_map, code_lookup_gives_first_name_or_nothing) {
    struct code_case {
        int code;
        std::optional<std::string_view> name;
    };
    const code_case cases[] = {
        {1, "One"}, // not "Uno"
        {2, "Two"},        {3, "Two"},         {-4, "Minus four"},        {0, std::nullopt},
        {4, std::nullopt}, {-1, std::nullopt}, {INT16_MAX, std::nullopt}, {INT16_MIN, std::nullopt},
    };
    const auto& map = fixture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto name = map.name_of(p(c.code));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(map.name_of_raw(static_cast<std::int16_t>(c.code)), c.name);
        const auto it = map.code_to_name.find(p(c.code));
        ASSERT_EQ(it != map.code_to_name.end(), c.name.has_value());
        if (c.name) {
            EXPECT_EQ(it->second, *c.name);
        }
    }
}

TEST(enum_map, empty_table_answers_nothing) {
    const enum_map<probe> map{std::span<const enum_entry<probe>>{}};
    EXPECT_TRUE(map.names.empty());
    EXPECT_EQ(map.code_of("One"), std::nullopt);
    EXPECT_EQ(map.name_of(p(0)), std::nullopt);
}

TEST(enum_map, lookups_do_not_allocate) {
    const auto& map = fixture();
    // Built before counting begins, since making this string may itself allocate.
    const std::string held = "Minus four";
    int found = 0;
    counted_new::allocations = 0;
    counted_new::counting = true;
    for (int i = 0; i < 100; ++i) {
        found += map.code_of(held).has_value();
        found += map.code_of("Uno").has_value();
        found +=
            map.code_of("no such name, long enough to defeat small-string storage").has_value();
        found += map.name_of(p(i % 5)).has_value();
    }
    counted_new::counting = false;
    EXPECT_EQ(counted_new::allocations.load(), 0);
    // Two of the three name lookups hit on each of 100 passes, giving 200. The codes run through 0
    // to 4 twenty times each, and only 1, 2 and 3 have names, giving 60 more.
    EXPECT_EQ(found, 100 * 2 + 20 * 3);
}

enum class unmapped : std::uint8_t {};
static_assert(!settings_enum<unmapped>);
static_assert(!settings_enum<int>);

} // namespace
} // namespace qor::core
