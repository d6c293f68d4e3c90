/*
 * Checks how value turns into YAML nodes and back. The scalar tests run tables of rows through
 * to_yaml and the node constructor, either directly or by way of the text that write prints and
 * load parses. The two directions depend on each other: the reader picks a kind for a scalar
 * without the !str tag, so the writer has to tag strings that would come back as a number or a
 * boolean. Random sweeps with fixed seeds back up the tables, and the later tests cover whole
 * trees, maps, nulls, aliases and the text of encode_yaml.
 */
#include "core/value_yaml.h"
#include "tests/support/yaml_reference.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sstream>

namespace {

using qor::core::value;
using qor::core::value_type;

// What a settings file goes through: the node written with the library's
// stream output, then loaded again.
std::string write(value const& v) {
    std::ostringstream out;
    out << v.to_yaml();
    return out.str();
}
// Exceptions from the parser and from the conversion both pass through to the caller; the throwing
// tests use this and do not tell which of the two refused the text.
value load(std::string const& text) {
    return value(YAML::Load(text));
}

value obj(std::initializer_list<std::pair<std::string const, value>> members) {
    return value(value::object_t(members));
}

// A NaN is unequal to itself, so a plain comparison would fail the rows that expect one. When a is
// NaN, a double b has to be NaN as well; other pairs go to value's own equality.
bool same_number(value const& a, value const& b) {
    if (a.is_double() && b.is_double() && std::isnan(a.get_double()))
        return std::isnan(b.get_double());
    return a == b;
}

TEST(ValueYaml, StringsSurviveAWriteAndARead) {
    struct row {
        char const* text;
        // Whether the writer must add !str. It tags more than the reader needs: "inf" and "1e400"
        // are tagged here, though untagged they would load as strings too.
        bool tagged;
    };
    row const rows[] = {
        // Numbers to the writer's own numeric test.
        {"123", true},
        {"-4", true},
        {"1.5e3", true},
        {"0x1A", true},
        {"inf", true},
        {" 7", true},
        {"nan(12)", true},
        {"-Infinity", true},
        {"0x1p-3", true},
        {"99999999999999999999", true},
        {"1e400", true},
        // Texts the reader would take for something else.
        {"7 ", true},
        {"yes", true},
        {"on", true},
        {"No", true},
        {"OFF", true},
        {"y", true},
        {"true", true},
        {"False", true},
        {".inf", true},
        {"-.Inf", true},
        {".nan", true},
        {".NaN", true},
        {"010", true},
        {"08", true},
        {"+5", true},
        {"5\t", true},
        // Plain strings.
        {"12abc", false},
        {"null", false},
        {"~", false},
        {"", false},
        {"oFF", false},
        {"yES", false},
        {"nan(", false},
        {"1e", false},
        {"0x", false},
        {"-", false},
        {".", false},
        {"CAN 500k", false},
        {"a: b", false},
        {"- x", false},
        {"#", false},
        {"line\nbreak", false},
        {"tab\tinside", false},
        {"quote'\"", false},
        {"caf\xc3\xa9", false},
        {"!str", false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.text);
        value v(r.text);
        YAML::Node node = v.to_yaml();
        ASSERT_TRUE(node.IsScalar());
        EXPECT_EQ(node.Scalar(), r.text);
        // Comparing with the flag catches both mistakes, a missing tag on "123" and a needless one
        // on "12abc".
        EXPECT_EQ(node.Tag() == "!str", r.tagged);
        // Inside an object, as in a settings file.
        value file = obj({{"member", v}});
        EXPECT_EQ(load(write(file)), file);
    }
}

TEST(ValueYaml, DoublesAreWrittenInTheirShortestText) {
    struct row {
        double d;
        char const* text;
        // The value expected after loading, which need not be a double: 2.0 is written "2" and
        // loads as unsigned 2, -3.0 loads as signed -3, and -0.0 becomes the integer 0.
        value back;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    // Shortest means the fewest digits that still give the same double, not the fewest characters.
    // The rows sit on both sides of the change of notation: 1e16 is written out and 1e17 gets an
    // exponent, 0.0001 is written out and 0.00001 becomes 1e-05.
    row const rows[] = {
        {2.0, "2", value(2u)},
        {0.1, "0.1", value(0.1)},
        {-1.5, "-1.5", value(-1.5)},
        {1e17, "1e+17", value(1e17)},
        {1e16, "10000000000000000", value(10000000000000000u)},
        {1.2345e16, "12345000000000000", value(12345000000000000u)},
        {123456.789, "123456.789", value(123456.789)},
        {0.00001, "1e-05", value(0.00001)},
        {0.0001, "0.0001", value(0.0001)},
        {0.00012345, "0.00012345", value(0.00012345)},
        {-3.0, "-3", value(-3)},
        {0.0, "0", value(0u)},
        {-0.0, "-0", value(0)},
        {5e-324, "5e-324", value(5e-324)},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308",
         value(std::numeric_limits<double>::max())},
        {1.0 / 3, "0.3333333333333333", value(1.0 / 3)},
        {nan, ".nan", value(nan)},
        {inf, ".inf", value(inf)},
        {-inf, "-.inf", value(-inf)},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.text);
        YAML::Node node = value(r.d).to_yaml();
        EXPECT_EQ(node.Scalar(), r.text);
        // With the tag, the number would load as a string.
        EXPECT_NE(node.Tag(), "!str");
        value back = load(write(obj({{"d", value(r.d)}}))).get("d");
        EXPECT_TRUE(same_number(back, r.back))
            << static_cast<int>(back.get_type()) << " " << write(back);
    }

    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        double d;
        // Random bits, not random values, so that very large, very small and subnormal doubles all
        // turn up.
        std::uint64_t bits = rng();
        std::memcpy(&d, &bits, sizeof d);
        // Infinities and NaN have their rows above, and a NaN could not pass the equality below.
        if (!std::isfinite(d))
            continue;
        value back(value(d).to_yaml());
        // conv and not get_double, since a whole number may load as an integer kind. The
        // comparison is exact: the text may not lose a single bit.
        ASSERT_EQ(back.conv<double>(), d) << value(d).to_yaml().Scalar();
    }
}

