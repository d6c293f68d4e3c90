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
//
// and one line in the table of serializer_factory.cpp. Member names are the
// tree's keys; declaration order is the order of reading, writing and events.
//
// Rules: members that begin at or beyond the block's length are left out
// (read) or untouched (write); a member that begins inside is read in full
// (missing bytes as zero) and written through a zero-filled scratch copy of
// which only the first `length` bytes go back. A write stops at the first
// member that fails, after that member's event; reserved members are never
// touched. A tree (or sub-tree) that is not an object makes `set` throw the
// value's error. Every frame pushed is popped and both trace modes are off
// again on every way out.

#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "core/settings/defer_obj.h"
#include "core/settings/field_kinds.h"
#include "core/settings/field_serializer.h"
#include "core/settings/reflect.h"
#include "core/value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qor::core {

template <class T> class settings_serializer;

namespace settings_detail {

// "Reading <member>" / "Writing <member>", built once per member.
template <class T, std::size_t I, bool Write> std::string const& member_frame() {
    static std::string const text =
        std::string(Write ? "Writing " : "Reading ").append(reflect::field_name<T, I>());
    return text;
}

// Member names with their order as tree keys (byte-wise, as the tree's map
// orders them), so that a tree is built by appending at the end and searched
// in one merged pass rather than one search per member.
template <class T> struct key_order {
    static constexpr std::size_t count = reflect::field_count<T>;
    std::array<std::string_view, count> names;
    std::array<std::size_t, count> sorted;
};

template <class T> key_order<T> const& keys() {
    static key_order<T> const k = [] {
        key_order<T> out{};
        reflect::for_each_field<T>([&](auto i) { out.names[i] = reflect::field_name<T, i>(); });
        for (std::size_t i = 0; i < out.count; ++i)
            out.sorted[i] = i;
        std::sort(out.sorted.begin(), out.sorted.end(),
                  [&](std::size_t a, std::size_t b) { return out.names[a] < out.names[b]; });
        return out;
    }();
    return k;
}

// Moves the values read, in declaration order, into a new object.
template <class T> value to_object(std::array<value, reflect::field_count<T>>& values) {
    value out{value::object_t{}};
    auto& members = out.get_object();
    auto const& k = keys<T>();
    for (std::size_t i : k.sorted)
        if (values[i].valid())
            members.emplace_hint(members.end(), std::string(k.names[i]), std::move(values[i]));
    return out;
}

// The tree's value of every member, or null; throws the value's error when
// the tree is not an object.
template <class T>
std::array<value const*, reflect::field_count<T>> find_members(value const& tree) {
    std::array<value const*, reflect::field_count<T>> found{};
    auto const& members = tree.get_object();
    auto const& k = keys<T>();
    auto it = members.begin();
    for (std::size_t i : k.sorted) {
        while (it != members.end() && it->first.compare(k.names[i]) < 0)
            ++it;
        if (it == members.end())
            break;
        if (it->first == k.names[i])
            found[i] = &it->second;
    }
    return found;
}

// "Reading array index <i>" in a caller's buffer.
struct index_frame {
    char text[48];
    index_frame(bool write, std::size_t index) {
        constexpr std::string_view read_prefix = "Reading array index ";
        constexpr std::string_view write_prefix = "Writing array index ";
        std::string_view const prefix = write ? write_prefix : read_prefix;
        std::memcpy(text, prefix.data(), prefix.size());
        auto const res = std::to_chars(text + prefix.size(), text + sizeof text - 1, index);
        *res.ptr = '\0';
    }
};

template <class M>
concept sub_structure = std::is_aggregate_v<M> && !scalar_member<M> && !is_reserved<M>::value &&
                        !is_packed_array<M>::value && !is_bit_pack<M>::value;

template <class M> value read_member(unsigned char* at, event_manager* events);
template <class M> bool write_member(value const& v, unsigned char* at, event_manager* events);

template <class E, std::size_t N> value read_array(unsigned char* at, event_manager* events) {
    value::array_t items;
    items.reserve(N);
    bool complete = true;
    for (std::size_t i = 0; i < N; ++i) {
        index_frame const frame(false, i);
        event_manager::trace_scope const scope(events, frame.text);
        value v = read_member<E>(at + i * sizeof(E), events);
        complete = complete && v.valid();
        items.push_back(std::move(v));
    }
    return complete ? value(std::move(items)) : value();
}

template <class E, std::size_t N>
bool write_array(value const& v, unsigned char* at, event_manager* events) {
    if (!v.is_array() || v.get_array().size() != N) {
        field_detail::raise(events, "Expected array of " + std::to_string(N) + " elements");
        return false;
    }
    auto const& items = v.get_array();
    for (std::size_t i = 0; i < N; ++i) {
        index_frame const frame(true, i);
        event_manager::trace_scope const scope(events, frame.text);
        if (!write_member<E>(items[i], at + i * sizeof(E), events))
            return false;
    }
    return true;
}

template <class M> value read_member(unsigned char* at, event_manager* events) {
    if constexpr (scalar_member<M>) {
        return field_serializer<M>::get(reinterpret_cast<M const*>(at), events);
    } else if constexpr (is_packed_array<M>::value) {
        return read_array<typename M::element_type, M::size>(at, events);
    } else if constexpr (is_bit_pack<M>::value || sub_structure<M>) {
        return settings_serializer<M>(events).get_helper(at, sizeof(M));
    } else {
        static_assert(sizeof(M) == 0, "not a settings member kind");
    }
}

template <class M> bool write_member(value const& v, unsigned char* at, event_manager* events) {
    if constexpr (scalar_member<M>) {
        return field_serializer<M>::set(v, reinterpret_cast<M*>(at), events);
    } else if constexpr (is_packed_array<M>::value) {
        return write_array<typename M::element_type, M::size>(v, at, events);
    } else if constexpr (is_bit_pack<M>::value || sub_structure<M>) {
        return settings_serializer<M>(events).set_helper(v, at, sizeof(M));
    } else {
        static_assert(sizeof(M) == 0, "not a settings member kind");
    }
}

// Both trace modes on for one top-level call, off again on every way out.
class trace_modes {
public:
    explicit trace_modes(event_manager* events)
        : events_(events), indent_off_(off(&event_manager::set_indent_trace)),
          new_line_off_(off(&event_manager::set_new_line_trace)) {}

private:
    std::function<void()> off(void (event_manager::*mode)(bool)) {
        if (events_ == nullptr)
            return {};
        (events_->*mode)(true);
        return [e = events_, mode] {
            (e->*mode)(false);
        };
    }
    event_manager* events_;
    defer_obj indent_off_;
    defer_obj new_line_off_; // declared last: runs first
};

} // namespace settings_detail

