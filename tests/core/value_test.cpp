/*
 * Pins down the behaviour of qor::core::value, a variant type that holds scalars, strings, arrays
 * and objects. The helpers obj, arr and nil build samples, and error_text turns an exception into
 * text that can be compared. The tests go from construction and strict getters through equality,
 * copying and conversion to move_underlying, which overlays one tree on another. The overlay tests
 * take raw pointers into the tree first and compare addresses afterwards, because nodes have to
 * stay in place while their contents change. An invalid value (default-built or moved-from) and
 * nil are distinct states, and many rows exist to keep them apart.
 */
#include "core/value.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

using qor::core::value;
using qor::core::value_conversion_exception;
using qor::core::value_type;

// The elements of an initializer_list are const, so the members are copied into the object and the
// arguments stay usable.
value obj(std::initializer_list<std::pair<std::string const, value>> members) {
    return value(value::object_t(members));
}
value arr(std::initializer_list<value> elements) {
    return value(value::array_t(elements));
}
// A default-built value is invalid rather than nil, so the kind has to be set in a second step.
value nil() {
    value v;
    v.set_nil();
    return v;
}

// Returns the message of a std::runtime_error, or a marker when f ends normally. Exceptions of
// other families pass through and fail the test, so a caller also checks that the error derives
// from runtime_error.
std::string error_text(std::function<void()> const& f) {
    try {
        f();
    } catch (std::runtime_error const& e) {
        return e.what();
    }
    return "<no error>";
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Value, ConstructorsChooseTheKindFromTheArgumentType) {
    struct row {
        char const* what;
        value v;
        value_type kind;
    };
    std::string text = "moved";
    // Signed and unsigned arguments lead to different kinds whatever their width, and float is
    // stored as f64. The rows are built in order, so the string is moved out of text here and must
    // not be relied on afterwards.
    row const rows[] = {
        {"default", value(), value_type::invalid},
        {"signed char", value(static_cast<signed char>(-1)), value_type::integer},
        {"short", value(static_cast<short>(-2)), value_type::integer},
        {"int", value(1), value_type::integer},
        {"long", value(-3L), value_type::integer},
        {"unsigned char", value(static_cast<unsigned char>(200)), value_type::unsigned_integer},
        {"unsigned short", value(static_cast<unsigned short>(2)), value_type::unsigned_integer},
        {"unsigned", value(1u), value_type::unsigned_integer},
        {"unsigned long", value(~0ul), value_type::unsigned_integer},
        {"float", value(0.1f), value_type::f64},
        {"double", value(1.0), value_type::f64},
        {"bool", value(false), value_type::boolean},
        {"char const*", value("x"), value_type::string},
        {"string&&", value(std::move(text)), value_type::string},
        {"array", value(value::array_t{}), value_type::array},
        {"object", value(value::object_t{}), value_type::object},
        {"nil", nil(), value_type::nil},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.v.get_type(), r.kind);
        // Invalid is the single kind that tests as false; nil counts as valid, and so do false and
        // empty containers.
        EXPECT_EQ(r.v.valid(), r.kind != value_type::invalid);
        EXPECT_EQ(static_cast<bool>(r.v), r.kind != value_type::invalid);
        EXPECT_EQ(r.v.is_nil(), r.kind == value_type::nil);
    }
    EXPECT_EQ(value(static_cast<signed char>(-1)).get_int(), -1);
    EXPECT_EQ(value(static_cast<unsigned char>(200)).get_uint(), 200u);
    // The float is widened, not rounded again: 0.1f becomes about 0.10000000149, which differs
    // from the double 0.1.
    EXPECT_EQ(value(0.1f).get_double(), static_cast<double>(0.1f));
    EXPECT_NE(value(0.1f).get_double(), 0.1);
    // An empty source shows that the constructor took the string over instead of copying it.
    EXPECT_TRUE(text.empty());

    value::array_t elements{value(1), value("a")};
    value moved_array(std::move(elements));
    EXPECT_TRUE(elements.empty());
    EXPECT_EQ(moved_array.get_array().size(), 2u);
}