TEST(ValueYaml, UntaggedScalarsTakeTheFirstKindThatReads) {
    struct row {
        char const* text;
        value v;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // Integers come before doubles, and those before booleans and strings. One past the unsigned
    // maximum falls to double; "010" is octal 8, but "08" is no octal number and reads as 8.0.
    // "1e-400" underflows to 0, while "1e400" overflows and stays a string.
    row const rows[] = {
        {"18446744073709551615", value(~0ul)},
        {"18446744073709551616", value(18446744073709551616.0)},
        {"-9223372036854775808", value(std::numeric_limits<long>::min())},
        {"-9223372036854775809", value(-9223372036854775809.0)},
        {"-5", value(-5)},
        {"5", value(5u)},
        {"-0", value(0)},
        {"010", value(8u)},
        {"08", value(8.0)},
        {"0x10", value(16u)},
        {"-0x10", value(-16)},
        {"+5", value(5u)},
        {"7 ", value(7u)},
        {"1.5e3", value(1500.0)},
        {"+.5", value(0.5)},
        {"1e-400", value(0.0)},
        {".NaN", value(nan)},
        {"+.INF", value(std::numeric_limits<double>::infinity())},
        {"n", value(false)},
        {"Off", value(false)},
        {"YES", value(true)},
        {"oFF", value("oFF")},
        {"1e400", value("1e400")},
        {"inf", value("inf")},
        {"0x", value("0x")},
        {"12abc", value("12abc")},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.text);
        // Building the node directly skips the parser, which would trim the blank of "7 ".
        value v(YAML::Node(std::string(r.text)));
        EXPECT_TRUE(same_number(v, r.v)) << static_cast<int>(v.get_type());
    }
    // Quoting plays no part; only the tag does.
    EXPECT_EQ(load("['5', \"-4\", !str 5, !<!str> yes]"),
              value(value::array_t{value(5u), value(-4), value("5"), value("yes")}));
}

// The reader reads common numbers itself; it must agree with the library's
// own conversions on every text.
TEST(ValueYaml, UntaggedReadingAgreesWithTheLibrary) {
    std::mt19937 rng(3);
    // Digits, signs, blanks and the letters of words such as inf, nan, yes and True, so that short
    // random texts often come close to a number or a boolean.
    char const alphabet[] = "0123456789+-.eExX \tafinoOyNTrsu";
    for (int i = 0; i < 30000; ++i) {
        std::string text;
        // Lengths run from 1 to 8; the - 1 below keeps the terminating null out of the draw.
        for (std::size_t n = 1 + rng() % 8; n > 0; --n)
            text += alphabet[rng() % (sizeof alphabet - 1)];
        YAML::Node node(text);
        value mine(node);
        ASSERT_TRUE(same_number(mine, pd_testing::yaml_library_reading(node)))
            << "[" << text << "]";
        // A string of that text must come back as itself.
        ASSERT_EQ(value(value(text).to_yaml()), value(text)) << "[" << text << "]";
    }
}

