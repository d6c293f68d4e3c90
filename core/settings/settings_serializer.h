#pragma once
// settings_serializer<T> turns the block of a settings structure T into a
// settings tree (an object keyed by member name) and back. Nothing is written
// per layout but the structure itself:
//
//   // core/settings/foo_settings.h
//   struct foo_channel {                      // a sub-structure: no make_serializer
//       can_baud_rate baud_rate;              // 1-byte enumeration, as itself
//       le<std::uint16_t> sample_point;       // wider integers and enums through le<>
//       bit_pack<foo_flags> flags;            // bit fields, see field_kinds.h
//       reserved<std::uint8_t> qor_core_reserved__1;
//   };
//   struct foo_settings {
//       le<std::uint32_t> version;
//       packed_array<foo_channel, 4> channels;
//       ipv4_address ip;
//       mac_address mac;
//       bool enabled;
//       static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
//   };
//   static_assert(sizeof(foo_settings) == 42);
//
//   // core/settings/foo_settings.cpp
//   std::unique_ptr<isettings_serializer> foo_settings::make_serializer(event_manager* events) {
//       return make_settings_serializer<foo_settings>(events);
//   }
//   namespace {
//   layout_registrar const registered{device_types::foo, &foo_settings::make_serializer};
//   }
//
// under the model that owns the layout (core/model_registry.h); rows that
// name that model take it too. Member names are the tree's keys; declaration
// order is the order of reading, writing and events.
//
// Each structure's members become a table once (settings_serializer<T>::
// table(): name, offset, and how its kind is read and written), which one
// compiled walk (settings_serializer.cpp) reads and writes; so a structure
// costs its table to compile, not a copy of the walk per member, and a
// layout's tests reach its table through the layout's own instantiation.
//
// Rules: members that begin at or beyond the block's length are left out
// (read) or untouched (write); a member that begins inside is read in full
// (missing bytes as zero) and written through a zero-filled scratch copy of
// which only the first `length` bytes go back. A write stops at the first
// member that fails, after that member's event; reserved members are never
// touched. A tree (or sub-tree) that is not an object makes `set` throw the
// value's error. Every frame pushed is popped and both trace modes are off
// again on every way out.

#include "core/isettings_serializer.h"
#include "core/settings/field_kinds.h"
#include "core/settings/field_serializer.h"
#include "core/settings/reflect.h"
#include "core/value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qor::core {

class event_manager;

template <class T> class settings_serializer;

// The serializers walk a table of each structure's members, built once at
// run time from its reflection; the walk itself is one compiled function
// (settings_serializer.cpp), not an expansion per member.
namespace settings_detail {

enum class member_kind : std::uint8_t {
    scalar,   // bool, an integer, an enumeration, an le<>, an address
    reserved, // reserved<> or reserved_bits<>
    array,    // packed_array<>
    record,   // a sub-structure
    bit_pack, // bit_pack<>
    bits,     // a bit_field<> of a bit pack's record
};

// What the random blocks of tests fill a scalar with.
enum class scalar_class : std::uint8_t { other, boolean, enumeration };

struct record_table;

// A bit field's write: refused (after its event), the bits kept as they
// are, or `bits` to be stored.
enum class bits_write : std::uint8_t { failed, kept, store };

// How a member of one type is read and written.
struct member_type {
    member_kind kind;
    std::uint32_t size; // bytes
    scalar_class scalar = scalar_class::other;
    // scalar
    value (*get)(unsigned char const* at, event_manager* events) = nullptr;
    bool (*set)(value const& v, unsigned char* at, event_manager* events) = nullptr;
    // bits: the field's value from its bits, and a write into them
    value (*get_bits)(std::uint64_t bits, event_manager* events) = nullptr;
    bits_write (*set_bits)(value const& v, std::uint64_t& bits, unsigned width,
                           event_manager* events) = nullptr;
    // enumerations, scalar or bits: every code, in the order of its map
    void (*codes)(std::vector<std::uint64_t>& out) = nullptr;
    // array
    member_type const* element = nullptr;
    std::uint32_t count = 0;
    // record, bit_pack: the table of the structure or of the pack's record
    record_table const& (*table)() = nullptr;
};

// One member of a structure (offset in bytes) or of a bit pack's record
// (width in bits).
struct field_entry {
    std::string_view name;
    std::uint32_t offset;
    std::uint32_t width;
    member_type const* type;
};

struct record_table {
    std::uint32_t size; // bytes of the structure, or of the bit pack
    std::vector<field_entry> fields;
    // Field indices in key order (byte-wise, as the tree's map orders them),
    // so that a tree is built by appending at the end and searched in one
    // merged pass rather than one search per member.
    std::vector<std::uint32_t> sorted;
    // "Reading <member>" / "Writing <member>".
    std::vector<std::string> read_frames;
    std::vector<std::string> write_frames;