TEST(Value, TypedGettersAcceptOneKindAndNameTheOneExpected) {
    using getter = std::function<void(value const&)>;
    struct row {
        getter get;
        value_type accepts;
        char const* text;
    };
    // Each row pairs a getter with the one kind it accepts and the message for the other kinds.
    // The texts are compared in full, so rewording an error means changing it here too.
    row const getters[] = {
        {[](value const& v) { (void)v.get_int(); }, value_type::integer,
         "qor::core::value error: Attempted to get non integer value"},
        {[](value const& v) { (void)v.get_uint(); }, value_type::unsigned_integer,
         "qor::core::value error: Attempted to get non unsigned integer value"},
        {[](value const& v) { (void)v.get_double(); }, value_type::f64,
         "qor::core::value error: Attempted to get non f64 value"},
        {[](value const& v) { (void)v.get_bool(); }, value_type::boolean,
         "qor::core::value error: Attempted to get non bool value"},
        {[](value const& v) { (void)v.get_string(); }, value_type::string,
         "qor::core::value error: Attempted to get non string value"},
        {[](value const& v) { (void)v.get_array(); }, value_type::array,
         "qor::core::value error: Attempted to get non array value"},
        {[](value const& v) { (void)v.get_object(); }, value_type::object,
         "qor::core::value error: Attempted to get non object value"},
    };
    // Nine samples meet seven getters, which makes 63 pairs of which 7 match. The integer -1 is
    // refused by get_uint and the unsigned 1 by get_int: getters don't convert, that is the task
    // of conv.
    value const samples[] = {value(),    nil(),      value(-1),
                             value(1u),  value(1.5), value(true),
                             value("s"), arr({}),    obj({{"k", value(1)}})};
    for (auto const& sample : samples) {
        for (auto const& g : getters) {
            // The trace number joins both kinds: the tens and above give the sample's kind, the
            // last digit the getter's.
            SCOPED_TRACE(static_cast<int>(sample.get_type()) * 10 + static_cast<int>(g.accepts));
            value const before = sample;
            if (sample.get_type() == g.accepts) {
                EXPECT_NO_THROW(g.get(sample));
            } else {
                EXPECT_EQ(error_text([&] { g.get(sample); }), g.text);
                // A refused getter must leave the value's kind alone.
                EXPECT_EQ(sample.get_type(), before.get_type());
            }
        }
    }
}

TEST(Value, KeyedAccessNeedsAnObject) {
    // The long key exceeds the small buffer inside common std::string implementations, so lookup
    // is tried with a heap-allocated key as well.
    value o = obj({{"a", value(1)}, {"long member name past sso", value(2)}});
    value const& c = o;
    std::string const key = "long member name past sso";
    std::string_view const view = key;
    EXPECT_TRUE(o.has("a"));
    EXPECT_TRUE(o.has(key));
    EXPECT_TRUE(o.has(view));
    // This view has two characters, a and a zero byte. It must not match the member "a", so lookup
    // has to use the view's length instead of stopping at the zero.
    EXPECT_FALSE(o.has(std::string_view("a\0", 2)));
    // Comparing addresses proves that get and getp hand out the stored member and not a copy.
    EXPECT_EQ(&o.get(view), &o.get_object().at(key));
    EXPECT_EQ(c.getp(key), &c.get(key.c_str()));
    // A missing key is a normal answer for getp, which returns null, but an error for get.
    EXPECT_EQ(o.getp("b"), nullptr);
    EXPECT_NE(error_text([&] { (void)o.get("b"); }), "<no error>");

    value empty(value::object_t{});
    EXPECT_FALSE(empty.has("a"));
    EXPECT_EQ(empty.getp(""), nullptr);

    std::string const non_object = "qor::core::value error: Attempted to get non object value";
    // On a value that isn't an object even has and getp throw, so false and null mean "no such
    // member" and don't hide a wrong kind.
    for (value const& v : {arr({value(1)}), value("a"), value(), nil()}) {
        EXPECT_EQ(error_text([&] { (void)v.has("a"); }), non_object);
        EXPECT_EQ(error_text([&] { (void)v.getp(view); }), non_object);
        EXPECT_EQ(error_text([&] { (void)v.get(key); }), non_object);
    }
}

