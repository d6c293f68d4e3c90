// The settings files' direct paths (yaml_text, write_yaml, read_yaml) against
// the node paths they replace (to_yaml through the stream output, the value
// of YAML::Load): the same bytes out and the same value or exception in, for
// random trees and for random, damaged and hand-made documents.
#include "core/value_yaml.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using qor::core::value;

// The node path's text is the expected result of the export test and also the source of the texts
// that the import test reads and damages, so neither depends on the direct writer being right.
std::string node_text(value const& v) {
    std::ostringstream out;
    out << v.to_yaml();
    return out.str();
}

// A value, or the type and text of what was thrown.
struct outcome {
    // Stays a default value when reading threw, so two failures compare equal here and are told
    // apart by `thrown` alone. After a success `thrown` is empty, which no failure's text can be.
    value v;
    std::string thrown;
};

// Parsing and the conversion from node to value both happen inside the try, so an exception from
// either step counts as the node path's answer.
outcome node_read(std::string const& text) {
    try {
        return {value(YAML::Load(text)), {}};
    } catch (std::exception const& e) {
        // typeid on the caught reference gives the dynamic type, so two exception classes with the
        // same message still count as a difference.
        return {value(), std::string(typeid(e).name()) + ": " + e.what()};
    }
}

// Built exactly like node_read, down to the format of `thrown`, because the two strings are
// compared as they are.
outcome direct_read(std::string const& text) {
    try {
        return {qor::core::read_yaml(text), {}};
    } catch (std::exception const& e) {
        return {value(), std::string(typeid(e).name()) + ": " + e.what()};
    }
}

// Kinds, doubles bit for bit, keys and order: nothing may differ.
bool identical(value const& a, value const& b) {
    // Checked first so that each getter below is called on a value of its own kind, and so that a
    // signed 1 and an unsigned 1 count as different.
    if (a.get_type() != b.get_type())
        return false;
    switch (a.get_type()) {
    case qor::core::value_type::integer:
        return a.get_int() == b.get_int();
    case qor::core::value_type::unsigned_integer:
        return a.get_uint() == b.get_uint();
    case qor::core::value_type::f64: {
        double x = a.get_double(), y = b.get_double();
        // Comparing with == would take 0.0 and -0.0 for equal and a NaN for different from itself.
        // The bytes settle both cases.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case qor::core::value_type::string:
        return a.get_string() == b.get_string();
    case qor::core::value_type::boolean:
        return a.get_bool() == b.get_bool();
    case qor::core::value_type::array: {
        auto const& x = a.get_array();
        auto const& y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!identical(x[i], y[i]))
                return false;
        return true;
    }
    case qor::core::value_type::object: {
        auto const& x = a.get_object();
        auto const& y = b.get_object();
        // Equal sizes are what let the loop below test only `i` against its end: `j` then runs out
        // at the same step.
        if (x.size() != y.size())
            return false;
        // Members are paired by position, so the same members in another iteration order are a
        // difference too.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !identical(i->second, j->second))
                return false;
        return true;
    }
    // Kinds without a case above have no content compared; having the same type is enough.
    default:
        return true;
    }
}