    // Adds a member; finish() once all are in.
    void add(std::string_view name, std::size_t offset, std::size_t width, member_type const* type);
    void finish();
};

template <class M> value scalar_get(unsigned char const* at, event_manager* events) {
    return field_serializer<M>::get(reinterpret_cast<M const*>(at), events);
}

template <class M> bool scalar_set(value const& v, unsigned char* at, event_manager* events) {
    return field_serializer<M>::set(v, reinterpret_cast<M*>(at), events);
}

template <class F> F from_bits(std::uint64_t bits) {
    if constexpr (std::is_same_v<F, bool>)
        return bits != 0;
    else
        return static_cast<F>(bits);
}

template <class F> value bits_get(std::uint64_t bits, event_manager* events) {
    F const field = from_bits<F>(bits);
    return field_serializer<F>::get(&field, events);
}

template <class F>
bits_write bits_set(value const& v, std::uint64_t& bits, unsigned width, event_manager* events) {
    F field = from_bits<F>(bits);
    F const held = field;
    if (!field_serializer<F>::set_bits(v, &field, events, width))
        return bits_write::failed;
    // A truth spread over several bits keeps the device's bits while it
    // holds.
    if constexpr (std::is_same_v<F, bool>) {
        if (field == held)
            return bits_write::kept;
    }
    if constexpr (std::is_enum_v<F>)
        bits = static_cast<unsigned long>(static_cast<std::underlying_type_t<F>>(field));
    else
        bits = static_cast<unsigned long>(field);
    return bits_write::store;
}

template <class E> void enum_codes(std::vector<std::uint64_t>& out) {
    for (auto const& [code, name] : map_of<E>().code_to_name)
        out.push_back(static_cast<std::uint64_t>(static_cast<std::underlying_type_t<E>>(code)));
}

template <class M> constexpr scalar_class class_of() {
    if constexpr (std::is_same_v<M, bool>)
        return scalar_class::boolean;
    else if constexpr (std::is_enum_v<M>)
        return scalar_class::enumeration;
    else if constexpr (is_le<M>::value)
        return std::is_enum_v<typename M::value_type> ? scalar_class::enumeration
                                                      : scalar_class::other;
    else
        return scalar_class::other;
}

template <class M> constexpr auto codes_of() -> void (*)(std::vector<std::uint64_t>&) {
    if constexpr (std::is_enum_v<M>)
        return &enum_codes<M>;
    else if constexpr (is_le<M>::value) {
        if constexpr (std::is_enum_v<typename M::value_type>)
            return &enum_codes<typename M::value_type>;
        else
            return nullptr;
    } else
        return nullptr;
}

template <class M>
concept sub_structure = std::is_aggregate_v<M> && !scalar_member<M> && !is_reserved<M>::value &&
                        !is_packed_array<M>::value && !is_bit_pack<M>::value &&
                        !is_bit_field<M>::value && !is_reserved_bits<M>::value;

template <class M> constexpr member_type make_member_type();

// The member type of every member kind, one constant per type.
template <class M> inline constexpr member_type member_type_of = make_member_type<M>();

template <class M> constexpr member_type make_member_type() {
    constexpr auto size = static_cast<std::uint32_t>(sizeof(M));
    if constexpr (scalar_member<M>) {
        return {.kind = member_kind::scalar,
                .size = size,
                .scalar = class_of<M>(),
                .get = &scalar_get<M>,
                .set = &scalar_set<M>,
                .codes = codes_of<M>()};
    } else if constexpr (is_reserved<M>::value || is_reserved_bits<M>::value) {
        return {.kind = member_kind::reserved, .size = size};
    } else if constexpr (is_packed_array<M>::value) {
        return {.kind = member_kind::array,
                .size = size,
                .element = &member_type_of<typename M::element_type>,
                .count = static_cast<std::uint32_t>(M::size)};
    } else if constexpr (is_bit_field<M>::value) {
        using F = typename M::value_type;
        return {.kind = member_kind::bits,
                .size = size,
                .scalar = class_of<F>(),
                .get_bits = &bits_get<F>,
                .set_bits = &bits_set<F>,
                .codes = codes_of<F>()};
    } else if constexpr (is_bit_pack<M>::value) {
        return {
            .kind = member_kind::bit_pack, .size = size, .table = &settings_serializer<M>::table};
    } else if constexpr (sub_structure<M>) {
        return {.kind = member_kind::record, .size = size, .table = &settings_serializer<M>::table};
    } else {
        static_assert(sizeof(M) == 0, "not a settings member kind");
    }
}

template <class T> std::size_t width_of() {
    if constexpr (is_bit_field<T>::value || is_reserved_bits<T>::value)
        return T::width;
    else
        return 0;
}

// The table of structure T (or of a bit pack's record), from one walk of its
// members.
template <class T> record_table make_table(std::size_t size) {
    record_table table{static_cast<std::uint32_t>(size), {}, {}, {}, {}};
    auto const& names = reflect::field_names<T>();
    std::size_t i = 0;
    T const sample{};
    reflect::for_each_member(sample, [&](auto const& member, std::size_t offset) {
        using M = std::remove_cvref_t<decltype(member)>;
        table.add(names[i++], offset, width_of<M>(), &member_type_of<M>);
    });
    table.finish();
    return table;
}

// The walk (settings_serializer.cpp). `len` is the block's length from `data`.
value read_record(record_table const& table, unsigned char* data, std::uint64_t len,
                  event_manager* events);
bool write_record(record_table const& table, value const& tree, unsigned char* data,
                  std::uint64_t len, event_manager* events);
// A bit pack's record over the pack's bytes at `data`.
value read_pack(record_table const& table, unsigned char* data, event_manager* events);
bool write_pack(record_table const& table, value const& tree, unsigned char* data,
                event_manager* events);

// Both trace modes on for one top-level call, off again on every way out.
class trace_modes {
public:
    explicit trace_modes(event_manager* events);
    ~trace_modes();
    trace_modes(trace_modes const&) = delete;
    trace_modes& operator=(trace_modes const&) = delete;

private:
    event_manager* events_;
};

} // namespace settings_detail

