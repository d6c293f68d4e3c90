/*
 * Stores, finds, compares, merges, converts and prints dynamic values. Lookups run through find,
 * which reaches the map by get_object and so throws on anything but an object; need adds the throw
 * for a missing key. move_underlying walks two object trees through overlay_object and overlay,
 * which call each other and move leaves in with set; when a base is given, operator== decides
 * which leaves count as edited. Each conv has a can_conv with its own switch or test over the
 * kinds, and the two must be changed together.
 */
#include "core/value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace qor::core {

// Defined out of line to give the class's vtable one home, this file, under the common Itanium C++
// ABI.
value_conversion_exception::~value_conversion_exception() = default;

char const* value_conversion_exception::what() const noexcept {
    return "Bad conversion";
}

namespace {

// Heterogeneous lookup in a std::map<std::string, ...> needs a std::string;
// reusing one per thread keeps string_view lookups free of allocation.
std::string& scratch_key(std::string_view key) {
    // The returned reference is to the thread's one scratch string, so it holds only until the
    // next call on that thread. Finish the lookup before making another key.
    thread_local std::string scratch;
    scratch.assign(key.data(), key.size());
    return scratch;
}

// printf "%f": fixed notation, six digits after the point.
std::string fixed6(double d) {
    // The largest double has 309 digits before the point; with a sign, the point and six decimals
    // that is 317 characters, so 400 suffice. to_chars writes no terminating zero, so the length
    // comes from r.ptr.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

template <typename T> std::string decimal(T n) {
    // The longest 64-bit results, the lowest signed and the highest unsigned number, both take 20
    // characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

// Both powers are exact as doubles, while the largest 64-bit integers are not and would round up
// to them. Comparing against the powers with >= therefore gives an exact range test.
constexpr double two_to_64 = 18446744073709551616.0;
constexpr double two_to_63 = 9223372036854775808.0;

} // namespace

// The object text is the starting value, so value_type::object, like any kind without a case, uses
// the default branch.
void value::kind_error(value_type expected) {
    char const* text = "qor::core::value error: Attempted to get non object value";
    switch (expected) {
    case value_type::integer:
        text = "qor::core::value error: Attempted to get non integer value";
        break;
    case value_type::unsigned_integer:
        text = "qor::core::value error: Attempted to get non unsigned integer value";
        break;
    case value_type::f64:
        text = "qor::core::value error: Attempted to get non f64 value";
        break;
    case value_type::boolean:
        text = "qor::core::value error: Attempted to get non bool value";
        break;
    case value_type::string:
        text = "qor::core::value error: Attempted to get non string value";
        break;
    case value_type::array:
        text = "qor::core::value error: Attempted to get non array value";
        break;
    default:
        break;
    }
    throw std::runtime_error(text);
}

// Deletes the heap content by tag and changes neither the tag nor the payload word. It is meant to
// be called through free(), which zeroes the word afterwards; otherwise a second release would
// delete the same pointer again.
void value::release() noexcept {
    switch (tag_) {
    case value_type::string:
        delete payload_.s;
        break;
    case value_type::array:
        delete payload_.a;
        break;
    case value_type::object:
        delete payload_.o;
        break;
    default:
        break;
    }
}

// A null pointer becomes an empty string, not nil or invalid.
value::value(char const* v)
    : payload_{.s = new std::string(v != nullptr ? std::string_view(v) : std::string_view())},
      tag_(value_type::string) {}
value::value(std::string const& v) : payload_{.s = new std::string(v)}, tag_(value_type::string) {}
value::value(std::string&& v)
    : payload_{.s = new std::string(std::move(v))}, tag_(value_type::string) {}
value::value(array_t const& v) : payload_{.a = new array_t(v)}, tag_(value_type::array) {}
value::value(array_t&& v) : payload_{.a = new array_t(std::move(v))}, tag_(value_type::array) {}
value::value(object_t const& v) : payload_{.o = new object_t(v)}, tag_(value_type::object) {}
value::value(object_t&& v) : payload_{.o = new object_t(std::move(v))}, tag_(value_type::object) {}

// Delegating to the default constructor first puts the value in the invalid state that set needs,
// because set frees old content. Copying an invalid value leaves it in that state.
value::value(value const& other) : value() {
    set(other);
}

void value::set_string(char const* v) {
    std::string_view text = v != nullptr ? std::string_view(v) : std::string_view();
    if (tag_ == value_type::string) {
        // Reuses the string already owned, so references obtained from get_string stay bound to
        // the same object.
        payload_.s->assign(text.data(), text.size());
        return;
    }
    // The new string is made before free(): v may point into text held below this value, and if
    // the allocation throws, the old content is still whole.
    auto* s = new std::string(text);
    free();
    payload_.s = s;
    tag_ = value_type::string;
}

void value::set_string(std::string const& v) {
    if (tag_ == value_type::string) {
        payload_.s->assign(v);
        return;
    }
    auto* s = new std::string(v);
    free();
    payload_.s = s;
    tag_ = value_type::string;
}

void value::set_string(std::string&& v) {
    if (tag_ == value_type::string) {
        // Skips a move of the string onto itself, after which its content would be unspecified.
        if (&v != payload_.s)
            *payload_.s = std::move(v);
        return;
    }
    auto* s = new std::string(std::move(v));
    free();
    payload_.s = s;
    tag_ = value_type::string;
}

// The argument may live inside this value's own subtree, so the new content
// is built before the old one is released.
void value::set_array(array_t const& v) {
    if (tag_ == value_type::array) {
        // v may be the array of one of this array's own elements. Copying straight into the vector
        // could destroy v halfway, so a full temporary copy is made first and then moved in. The
        // vector object stays the same, but its old elements are gone.
        if (&v != payload_.a)
            *payload_.a = array_t(v);
        return;
    }
    auto* a = new array_t(v);
    free();
    payload_.a = a;
    tag_ = value_type::array;
}

void value::set_array(array_t&& v) {
    if (tag_ == value_type::array) {
        // The temporary takes over v's buffer before the old elements are destroyed, which matters
        // when v belongs to one of them.
        if (&v != payload_.a)
            *payload_.a = array_t(std::move(v));
        return;
    }
    auto* a = new array_t(std::move(v));
    free();
    payload_.a = a;
    tag_ = value_type::array;
}

void value::set_object(object_t const& v) {
    if (tag_ == value_type::object) {
        // As with arrays, a complete temporary map comes first because v may sit inside one of the
        // members being replaced. All old member nodes go, so pointers to members end here;
        // move_underlying is the call that keeps them.
        if (&v != payload_.o)
            *payload_.o = object_t(v);
        return;
    }
    auto* o = new object_t(v);
    free();
    payload_.o = o;
    tag_ = value_type::object;
}

void value::set_object(object_t&& v) {
    if (tag_ == value_type::object) {
        if (&v != payload_.o)
            *payload_.o = object_t(std::move(v));
        return;
    }
    auto* o = new object_t(std::move(v));
    free();
    payload_.o = o;
    tag_ = value_type::object;
}

void value::set(value const& other) {
    if (&other == this)
        return;
    switch (other.tag_) {
    case value_type::invalid:
        return;
    case value_type::string:
        set_string(*other.payload_.s);
        return;
    case value_type::array:
        set_array(*other.payload_.a);
        return;
    case value_type::object:
        set_object(*other.payload_.o);
        return;
    default:
        free();
        payload_ = other.payload_;
        tag_ = other.tag_;
        return;
    }
}

// Takes the payload over without copying and leaves other invalid. Unlike the copying form, moving
// from an invalid value makes this one invalid too.
void value::set(value&& other) noexcept {
    if (&other == this)
        return;
    // Detach first: `other` may be a member of this value's subtree.
    payload_t p = other.payload_;
    value_type t = other.tag_;
    other.payload_.u = 0;
    other.tag_ = value_type::invalid;
    free();
    payload_ = p;
    tag_ = t;
}

// Returns null for a missing key, but throws by way of get_object when this value is not an
// object. The pointer is mutable although the method is const, since const covers the payload
// pointer and not the map it points to.
value* value::find(std::string const& key) const {
    auto& members = get_object();
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

value* value::find(std::string_view key) const {
    auto& members = get_object();
    // The scratch string serves as the lookup key only; nothing keeps a reference to it after find
    // returns.
    auto it = members.find(scratch_key(key));
    return it == members.end() ? nullptr : &it->second;
}

// The throwing form of find: its reference never stands for a missing member.
value& value::need(std::string const& key) const {
    if (auto* v = find(key))
        return *v;
    throw std::runtime_error("qor::core::value error: Attempted to get missing member " + key);
}

value& value::need(std::string_view key) const {
    if (auto* v = find(key))
        return *v;
    throw std::runtime_error("qor::core::value error: Attempted to get missing member " +
                             std::string(key));
}

bool value::operator==(value const& other) const noexcept {
    if (tag_ != other.tag_)
        return false;
    switch (tag_) {
    case value_type::nil:
        return true;
    case value_type::integer:
    case value_type::unsigned_integer:
    case value_type::boolean:
        // The three kinds share the payload word, and equal bits mean equal values for each, so
        // one comparison serves them all.
        return payload_.u == other.payload_.u;
    case value_type::f64:
        return payload_.d == other.payload_.d;
    case value_type::string:
        return *payload_.s == *other.payload_.s;
    case value_type::array:
        return *payload_.a == *other.payload_.a;
    case value_type::object:
        return *payload_.o == *other.payload_.o;
    default:
        return false;
    }
}

namespace {

// Declared ahead because overlay and overlay_object call each other.
void overlay_object(value& mine, value&& theirs, value const* base);

// One member of an overlay. An array laid over an array of its own length
// goes element by element, so that pages bound to its elements keep them.
// With a base, a value that differs from its base (an edit made since the
// base was copied) stays as it is.
void overlay(value& mine, value&& theirs, value const* base) {
    if (theirs.is_object()) {
        overlay_object(mine, std::move(theirs),
                       base != nullptr && base->is_object() ? base : nullptr);
        return;
    }
    if (theirs.is_array() && mine.is_array() &&
        theirs.get_array().size() == mine.get_array().size()) {
        auto& elements = mine.get_array();
        auto& fresh = theirs.get_array();
        // Elements are matched to the base by position, which makes sense only for equal lengths.
        // With mine [1, 2], theirs [5, 6] and base [1, 9], the first element equals its base and
        // becomes 5, while the second differs and stays 2. A base of another length is ignored and
        // all elements take theirs.
        bool const based =
            base != nullptr && base->is_array() && base->get_array().size() == elements.size();
        for (std::size_t i = 0; i < elements.size(); ++i)
            overlay(elements[i], std::move(fresh[i]), based ? &base->get_array()[i] : nullptr);
        return;
    }
    // Arrays of differing lengths also end up here and are compared and replaced as a whole.
    if (base == nullptr || mine == *base)
        mine.set(std::move(theirs));
}

void overlay_object(value& target, value&& other, value const* base) {
    auto& mine = target.get_object();
    auto& theirs = other.get_object();
    // Both maps are sorted: walk them together.
    auto at = mine.begin();
    for (auto& [key, member] : theirs) {
        // Gives the first own key not less than key. With mine {b, d} and theirs {a, b, e}, "a"
        // lands on b and is skipped, "b" matches and is overlaid, and "e" finds the end.
        at = mine.lower_bound(key);
        // The keys of theirs ascend, so once one lies past the last own key, none of the rest can
        // match.
        if (at == mine.end())
            break;
        if (at->first != key)
            continue;
        // base is null or an object at this point, which getp requires. A member the base lacks
        // gives null and so is always overlaid.
        overlay(at->second, std::move(member), base != nullptr ? base->getp(key) : nullptr);
    }
}

} // namespace

// Both values must be objects, or get_object throws. Members that were moved into this tree are
// left invalid in other.
void value::move_underlying(value&& other) {
    overlay_object(*this, std::move(other), nullptr);
}

void value::move_underlying(value&& other, value const& base) {
    // A base that is not an object is treated as no base, so nothing counts as edited.
    overlay_object(*this, std::move(other), base.is_object() ? &base : nullptr);
}

// Fractions are cut toward zero: 3.9 gives 3. Negative numbers are refused instead of wrapping,
// and so is -0.5, although it would cut to 0.
template <> unsigned long value::conv<unsigned long>() const {
    switch (tag_) {
    case value_type::unsigned_integer:
        return payload_.u;
    case value_type::integer:
        if (payload_.i < 0)
            throw value_conversion_exception();
        return static_cast<unsigned long>(payload_.i);
    case value_type::f64: {
        double d = payload_.d;
        // NaN fails every ordered comparison, so it needs its own test; casting it to an integer
        // would be undefined behaviour.
        if (std::isnan(d) || d < 0)
            throw value_conversion_exception();
        // 2^64 and above (infinity included) saturate.
        if (d >= two_to_64)
            return ~0ul;
        return static_cast<unsigned long>(d);
    }
    case value_type::boolean:
        return payload_.u != 0 ? 1 : 0;
    default:
        throw value_conversion_exception();
    }
}

// Booleans are refused here, unlike in the unsigned conversion; can_conv<long> agrees.
template <> long value::conv<long>() const {
    switch (tag_) {
    case value_type::unsigned_integer:
        return static_cast<long>(payload_.u);
    case value_type::integer:
        return payload_.i;
    case value_type::f64: {
        double d = payload_.d;
        if (std::isnan(d))
            throw value_conversion_exception();
        // Outside the signed 64-bit range: saturate.
        if (d >= two_to_63)
            return std::numeric_limits<long>::max();
        // Strictly below, because -2^63 is itself the lowest long and converts exactly. Negative
        // infinity ends up here.
        if (d < -two_to_63)
            return std::numeric_limits<long>::min();
        return static_cast<long>(d);
    }
    default:
        throw value_conversion_exception();
    }
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
template <> double value::conv<double>() const {
    switch (tag_) {
    case value_type::unsigned_integer:
        return static_cast<double>(payload_.u);
    case value_type::integer:
        return static_cast<double>(payload_.i);
    case value_type::f64:
        return payload_.d;
    default:
        throw value_conversion_exception();
    }
}

// Nonzero means true, negative numbers included. Strings are not parsed, so the text "false"
// throws instead of giving false.
template <> bool value::conv<bool>() const {
    switch (tag_) {
    case value_type::unsigned_integer:
    case value_type::integer:
    case value_type::boolean:
        return payload_.u != 0;
    // Compared as a number and not through the bits, since -0.0 has a nonzero bit pattern but
    // counts as false.
    case value_type::f64:
        return payload_.d != 0;
    default:
        throw value_conversion_exception();
    }
}

// Doubles get six decimals, so 1.5 gives "1.500000" and 0.0000001 gives "0.000000". Strings are
// returned unchanged; nil, invalid, arrays and objects throw.
template <> std::string value::conv<std::string>() const {
    switch (tag_) {
    case value_type::unsigned_integer:
        return decimal(payload_.u);
    case value_type::integer:
        return decimal(payload_.i);
    case value_type::f64:
        return fixed6(payload_.d);
    case value_type::boolean:
        return payload_.u != 0 ? "true" : "false";
    case value_type::string:
        return *payload_.s;
    default:
        throw value_conversion_exception();
    }
}

// Accepts what the matching conv accepts. Doubles of 2^64 and above pass, since conv saturates
// them.
template <> bool value::can_conv<unsigned long>() const noexcept {
    switch (tag_) {
    case value_type::unsigned_integer:
    case value_type::boolean:
        return true;
    case value_type::integer:
        return payload_.i >= 0;
    case value_type::f64:
        return payload_.d >= 0; // false for NaN
    default:
        return false;
    }
}

template <> bool value::can_conv<long>() const noexcept {
    switch (tag_) {
    case value_type::unsigned_integer:
    case value_type::integer:
        return true;
    case value_type::f64:
        // Infinities pass, because conv<long> saturates them to the ends of the range.
        return !std::isnan(payload_.d);
    default:
        return false;
    }
}

template <> bool value::can_conv<double>() const noexcept {
    return tag_ == value_type::unsigned_integer || tag_ == value_type::integer ||
           tag_ == value_type::f64;
}

template <> bool value::can_conv<bool>() const noexcept {
    return tag_ == value_type::unsigned_integer || tag_ == value_type::integer ||
           tag_ == value_type::f64 || tag_ == value_type::boolean;
}

template <> bool value::can_conv<std::string>() const noexcept {
    return tag_ == value_type::unsigned_integer || tag_ == value_type::integer ||
           tag_ == value_type::f64 || tag_ == value_type::boolean || tag_ == value_type::string;
}

// Nested values recurse through this same operator without indentation. An array of 1 and 2 prints
// as "[", "1,", "2," and "]" on lines of their own. Strings are written without quotes or escapes,
// and nil and invalid write nothing.
std::ostream& operator<<(std::ostream& out, value const& v) {
    switch (v.get_type()) {
    case value_type::integer:
    case value_type::unsigned_integer:
    case value_type::f64:
    case value_type::boolean:
        out << v.conv<std::string>();
        break;
    case value_type::string:
        out << v.get_string();
        break;
    case value_type::array:
        out << "[\n";
        for (auto const& element : v.get_array())
            out << element << ",\n";
        out << ']';
        break;
    case value_type::object:
        out << "{\n";
        for (auto const& [key, member] : v.get_object())
            out << key << " : " << member << '\n';
        out << '}';
        break;
    default:
        break;
    }
    return out;
}

} // namespace qor::core