TEST(Value, EqualityIsDeepAndKindStrict) {
    struct row {
        value a, b;
        bool equal;
    };
    // Kinds are compared before contents, so 1, 1u and 1.0 all differ. Doubles follow IEEE rules:
    // 0.0 equals -0.0 and NaN differs from itself. An invalid value equals nothing, and this
    // carries into containers, so two arrays that each hold one invalid element differ. Strings
    // compare over their full length, past an inner zero byte.
    row const rows[] = {
        {value(1), value(1u), false},
        {value(1), value(1.0), false},
        {value(1u), value(1.0), false},
        {value(1), value(1), true},
        {value(true), value(true), true},
        {value(true), value(1), false},
        {value(0.0), value(-0.0), true},
        {value(nan), value(nan), false},
        {nil(), nil(), true},
        {nil(), value(), false},
        {value(), value(), false},
        {value(std::string("a\0b", 3)), value(std::string("a\0c", 3)), false},
        {value("ab"), value("ab"), true},
        {arr({value(1), value("x")}), arr({value(1), value("x")}), true},
        {arr({value(1)}), arr({value(1), value(2)}), false},
        {arr({value()}), arr({value()}), false},
        {obj({{"a", arr({value(1)})}}), obj({{"a", arr({value(1)})}}), true},
        {obj({{"a", value(1)}}), obj({{"b", value(1)}}), false},
        {obj({{"a", value(1)}}), obj({{"a", value(1)}, {"b", value(1)}}), false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(&r - rows);
        // Both orders are tried because an object with extra members must differ from its subset
        // from either side.
        EXPECT_EQ(r.a == r.b, r.equal);
        EXPECT_EQ(r.b == r.a, r.equal);
        EXPECT_EQ(r.a != r.b, !r.equal);
    }
    value invalid;
    // Comparing an object with itself rules out a shortcut that treats equal addresses as equal
    // values.
    EXPECT_FALSE(invalid == invalid);
}

TEST(Value, CopiesAreDeepAndAssignmentFollowsTheSourceKind) {
    value original = obj({{"list", arr({value("a"), obj({{"x", value(1)}})})}});
    value copy = original;
    // The change is made three levels down, so a copy that shared its array or inner object would
    // alter the original too.
    copy.get("list").get_array()[1].get("x") = 2;
    EXPECT_EQ(original.get("list").get_array()[1].get("x").get_int(), 1);
    EXPECT_NE(copy, original);

    value s("text");
    std::string* heap = &s.get_string();
    value const invalid;
    // Copying and moving differ for an invalid source: the copy is ignored and the old text stays,
    // while the move further down makes the target invalid.
    s = invalid;
    EXPECT_EQ(s.get_string(), "text") << "copying an invalid value changes nothing";
    s = std::string("other");
    EXPECT_EQ(&s.get_string(), heap) << "a string is assigned into the held one";
    s = value();
    EXPECT_FALSE(s.valid()) << "moving an invalid value in leaves invalid";

    value self("self");
    value& alias = self;
    // Self-assignment by copy and by move must not release the content before it is read.
    self = alias;
    self = std::move(alias);
    EXPECT_EQ(self.get_string(), "self");

    // Assigning a value its own descendant.
    value tree = arr({arr({value("inner")}), value(2)});
    // The source lives inside the target, so it has to be secured before the old content is
    // destroyed. The tree goes from [["inner"], 2] to ["inner"], and the move below then leaves
    // the plain string "inner".
    tree = tree.get_array()[0];
    EXPECT_EQ(tree, arr({value("inner")}));
    tree = std::move(tree.get_array()[0]);
    EXPECT_EQ(tree.get_string(), "inner");
    value members = obj({{"a", obj({{"b", value(1)}})}});
    // The same hazard through a setter: the argument refers to a map owned by the member being
    // replaced.
    members.set_object(members.get("a").get_object());
    EXPECT_EQ(members, obj({{"b", value(1)}}));

    value moved_from("x");
    value target = std::move(moved_from);
    // A moved-from value has a defined state, invalid, and may still be cleared.
    EXPECT_EQ(moved_from.get_type(), value_type::invalid);
    moved_from.clear();
    target.set_nil();
    EXPECT_TRUE(target.is_nil());
}

// Each row gives a sample and, per target, the expected result or nullopt for
// an exception; can_conv must agree with conv on every one.
TEST(Value, ConversionsAndTheirRefusals) {
    struct row {
        value v;
        std::optional<unsigned long> as_ulong;
        std::optional<long> as_long;
        std::optional<double> as_double;
        std::optional<bool> as_bool;
        std::optional<std::string> as_string;
    };
    auto const none = std::nullopt;
    // This is 2^64, one more than the largest unsigned long. Converting ~0ul to double rounds up
    // to it.
    constexpr double two64 = 18446744073709551616.0;
    // Doubles are truncated toward zero and clamped to the target's range, so 3.9 gives 3 and 2^64
    // gives ~0ul. A negative double is refused as unsigned long, even -0.5, though as long it
    // gives 0; -0.0 is not below zero and passes. NaN has no integer form but counts as true. The
    // integer ~0ul is not clamped as long but wraps to -1. A bool converts to unsigned long but
    // not to long or double, and a string isn't parsed into a number.
    row const rows[] = {
        {value(5u), 5ul, 5L, 5.0, true, "5"},
        {value(~0ul), ~0ul, -1L, two64, true, "18446744073709551615"},
        {value(0), 0ul, 0L, 0.0, false, "0"},
        {value(-1), none, -1L, -1.0, true, "-1"},
        {value(-42), none, -42L, -42.0, true, "-42"},
        {value(3.9), 3ul, 3L, 3.9, true, "3.900000"},
        {value(2.5), 2ul, 2L, 2.5, true, "2.500000"},
        {value(2.0), 2ul, 2L, 2.0, true, "2.000000"},
        {value(-0.5), none, 0L, -0.5, true, "-0.500000"},
        {value(-2.7), none, -2L, -2.7, true, "-2.700000"},
        {value(-0.0), 0ul, 0L, -0.0, false, "-0.000000"},
        {value(two64), ~0ul, std::numeric_limits<long>::max(), two64, true,
         "18446744073709551616.000000"},
        {value(inf), ~0ul, std::numeric_limits<long>::max(), inf, true, "inf"},
        {value(-1e300), none, std::numeric_limits<long>::min(), -1e300, true, none},
        {value(nan), none, none, nan, true, "nan"},
        {value(true), 1ul, none, none, true, "true"},
        {value(false), 0ul, none, none, false, "false"},
        {value("5"), none, none, none, none, "5"},
        {nil(), none, none, none, none, none},
        {value(), none, none, none, none, none},
        {arr({value(1)}), none, none, none, none, none},
        {obj({}), none, none, none, none, none},
    };
    // The target type comes from the optional's value_type, so one lambda serves the five columns.
    // A refusal has to show twice: can is false and conv throws.
    auto check = [](auto const& v, auto expected, auto conv, bool can) {
        using T = typename decltype(expected)::value_type;
        EXPECT_EQ(can, expected.has_value());
        if (!expected) {
            EXPECT_THROW((void)conv(v), value_conversion_exception);
            return;
        }
        T got = conv(v);
        if constexpr (std::is_same_v<T, double>) {
            // NaN is unequal to itself, so EXPECT_EQ would fail even on the right result.
            if (std::isnan(*expected)) {
                EXPECT_TRUE(std::isnan(got));
                return;
            }
        }
        // For -0.0 this comparison ignores the sign, since -0.0 == 0.0; the text column
        // "-0.000000" is what shows it.
        EXPECT_EQ(got, *expected);
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(&r - rows);
        value const& v = r.v;
        check(
            v, r.as_ulong, [](value const& x) { return x.conv<unsigned long>(); },
            v.can_conv<unsigned long>());
        check(
            v, r.as_long, [](value const& x) { return x.conv<long>(); }, v.can_conv<long>());
        check(
            v, r.as_double, [](value const& x) { return x.conv<double>(); }, v.can_conv<double>());
        check(
            v, r.as_bool, [](value const& x) { return x.conv<bool>(); }, v.can_conv<bool>());
        // A double row without a text is left out here, which applies to -1e300, whose fixed
        // notation has 301 digits before the point. For other kinds a missing text means that conv
        // must throw.
        if (r.as_string || !v.is_double())
            check(
                v, r.as_string, [](value const& x) { return x.conv<std::string>(); },
                v.can_conv<std::string>());
    }
    EXPECT_STREQ(value_conversion_exception().what(), "Bad conversion");
}

TEST(Value, OverlayReplacesLeavesAndKeepsObjects) {
    value kept = obj({{"a", value(0)}, {"b", value(0)}});
    // The target decides which members exist: b is absent from the source and keeps 0, and c is
    // absent from the target and is dropped.
    kept.move_underlying(obj({{"a", value(1)}, {"c", value(3)}}));
    EXPECT_EQ(kept, obj({{"a", value(1)}, {"b", value(0)}}));

    value tree = obj({{"net", obj({{"baud", value(500)}, {"mode", value("normal")}})},
                      {"list", arr({value(1)})}});
    // Taken before the overlay, these pointers must still refer to the same nodes after it.
    value* net = tree.getp("net");
    value* baud = &net->get("baud");
    value fresh = obj({{"net", obj({{"baud", value(250u)}, {"mode", arr({})}})},
                       {"list", arr({value(7), value(8)})}});
    // The overlay descends into net because both sides hold an object there, and replaces the
    // leaves below. The list grows from one element to two, so it is replaced as a whole.
    tree.move_underlying(std::move(fresh));
    EXPECT_EQ(tree.getp("net"), net);
    EXPECT_EQ(&net->get("baud"), baud);
    // The node stays but its kind changes from integer to unsigned, so get_int on it would now
    // throw.
    EXPECT_EQ(baud->get_uint(), 250u);
    EXPECT_TRUE(net->get("mode").is_array()) << "a leaf takes the new kind";
    EXPECT_EQ(tree.get("list"), arr({value(7), value(8)}));
    EXPECT_FALSE(fresh.get("net").get("baud").valid()) << "moved-out members are invalid";

    std::string const non_object = "qor::core::value error: Attempted to get non object value";
    value scalar_member = obj({{"a", value(5)}, {"b", value(0)}});
    EXPECT_EQ(
        error_text([&] {
            // The target has the scalar 5 at a where the source has an object, which is an error
            // rather than a replacement. Member a is handled before b, so b keeps 0.
            scalar_member.move_underlying(obj({{"a", obj({{"x", value(1)}})}, {"b", value(1)}}));
        }),
        non_object);
    EXPECT_EQ(scalar_member.get("b").get_int(), 0) << "the overlay stops at the mismatch";

    value partly = obj({{"a", value(0)}, {"m", value(0)}});
    EXPECT_EQ(error_text([&] {
                  // There is no rollback: a has already been moved when the mismatch at m throws,
                  // so a caller that catches the error holds a partly updated tree. An empty
                  // object is enough to cause the mismatch.
                  partly.move_underlying(obj({{"a", value(1)}, {"m", obj({})}}));
              }),
              non_object);
    EXPECT_EQ(partly.get("a").get_int(), 1) << "members before the mismatch stay moved";

    // Both roots have to be objects, and a wrong kind on either side throws before the target
    // changes.
    value not_object = arr({});
    EXPECT_EQ(error_text([&] { not_object.move_underlying(obj({})); }), non_object);
    value target = obj({{"a", value(0)}});
    EXPECT_EQ(error_text([&] { target.move_underlying(value(1)); }), non_object);
    EXPECT_EQ(target.get("a").get_int(), 0);
}

TEST(Value, OverlayKeepsTheElementsOfAnArrayOfItsLength) {
    // Pages hold pointers to single elements, such as one box of a table.
    value tree = obj({{"ids", arr({value(false), value(false), value(true)})},
                      {"rows", arr({obj({{"a", value(1)}})})}});
    // These pointers reach an array element, an object inside an array and a member of that
    // object. With equal lengths, 3 and 3 or 1 and 1, the elements are overlaid one by one, so the
    // addresses survive.
    value* second = &tree.get("ids").get_array()[1];
    value* row = &tree.get("rows").get_array()[0];
    value* cell = &row->get("a");
    tree.move_underlying(obj({{"ids", arr({value(true), value(true), value(false)})},
                              {"rows", arr({obj({{"a", value(2)}})})}}));
    EXPECT_EQ(&tree.get("ids").get_array()[1], second);
    EXPECT_EQ(tree.get("ids"), arr({value(true), value(true), value(false)}));
    EXPECT_EQ(&tree.get("rows").get_array()[0], row);
    EXPECT_EQ(&row->get("a"), cell);
    EXPECT_EQ(cell->get_int(), 2);
}

TEST(Value, OverlayOverABaseKeepsWhatWasEditedSinceIt) {
    value tree = obj({{"a", value(1)},
                      {"b", value(2)},
                      {"net", obj({{"x", value(1)}, {"y", value(1)}})},
                      {"ids", arr({value(1), value(2)})},
                      {"mode", value("A")}});
    // The copy is deep, so the edits below change the tree and leave the base as the record of the
    // earlier state.
    value base = tree;
    // With mode gone from the base there is nothing to compare against, and the new value B has to
    // win.
    base.get_object().erase("mode");
    value* y = &tree.get("net").get("y");
    value* id = &tree.get("ids").get_array()[1];
    // Edits are recognised by comparing with the base: b is now 20 against 2, so the incoming 6 is
    // dropped, while a is still 1 on both sides and takes 5.
    tree.get("b") = value(20);
    *y = value(10);
    *id = value(30);
    tree.move_underlying(obj({{"a", value(5)},
                              {"b", value(6)},
                              {"net", obj({{"x", value(7)}, {"y", value(8)}})},
                              {"ids", arr({value(9), value(9)})},
                              {"mode", value("B")},
                              {"new", value(1)}}),
                         base);
    // The comparison works per node, not per container: ids was [1, 30] against a base of [1, 2],
    // so the first element takes 9 and the second keeps 30. The member new isn't in the tree and
    // is dropped, as in an overlay without a base.
    EXPECT_EQ(tree, obj({{"a", value(5)},
                         {"b", value(20)},
                         {"net", obj({{"x", value(7)}, {"y", value(10)}})},
                         {"ids", arr({value(9), value(30)})},
                         {"mode", value("B")}}))
        << "edits stay, the rest and what the base lacks take the new values";
    EXPECT_EQ(&tree.get("net").get("y"), y);
    EXPECT_EQ(&tree.get("ids").get_array()[1], id);
}

TEST(Value, TextForm) {
    struct row {
        value v;
        char const* text;
    };
    // Each array element is followed by a comma and a newline, the last one too, while object
    // members end with a newline alone. Nil and invalid print nothing, so they show in an array as
    // bare commas. Strings appear without added quotes or escapes, so the text can't be parsed
    // back reliably.
    row const rows[] = {
        {obj({{"a", value(1)}, {"b", arr({value(true)})}}), "{\na : 1\nb : [\ntrue,\n]\n}"},
        {value(1.5), "1.500000"},
        {value(-7), "-7"},
        {value(~0ul), "18446744073709551615"},
        {value("raw \"text\""), "raw \"text\""},
        {arr({nil(), value(), obj({})}), "[\n,\n,\n{\n},\n]"},
        {nil(), ""},
    };
    for (auto const& r : rows) {
        std::ostringstream out;
        out << r.v;
        EXPECT_EQ(out.str(), r.text);
    }
}

} // namespace