template <class T> class settings_serializer : public isettings_serializer {
public:
    explicit settings_serializer(event_manager* events) : events_(events) {}

    value get(unsigned char* data, unsigned len) override;
    bool set(value const& tree, unsigned char* data, unsigned len) override;
    std::uint32_t get_size() const override { return sizeof(T); }
    settings_detail::member_type const* layout() const override {
        return &settings_detail::member_type_of<T>;
    }

    value get_helper(unsigned char* data, std::uint64_t len);
    bool set_helper(value const& tree, unsigned char* data, std::uint64_t len);

    // T's members, built on first use.
    static settings_detail::record_table const& table();

private:
    event_manager* events_;
};

template <class T> settings_detail::record_table const& settings_serializer<T>::table() {
    static_assert(std::is_aggregate_v<T>, "settings structures are aggregates");
    static_assert(reflect::is_packed<T>,
                  "settings structures are packed: give every member a kind of alignment 1 "
                  "(le<> for wider integers and enums)");
    static settings_detail::record_table const t = settings_detail::make_table<T>(sizeof(T));
    return t;
}

template <class T> value settings_serializer<T>::get(unsigned char* data, unsigned len) {
    settings_detail::trace_modes const modes(events_);
    return settings_detail::read_record(table(), data, len, events_);
}

template <class T>
bool settings_serializer<T>::set(value const& tree, unsigned char* data, unsigned len) {
    settings_detail::trace_modes const modes(events_);
    return settings_detail::write_record(table(), tree, data, len, events_);
}

template <class T>
value settings_serializer<T>::get_helper(unsigned char* data, std::uint64_t len) {
    return settings_detail::read_record(table(), data, len, events_);
}

template <class T>
bool settings_serializer<T>::set_helper(value const& tree, unsigned char* data, std::uint64_t len) {
    return settings_detail::write_record(table(), tree, data, len, events_);
}

// The serializer of a bit pack. Its cursor starts at the pack's first byte;
// fields follow one another without gaps, reserved bits included.
template <class S, std::size_t Bytes>
class settings_serializer<bit_pack<S, Bytes>> : public isettings_serializer {
public:
    explicit settings_serializer(event_manager* events) : events_(events) {}

    value get(unsigned char* data, unsigned len) override;
    bool set(value const& tree, unsigned char* data, unsigned len) override;
    // The size of the field record, not of the pack's bytes.
    std::uint32_t get_size() const override { return sizeof(S); }

    value get_helper(unsigned char* data, std::uint64_t len);
    bool set_helper(value const& tree, unsigned char* data, std::uint64_t len);

    // The record's fields, built on first use.
    static settings_detail::record_table const& table();

private:
    event_manager* events_;
};

template <class S, std::size_t Bytes>
settings_detail::record_table const& settings_serializer<bit_pack<S, Bytes>>::table() {
    static settings_detail::record_table const t = settings_detail::make_table<S>(Bytes);
    return t;
}

template <class S, std::size_t Bytes>
value settings_serializer<bit_pack<S, Bytes>>::get(unsigned char* data, unsigned len) {
    settings_detail::trace_modes const modes(events_);
    return len < Bytes ? value(value::object_t{}) : get_helper(data, len);
}

template <class S, std::size_t Bytes>
bool settings_serializer<bit_pack<S, Bytes>>::set(value const& tree, unsigned char* data,
                                                  unsigned len) {
    settings_detail::trace_modes const modes(events_);
    return len < Bytes ? true : set_helper(tree, data, len);
}

template <class S, std::size_t Bytes>
value settings_serializer<bit_pack<S, Bytes>>::get_helper(unsigned char* data, std::uint64_t) {
    return settings_detail::read_pack(table(), data, events_);
}

template <class S, std::size_t Bytes>
bool settings_serializer<bit_pack<S, Bytes>>::set_helper(value const& tree, unsigned char* data,
                                                         std::uint64_t) {
    return settings_detail::write_pack(table(), tree, data, events_);
}

template <class T>
std::unique_ptr<isettings_serializer> make_settings_serializer(event_manager* events) {
    return std::make_unique<settings_serializer<T>>(events);
}

} // namespace qor::core

// Declared here so that every layout source sees them.
#include "core/settings/shared_serializers.h"