TEST(ValueYaml, WholeTreeRoundTrip) {
    value::array_t list{value(1u), value("two"), value(3.5), value(false)};
    value nil;
    nil.set_nil();
    value tree = obj({
        {"zeta", value(-7)},
        {"alpha", obj({{"inner", value(value::array_t{value(), nil})}, {"empty", obj({})}})},
        {"list", value(list)},
        {"yes", value("yes")},
        {"max", value(~0ul)},
        {"ratio", value(0.1)},
    });
    value back = load(write(tree));
    // Differs from tree in one place: the unset value in "inner" comes back as nil.
    value expected = obj({
        {"zeta", value(-7)},
        {"alpha", obj({{"inner", value(value::array_t{nil, nil})}, {"empty", obj({})}})},
        {"list", value(list)},
        {"yes", value("yes")},
        {"max", value(~0ul)},
        {"ratio", value(0.1)},
    });
    EXPECT_EQ(back, expected);
    // An unset value and a nil are written alike, so both trees give the same text.
    EXPECT_EQ(write(back), write(tree));
}

TEST(ValueYaml, MapsNullsAndAbsentNodes) {
    // The later "a" replaces the earlier one, map and all. The object keeps its members in key
    // order, so "a" comes first although the text opens with "b".
    value dup = load("b: 1\na: {x: 1}\na: 2\n");
    EXPECT_EQ(dup, obj({{"a", value(2u)}, {"b", value(1u)}}));
    EXPECT_EQ(dup.get_object().begin()->first, "a");

    EXPECT_TRUE(load("~").is_nil());
    EXPECT_TRUE(load("a: ~").get("a").is_nil());
    EXPECT_EQ(load("~: 1"), obj({{"null", value(1u)}}));
    // The const matters: on a const node a lookup of an absent key gives an undefined node. Its
    // value is not even valid, unlike the nil read from "~".
    YAML::Node const map = YAML::Load("a: 1");
    EXPECT_FALSE(value(map["absent"]).valid());

    value kept("before");
    // A sequence cannot be converted to a member name.
    EXPECT_THROW(kept.from_yaml(YAML::Load("[1, 2]: x")), YAML::BadConversion);
    EXPECT_TRUE(value().to_yaml().IsNull());
}

// Aliases make a document a graph: a self-reference must not recurse for
// ever, and a few lines must not expand to an unbounded tree.
TEST(ValueYaml, AliasesCannotRunAway) {
    EXPECT_THROW(load("&a [*a]"), YAML::ParserException);
    EXPECT_THROW(load("&a {x: *a}"), YAML::ParserException);
    // Each level names the one before it eight times, so a9 would expand to 8^10, over a billion,
    // leaves from ten short lines.
    std::string laughs = "a: &a0 [1, 1, 1, 1, 1, 1, 1, 1]\n";
    for (int i = 1; i < 10; ++i) {
        std::string prev = "*a" + std::to_string(i - 1);
        laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
        for (int k = 0; k < 7; ++k)
            laughs += ", " + prev;
        laughs += "]\n";
    }
    EXPECT_THROW(load(laughs), YAML::ParserException);
    // Ordinary sharing is still accepted, and each use gets the full contents.
    value shared = load("a: &x [1, 2]\nb: *x\n");
    EXPECT_EQ(shared.get("a"), shared.get("b"));
}

TEST(ValueYaml, DirectEmission) {
    value nil;
    nil.set_nil();
    value tree = obj({{"b", value(value::array_t{value(1), value(2u), value(0.1)})},
                      {"a", value("5")},
                      {"c", nil},
                      {"d", value(true)}});
    // Pins the layout: members in key order although "b" was given first, the string quoted and
    // not tagged, nil as ~, and no newline at the end.
    EXPECT_EQ(tree.encode_yaml(), "a: '5'\nb:\n  - 1\n  - 2\n  - 0.1\nc: ~\nd: true");
}

} // namespace
