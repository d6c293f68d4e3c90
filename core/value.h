/*
 * Holds one node of a data tree: a number, boolean, string, array, object, nil or nothing at all.
 * A tag says which member of the payload union is live; constructors and assignments set both, and
 * free() and the destructor depend on the two agreeing. The get_ methods for one kind demand
 * exactly that kind and throw otherwise, while conv converts between kinds. For members of an
 * object, get throws on a missing name and getp returns null. A moved-from value becomes invalid,
 * which is distinct from nil.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace YAML {
// Forward declarations suffice for references and return types, so users of this header need not
// include yaml-cpp.
class Node;
class Emitter;
} // namespace YAML

namespace qor::core {

// Kind tag of a value; the numbers are stable.
enum class value_type : std::uint8_t {
    // The order matters to value::free(), which treats string to object as one range of kinds that
    // may own heap content. A new heap kind has to lie in that range and get a case in
    // value::release().
    nil = 0,
    integer = 1,
    unsigned_integer = 2,
    f64 = 3,
    string = 4,
    boolean = 5,
    array = 6,
    object = 7,
    invalid = 8,
};

// Thrown by conv when a kind or number cannot be converted. Wrong kinds in the getters and missing
// members raise std::runtime_error instead.
class value_conversion_exception : public std::exception {
public:
    ~value_conversion_exception() override;
    char const* what() const noexcept override;
};

// A dynamic, self-describing value: one payload word and a kind tag. Strings,
// arrays and objects live on the heap and are owned exclusively; copies are
// deep. Object members live in map nodes, so a pointer to a member stays valid
// while the member exists, across insertions, removals and move_underlying.
class value {
public:
    using array_t = std::vector<value>;
    using object_t = std::map<std::string, value>;

    // Starts out invalid, the state for no value; nil has to be set explicitly.
    value() noexcept : payload_{.u = 0}, tag_(value_type::invalid) {}
    // The narrow overloads widen to long, unsigned long or double, so only those widths are
    // stored. Each type has an exact match, which avoids ambiguous calls. A long long has none and
    // would be ambiguous, while a plain char promotes to int and is stored as a number.
    value(signed char v) noexcept : value(static_cast<long>(v)) {}
    value(short v) noexcept : value(static_cast<long>(v)) {}
    value(int v) noexcept : value(static_cast<long>(v)) {}
    value(long v) noexcept : payload_{.i = v}, tag_(value_type::integer) {}
    value(unsigned char v) noexcept : value(static_cast<unsigned long>(v)) {}
    value(unsigned short v) noexcept : value(static_cast<unsigned long>(v)) {}
    value(unsigned int v) noexcept : value(static_cast<unsigned long>(v)) {}
    value(unsigned long v) noexcept : payload_{.u = v}, tag_(value_type::unsigned_integer) {}
    value(float v) noexcept : value(static_cast<double>(v)) {}
    value(double v) noexcept : payload_{.d = v}, tag_(value_type::f64) {}
    value(bool v) noexcept : payload_{.u = v ? 1u : 0u}, tag_(value_type::boolean) {}
    // Without this overload a string literal would become a boolean, since the built-in conversion
    // from pointer to bool beats the class conversion to std::string.
    value(char const* v);
    value(std::string const& v);
    value(std::string&& v);
    value(array_t const& v);
    value(array_t&& v);
    value(object_t const& v);
    value(object_t&& v);
    value(value const& other);
    value(value&& other) noexcept : payload_(other.payload_), tag_(other.tag_) {
        // Emptying other is what hands over ownership; otherwise both destructors would delete the
        // same heap object.
        other.payload_.u = 0;
        other.tag_ = value_type::invalid;
    }
    value(YAML::Node const& node);
    ~value() { free(); }

    value& operator=(signed char v) { return *this = static_cast<long>(v); }
    value& operator=(short v) { return *this = static_cast<long>(v); }
    value& operator=(int v) { return *this = static_cast<long>(v); }
    // v arrives by value, so it is already copied when free() runs, even if it was read from a
    // member of this very tree.
    value& operator=(long v) {
        free();
        payload_.i = v;
        tag_ = value_type::integer;
        return *this;
    }
    value& operator=(unsigned char v) { return *this = static_cast<unsigned long>(v); }
    value& operator=(unsigned short v) { return *this = static_cast<unsigned long>(v); }
    value& operator=(unsigned int v) { return *this = static_cast<unsigned long>(v); }
    value& operator=(unsigned long v) {
        free();
        payload_.u = v;
        tag_ = value_type::unsigned_integer;
        return *this;
    }
    value& operator=(float v) { return *this = static_cast<double>(v); }
    value& operator=(double v) {
        free();
        payload_.d = v;
        tag_ = value_type::f64;
        return *this;
    }
    value& operator=(bool v) {
        free();
        payload_.u = v ? 1u : 0u;
        tag_ = value_type::boolean;
        return *this;
    }
    // The overloads for strings, arrays and objects leave the release of old content to the set_
    // methods, because their argument may lie inside this value.
    value& operator=(char const* v) {
        set_string(v);
        return *this;
    }
    value& operator=(std::string const& v) {
        set_string(v);
        return *this;
    }
    value& operator=(std::string&& v) {
        set_string(std::move(v));
        return *this;
    }
    value& operator=(array_t const& v) {
        set_array(v);
        return *this;
    }
    value& operator=(array_t&& v) {
        set_array(std::move(v));
        return *this;
    }
    value& operator=(object_t const& v) {
        set_object(v);
        return *this;
    }
    value& operator=(object_t&& v) {
        set_object(std::move(v));
        return *this;
    }
    value& operator=(value const& other) {
        set(other);
        return *this;
    }
    // Leaves other invalid, and makes this value invalid if other already was.
    value& operator=(value&& other) noexcept {
        set(std::move(other));
        return *this;
    }
    value& operator=(YAML::Node const& node);

    // Nil counts as valid: valid() is true afterwards, while it is false after clear().
    void set_nil() {
        free();
        tag_ = value_type::nil;
    }
    void set_string(char const* v);
    void set_string(std::string const& v);
    void set_string(std::string&& v);
    void set_array(array_t const& v);
    void set_array(array_t&& v);
    void set_object(object_t const& v);
    void set_object(object_t&& v);
    // Copying an invalid value changes nothing.
    void set(value const& other);
    void set(value&& other) noexcept;
    // Unlike free() alone, this also resets the tag, so the value can be queried and reused at
    // once.
    void clear() noexcept {
        free();
        tag_ = value_type::invalid;
    }
    // Releases the heap payload but keeps the tag: the value must be assigned
    // or cleared before any other use.
    void free() noexcept {
        // A boolean lies inside this range and may hold a nonzero payload, but release() has no
        // case for it and does nothing. Reading u tests the pointer kinds for null, as all members
        // share the same word.
        if (tag_ >= value_type::string && tag_ <= value_type::object && payload_.u != 0)
            release();
        // The zero makes a second free() do nothing, so the destructor can run after an explicit
        // release.
        payload_.u = 0;
    }

    // These test the exact kind: value(5) is an integer and value(5u) is not, so is_int() is false
    // for the latter. Use can_conv to ask whether a number can be read as another type.
    bool is_nil() const noexcept { return tag_ == value_type::nil; }
    bool is_int() const noexcept { return tag_ == value_type::integer; }
    bool is_uint() const noexcept { return tag_ == value_type::unsigned_integer; }
    bool is_double() const noexcept { return tag_ == value_type::f64; }
    bool is_bool() const noexcept { return tag_ == value_type::boolean; }
    bool is_string() const noexcept { return tag_ == value_type::string; }
    bool is_array() const noexcept { return tag_ == value_type::array; }
    bool is_object() const noexcept { return tag_ == value_type::object; }
    value_type get_type() const noexcept { return tag_; }
    bool valid() const noexcept { return tag_ != value_type::invalid; }
    // Tells whether a value is present, not whether it is true: value(false) and a nil value both
    // give true. Being explicit, it cannot slip into arithmetic or comparisons.
    explicit operator bool() const noexcept { return valid(); }

    // Converts nothing: an unsigned value throws here even when it would fit. conv<long> is the
    // lenient way.
    std::int64_t get_int() const {
        if (tag_ != value_type::integer)
            kind_error(value_type::integer);
        return payload_.i;
    }
    std::uint64_t get_uint() const {
        if (tag_ != value_type::unsigned_integer)
            kind_error(value_type::unsigned_integer);
        return payload_.u;
    }
    double get_double() const {
        if (tag_ != value_type::f64)
            kind_error(value_type::f64);
        return payload_.d;
    }
    bool get_bool() const {
        if (tag_ != value_type::boolean)
            kind_error(value_type::boolean);
        return payload_.u != 0;
    }
    // This and the next two getters return a mutable reference from a const method: a const value
    // protects its own tag and pointer, not the content behind it. The reference dies when the
    // value is freed or changes kind.
    std::string& get_string() const {
        if (tag_ != value_type::string)
            kind_error(value_type::string);
        return *payload_.s;
    }
    array_t& get_array() const {
        if (tag_ != value_type::array)
            kind_error(value_type::array);
        return *payload_.a;
    }
    object_t& get_object() const {
        if (tag_ != value_type::object)
            kind_error(value_type::object);
        return *payload_.o;
    }

    // False means that the object lacks the key; a value that is not an object throws. The pointer
    // must not be null, as a string_view is built from it.
    bool has(char const* key) const { return find(std::string_view(key)) != nullptr; }
    bool has(std::string const& key) const { return find(key) != nullptr; }
    bool has(std::string_view const& key) const { return find(key) != nullptr; }

    // Never creates a member, unlike operator[] of std::map. To add one, insert into the map from
    // get_object().
    value& get(char const* key) { return need(std::string_view(key)); }
    value& get(std::string const& key) { return need(key); }
    value& get(std::string_view const& key) { return need(key); }
    value const& get(char const* key) const { return need(std::string_view(key)); }
    value const& get(std::string const& key) const { return need(key); }
    value const& get(std::string_view const& key) const { return need(key); }

    // Null stands only for a missing key. A value that is not an object still throws, so check
    // is_object() first where the kind is uncertain.
    value* getp(char const* key) { return find(std::string_view(key)); }
    value* getp(std::string const& key) { return find(key); }
    value* getp(std::string_view const& key) { return find(key); }
    value const* getp(char const* key) const { return find(std::string_view(key)); }
    value const* getp(std::string const& key) const { return find(key); }
    value const* getp(std::string_view const& key) const { return find(key); }

    bool operator==(value const& other) const noexcept;
    bool operator!=(value const& other) const noexcept { return !(*this == other); }

    // Lays `other` over this object tree: members that both have are replaced
    // (objects recursively, so nested objects keep their address), members only
    // `other` has are dropped.
    void move_underlying(value&& other);
    // As move_underlying, except that a member whose value differs from the
    // same member of `base`, a copy taken of this tree earlier, keeps its
    // own: what was edited since the copy survives. Members `base` lacks
    // take `other`'s.
    void move_underlying(value&& other, value const& base);

    // Instances exist for unsigned long, long, double, bool and std::string.
    template <typename T> T conv() const;
    // Tells whether conv<T> would accept the current content. For some types this depends on the
    // number and not just on the kind: integer -1 converts to long but not to unsigned long.
    template <typename T> bool can_conv() const noexcept;

    YAML::Node to_yaml() const;
    void from_yaml(YAML::Node const& node);
    std::string encode_yaml() const;
    void encode_yaml_helper(YAML::Emitter& out) const;

private:
    // The union neither constructs nor destroys what its pointers refer to; value does that by
    // tag. Code here also reads u as the raw word whichever member was written, to test for null
    // or zero and to compare bits.
    union payload_t {
        std::int64_t i;
        std::uint64_t u;
        double d;
        std::string* s;
        array_t* a;
        object_t* o;
    };

    // noreturn tells the compiler that a getter does not go on to read the payload after a kind
    // mismatch.
    [[noreturn]] static void kind_error(value_type expected);
    void release() noexcept;
    value* find(std::string const& key) const;
    value* find(std::string_view key) const;
    value& need(std::string const& key) const;
    value& need(std::string_view key) const;

    // The tag must always name the live member, and a nonzero pointer under a string, array or
    // object tag is owned by this value alone. Change the two fields together.
    payload_t payload_;
    value_type tag_;
};

// Declared here because an explicit specialisation must be declared before its first use in every
// translation unit that uses it; the definitions are in value.cpp.
template <> unsigned long value::conv<unsigned long>() const;
template <> long value::conv<long>() const;
template <> double value::conv<double>() const;
template <> bool value::conv<bool>() const;
template <> std::string value::conv<std::string>() const;
template <> bool value::can_conv<unsigned long>() const noexcept;
template <> bool value::can_conv<long>() const noexcept;
template <> bool value::can_conv<double>() const noexcept;
template <> bool value::can_conv<bool>() const noexcept;
template <> bool value::can_conv<std::string>() const noexcept;

// Text form: scalars bare, arrays and objects one element per line.
std::ostream& operator<<(std::ostream& out, value const& v);

} // namespace qor::core