template <class T> class settings_serializer : public isettings_serializer {
    static_assert(std::is_aggregate_v<T>, "settings structures are aggregates");
    static_assert(reflect::is_packed<T>,
                  "settings structures are packed: give every member a kind of alignment 1 "
                  "(le<> for wider integers and enums)");

public:
    explicit settings_serializer(event_manager* events) : events_(events) {}

    value get(unsigned char* data, unsigned len) override {
        settings_detail::trace_modes const modes(events_);
        return get_helper(data, len);
    }

    bool set(value const& tree, unsigned char* data, unsigned len) override {
        settings_detail::trace_modes const modes(events_);
        return set_helper(tree, data, len);
    }

    std::uint32_t get_size() const override { return sizeof(T); }

    value get_helper(unsigned char* data, std::uint64_t len) {
        if (len == 0)
            return value(value::object_t{});
        std::vector<unsigned char> scratch;
        unsigned char* src = data;
        if (len < sizeof(T)) {
            scratch.assign(sizeof(T), 0);
            std::memcpy(scratch.data(), data, len);
            src = scratch.data();
        }
        std::array<value, reflect::field_count<T>> values;
        reflect::for_each_field<T>([&](auto index) {
            constexpr std::size_t I = index;
            using M = reflect::field_type<T, I>;
            if constexpr (!is_reserved<M>::value) {
                if (reflect::field_offset<T, I> < len) {
                    event_manager::trace_scope const frame(
                        events_, settings_detail::member_frame<T, I, false>());
                    values[I] =
                        settings_detail::read_member<M>(src + reflect::field_offset<T, I>, events_);
                }
            }
        });
        return settings_detail::to_object<T>(values);
    }

    bool set_helper(value const& tree, unsigned char* data, std::uint64_t len) {
        if (len == 0)
            return true;
        if (len >= sizeof(T))
            return walk_set(tree, data, len);
        // A member may straddle the end of a short block: write into a full
        // copy and give back only the bytes the block has.
        std::vector<unsigned char> scratch(sizeof(T), 0);
        std::memcpy(scratch.data(), data, len);
        struct copy_back {
            unsigned char* to;
            unsigned char const* from;
            std::uint64_t n;
            ~copy_back() { std::memcpy(to, from, n); }
        } const back{data, scratch.data(), len};
        return walk_set(tree, scratch.data(), len);
    }

private:
    bool walk_set(value const& tree, unsigned char* dst, std::uint64_t len) {
        auto const found = settings_detail::find_members<T>(tree);
        return reflect::for_each_field_while<T>([&](auto index) {
            constexpr std::size_t I = index;
            using M = reflect::field_type<T, I>;
            if constexpr (is_reserved<M>::value) {
                return true;
            } else {
                if (reflect::field_offset<T, I> >= len)
                    return true;
                value const* v = found[I];
                if (v == nullptr)
                    return true;
                event_manager::trace_scope const frame(events_,
                                                       settings_detail::member_frame<T, I, true>());
                return settings_detail::write_member<M>(*v, dst + reflect::field_offset<T, I>,
                                                        events_);
            }
        });
    }

    event_manager* events_;
};