std::string printable(std::string const& s) {
    std::string out;
    // The loop variable is unsigned so that a byte such as 0xc3 reaches snprintf as 195 and prints
    // as \xc3. A signed char would be passed as a negative int and print as ffffffc3.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Pieces that matter to YAML: numbers in every spelling, the boolean and
// null words, indicators, quotes, blanks at either end, line breaks, control
// bytes, non-ASCII and broken UTF-8.
std::vector<std::string> const pieces = {
    "",
    "a",
    "Normal",
    "HS CAN 1",
    "0",
    "7",
    "-4",
    "+5",
    "010",
    "08",
    "0x1A",
    "0X10",
    "1.5",
    "1.5e3",
    "-0.0",
    ".5",
    "5.",
    "1e400",
    "1e-400",
    "18446744073709551615",
    "18446744073709551616",
    "-9223372036854775808",
    "-9223372036854775809",
    ".inf",
    "-.Inf",
    "+.INF",
    ".NaN",
    "inf",
    "nan",
    "infinity",
    "0x1p3",
    "true",
    "False",
    "YES",
    "n",
    "Off",
    "oFF",
    "on",
    "null",
    "Null",
    "~",
    "NULL",
    " 7",
    "7 ",
    "\t1",
    "1\n",
    "a: b",
    "a:b",
    "- x",
    "-",
    "#",
    "a #b",
    "'",
    "\"",
    "''",
    "a'b",
    "\"q\"",
    "{",
    "}",
    "[",
    "]",
    ",",
    "&x",
    "*x",
    "!str",
    "!!int 1",
    "%TAG",
    "@",
    "`",
    "|",
    ">",
    "?",
    "? a",
    ":",
    "---",
    "...",
    "a\nb",
    "a\n\nb",
    "line\n",
    "\r",
    "a\rb",
    "\x01",
    "\x7f",
    "é",
    "日本",
    "\xc3",
    "\xff\xfe",
    "\xef\xbb\xbf",
    "\\",
    "\\n",
    " ",
    "  lead",
    "trail  ",
    "tab\there",
    "120 ohm",
    "12abc",
    "0b101",
    "1_000",
    "1,5",
};

// Draws random trees and texts from one seeded engine. The standard fixes the output of
// mt19937_64, and below() uses a plain remainder where the library's distributions may differ
// between implementations, so a failing tree comes back on the next run.
class tree_maker {
public:
    explicit tree_maker(std::uint32_t seed) : rng_(seed) {}

    value tree(int depth) {
        // Picks 0 to 8 are leaves, 9 and 10 arrays, 11 and 12 objects. Deeper than 3 only 0 to 9
        // are drawn: no objects, and an array once in ten. With two elements per array on average,
        // that is 0.2 children per node, so the recursion dies out.
        int pick = below(depth > 3 ? 10 : 13);
        switch (pick) {
        case 0: {
            value nil;
            nil.set_nil();
            return nil;
        }
        case 1:
            // The random shift spreads the magnitudes: unshifted, nearly all numbers would be
            // about 19 digits long. A shift of 60 leaves -8 to 7, and one of 63 leaves only -1 or
            // 0.
            return value(static_cast<long>(rng_() - (std::uint64_t{1} << 63)) >> below(64));
        case 2:
            return value(static_cast<unsigned long>(rng_() >> below(64)));
        case 3:
            return value(a_double());
        case 4:
            return value(below(2) == 0);
        case 5:
        case 6:
        case 7:
            return value(text());
        case 8:
            // One in eight is a default-constructed value, drawn apart from the set_nil() value of
            // case 0 so that both reach the writers.
            return below(8) == 0 ? value() : value(text());
        case 9:
        case 10: {
            value::array_t elements;
            // Zero to four elements, so empty arrays turn up inside other containers as well.
            for (int n = below(5); n > 0; --n)
                elements.push_back(tree(depth + 1));
            return value(std::move(elements));
        }
        default: {
            // Keys come from the same pieces as string values, so they can be empty, look like
            // numbers or hold line breaks. A key drawn twice has the later subtree assigned over
            // the earlier one, which can leave fewer members than were drawn.
            value::object_t members;
            for (int n = below(6); n > 0; --n)
                members[text()] = tree(depth + 1);
            return value(std::move(members));
        }
        }
    }

    // One piece, and with a chance of one in four each time another one joined on. Joining makes
    // cases the list does not spell out, such as "1.5" followed by "1\n".
    std::string text() {
        std::string s = pieces[below(static_cast<int>(pieces.size()))];
        while (below(4) == 0)
            s += pieces[below(static_cast<int>(pieces.size()))];
        return s;
    }

    // Gives 0 to n - 1. `n` must be positive: zero would divide by zero, so callers with a size
    // that can be zero have to test it first.
    int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

private:
    double a_double() {
        // printf's %.17g changes to exponent form between 1e16 and 1e17 and between 0.0001 and
        // 0.00001, so a value sits on each side of both borders. 1e-310 is subnormal.
        static double const special[] = {0.0,
                                         -0.0,
                                         1.0,
                                         -2.0,
                                         0.1,
                                         1e17,
                                         1e16,
                                         0.0001,
                                         0.00001,
                                         1e-310,
                                         std::numeric_limits<double>::max(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN()};
        if (below(2) == 0)
            return special[below(sizeof special / sizeof special[0])];
        // Any 64 bits are a valid double, so this half also yields subnormals, huge exponents and
        // NaNs with odd payloads. memcpy reinterprets the bits without breaking the aliasing
        // rules.
        std::uint64_t bits = rng_();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // Each draw moves this state on, so adding, removing or reordering a draw anywhere changes
    // every later tree of the same seed.
    std::mt19937_64 rng_;
};

TEST(YamlPaths, ExportWritesTheNodePathsBytes) {
    tree_maker make(81);
    value nil;
    nil.set_nil();
    // Fixed cases before the random ones: the empty containers, and text that looks like a number
    // beside a double without a fraction, where the spelling has to keep the kinds apart.
    std::vector<value> trees = {
        value(), nil, value(value::object_t{}), value(value::array_t{}), value("123"), value(2.0)};
    for (int i = 0; i < 1000; ++i)
        trees.push_back(make.tree(0));
    for (auto const& tree : trees) {
        std::string const expected = node_text(tree);
        // Both direct entry points are held to the node text, so they cannot drift from each other
        // either. The first mismatch ends the test.
        ASSERT_EQ(qor::core::yaml_text(tree), expected) << printable(expected);
        std::ostringstream out;
        qor::core::write_yaml(out, tree);
        ASSERT_EQ(out.str(), expected);
    }
}

// A failed ASSERT leaves only this helper, not the test that called it, so the remaining documents
// are still read and each mismatch is reported. The exceptions are compared first; if they differ,
// the values are not looked at.
void expect_same_reading(std::string const& text) {
    outcome const before = node_read(text);
    outcome const after = direct_read(text);
    ASSERT_EQ(after.thrown, before.thrown) << printable(text);
    ASSERT_TRUE(identical(after.v, before.v)) << printable(text);
}

// Hand-made documents for each feature the reader must treat as the node
// path does.
TEST(YamlPaths, ImportReadsEachFeatureAsTheNodePath) {
    // The document with a NUL inside passes its length of 10, as the string would otherwise end at
    // the NUL. The byte order mark is a literal of its own because "\xbfa" would be read as one
    // longer hex escape. Several entries put a syntax error after something unusual, so that which
    // of the two is noticed first is compared as well.
    std::vector<std::string> const documents = {
        "",
        "# only a comment\n",
        "---\n",
        "---\n...\n",
        "~",
        "a: 1\n---\nb: 2\n",
        "a: 1\n---\n[\n",
        "a: 1\n...\n--- [1\n",
        "a: 1 # comment\nb: '# not one'\n",
        "a: '12'\nb: \"0x10\"\nc: !str 12\nd: !!str 12\ne: !<!str> 5\nf: !foo 7\ng: !str\n",
        "%TAG ! tag:x:\n--- !str 5\n",
        "%YAML 1.2\n--- a\n",
        "a: 1\na: [2]\nb: {}\nb: x\na: ~\n",
        "{b: 1, a: 2, a: 3}",
        "~: 1\nnull: 2\n'': 3\n",
        "[1, 2]: x\n",
        "? [1, 2]\n: x\n",
        "{a: 1}: x\nb: [\n",
        "? a\n? b\n",
        "a: &x [1, 2]\nb: *x\n",
        "a: &x 1\nb: &x 2\nc: *x\n",
        "&a [*a]",
        "&a {x: *a}",
        "a: *missing\n",
        "- &k key\n- {*k : v}\n",
        "&r\n",
        "a: |\n  two\n  lines\nb: >\n  folded\n  text\n",
        "a: \"tab\\there \\u00e9 \\x41\"\n",
        "\xef\xbb\xbf"
        "a: 1\n",
        "a: \xff\xfe\n",
        std::string("a: 1\0b: 2\n", 10),
        "- [a, {b: c}, [], {}]\n- ? x\n  : y\n",
        "a:\n  - 1\n - 2\n",
        "a: b: c\n",
        "\t- 1\n",
        "'unterminated\n",
        "[1, 2,, 3]\n",
        "@reserved\n",
        "a: 18446744073709551616\nb: -9223372036854775809\nc: 08\nd: 0x\ne: +.inf\nf: .NaN\n",
    };
    for (auto const& text : documents)
        expect_same_reading(text);
}

// Trees about the reader's depth limit, with no alias to make them.
TEST(YamlPaths, ImportLimitsAsTheNodePath) {
    // Balanced nesting, first of sequences and then of maps: two levels would be "[[]]" and "{a:
    // {a: 1}}". Whether a depth is accepted or refused, both paths must agree on it.
    for (int levels : {1999, 2000, 2100}) {
        expect_same_reading(std::string(static_cast<std::size_t>(levels), '[') +
                            std::string(static_cast<std::size_t>(levels), ']'));
        std::string maps;
        for (int i = 0; i < levels; ++i)
            maps += "{a: ";
        expect_same_reading(maps + "1" + std::string(static_cast<std::size_t>(levels), '}'));
    }
}

// Exports of random trees, then the same texts damaged, then texts made of
// YAML's own tokens at random.
TEST(YamlPaths, ImportReadsRandomAndDamagedTextsAsTheNodePath) {
    tree_maker make(1081);
    std::vector<std::string> const tokens = {"a",     "b",      ":",
                                             ": ",    " ",      "\n",
                                             "  ",    "- ",     "[",
                                             "]",     "{",      "}",
                                             ",",     "&x ",    "*x",
                                             "!str ", "!!str ", "!foo ",
                                             "'",     "\"",     "#c",
                                             "---\n", "...\n",  "? ",
                                             "~",     "null",   "1",
                                             "-2",    "0x1F",   "1.5",
                                             ".inf",  "yes",    "%TAG ! tag:x:\n",
                                             "|\n",   ">\n",    "\t",
                                             "é",     "\xff",   "\\",
                                             "'q'",   "\"q\"",  "&y ",
                                             "*y"};
    // Each round compares five texts: one intact export, three damaged copies and one made of
    // tokens.
    for (int i = 0; i < 600; ++i) {
        std::string text = node_text(make.tree(0));
        expect_same_reading(text);
        for (int damage = 0; damage < 3; ++damage) {
            // Every damaged text starts again from the intact export, so damage does not pile up
            // from one copy to the next.
            std::string broken = text;
            // One to three edits. The loop stops once erasing has emptied the text, since below(0)
            // would divide by zero.
            for (int n = 1 + make.below(3); n > 0 && !broken.empty(); --n) {
                auto at = static_cast<std::size_t>(make.below(static_cast<int>(broken.size())));
                switch (make.below(3)) {
                case 0:
                    // Erases one to four bytes; std::string cuts the count off at the end of the
                    // text. It may split a multi-byte character, which is a useful input too.
                    broken.erase(at, 1 + static_cast<std::size_t>(make.below(4)));
                    break;
                case 1:
                    broken.insert(at, tokens[make.below(static_cast<int>(tokens.size()))]);
                    break;
                default:
                    // Overwrites a single byte, so only the first byte of the token is used. This
                    // needs every token to be non-empty.
                    broken[at] = tokens[make.below(static_cast<int>(tokens.size()))][0];
                    break;
                }
            }
            expect_same_reading(broken);
        }
        // Zero to 23 tokens, so the empty document occurs here too.
        std::string made;
        for (int n = make.below(24); n > 0; --n)
            made += tokens[make.below(static_cast<int>(tokens.size()))];
        expect_same_reading(made);
    }
}

} // namespace