// The serializer of a bit pack, kept on the stack by the enclosing walk. Its
// cursor starts at the pack's first byte; fields follow one another without
// gaps, reserved bits included.
template <class S, std::size_t Bytes>
class settings_serializer<bit_pack<S, Bytes>> : public isettings_serializer {
public:
    explicit settings_serializer(event_manager* events) : events_(events) {}

    value get(unsigned char* data, unsigned len) override {
        settings_detail::trace_modes const modes(events_);
        return len < Bytes ? value(value::object_t{}) : get_helper(data, len);
    }
    bool set(value const& tree, unsigned char* data, unsigned len) override {
        settings_detail::trace_modes const modes(events_);
        return len < Bytes ? true : set_helper(tree, data, len);
    }
    // The size of the field record, not of the pack's bytes.
    std::uint32_t get_size() const override { return sizeof(S); }

    value get_helper(unsigned char* data, std::uint64_t) {
        start(data);
        std::array<value, reflect::field_count<S>> values;
        reflect::for_each_field<S>([&](auto index) {
            constexpr std::size_t I = index;
            using M = reflect::field_type<S, I>;
            if constexpr (is_reserved_bits<M>::value) {
                skip(M::width);
            } else {
                using F = typename M::value_type;
                event_manager::trace_scope const frame(
                    events_, settings_detail::member_frame<S, I, false>());
                std::uint64_t const bits = read_bits(data_, bit_, byte_, M::width);
                F field = from_bits<F>(bits);
                values[I] = field_serializer<F>::get(&field, events_);
            }
        });
        return settings_detail::to_object<S>(values);
    }

    bool set_helper(value const& tree, unsigned char* data, std::uint64_t) {
        start(data);
        auto const found = settings_detail::find_members<S>(tree);
        return reflect::for_each_field_while<S>([&](auto index) {
            constexpr std::size_t I = index;
            using M = reflect::field_type<S, I>;
            if constexpr (is_reserved_bits<M>::value) {
                skip(M::width);
                return true;
            } else {
                using F = typename M::value_type;
                value const* v = found[I];
                if (v == nullptr) {
                    skip(M::width);
                    return true;
                }
                event_manager::trace_scope const frame(events_,
                                                       settings_detail::member_frame<S, I, true>());
                unsigned char bit = bit_;
                unsigned long byte = byte_;
                F field = from_bits<F>(read_bits(data_, bit, byte, M::width));
                F const held = field;
                if (!field_serializer<F>::set_bits(*v, &field, events_, M::width))
                    return false;
                // A truth spread over several bits keeps the device's bits
                // while it holds.
                if constexpr (std::is_same_v<F, bool>) {
                    if (field == held) {
                        skip(M::width);
                        return true;
                    }
                }
                write_bits(data_, bit_, byte_, M::width, to_bits(field));
                return true;
            }
        });
    }

private:
    void start(unsigned char* data) {
        data_ = data;
        bit_ = 0;
        byte_ = 0;
    }
    void skip(unsigned width) {
        unsigned const at = bit_ + width;
        byte_ += at / 8;
        bit_ = static_cast<unsigned char>(at % 8);
    }
    template <class F> static F from_bits(std::uint64_t bits) {
        if constexpr (std::is_same_v<F, bool>)
            return bits != 0;
        else
            return static_cast<F>(bits);
    }
    template <class F> static unsigned long to_bits(F field) {
        if constexpr (std::is_enum_v<F>)
            return static_cast<unsigned long>(static_cast<std::underlying_type_t<F>>(field));
        else
            return static_cast<unsigned long>(field);
    }

    unsigned char* data_ = nullptr;
    unsigned char bit_ = 0;
    unsigned long byte_ = 0;
    event_manager* events_;
};

template <class T>
std::unique_ptr<isettings_serializer> make_settings_serializer(event_manager* events) {
    return std::make_unique<settings_serializer<T>>(events);
}

} // namespace qor::core

// Declared here so that every layout source sees them.
#include "core/settings/shared_serializers.h"
