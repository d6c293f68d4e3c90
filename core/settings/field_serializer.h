#pragma once
// Conversion of one scalar settings member between its bytes and its tree
// value: bool, integers, settings enumerations, IPv4 and MAC addresses. A
// write either stores exactly what the tree says or raises one level-2 event
// and leaves the member as it was.

#include "core/enum_map.h"
#include "core/settings/field_kinds.h"
#include "core/value.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace qor::core {

class event_manager;

// Text form of a non-numeric member. decode never fails: text that does not
// parse gives all zero bytes; parse tells the two apart.
template <class T> struct transcoder;

template <> struct transcoder<ipv4_address> {
    static std::string encode(ipv4_address const& address);
    static ipv4_address decode(std::string const& text);
    // Four decimal parts of 0 to 255 joined by ".", nothing else.
    static std::optional<ipv4_address> parse(std::string_view text);
};

template <> struct transcoder<mac_address> {
    static std::string encode(mac_address const& address);
    static mac_address decode(std::string const& text);
    // Six pairs of hex digits (either case) joined by ":".
    static std::optional<mac_address> parse(std::string_view text);
};

namespace field_detail {

// Raises a level-2 event; a null manager drops it.
void raise(event_manager* events, std::string const& text);

// Accepts an unsigned or non-negative integer, a non-negative double
// (truncated) or a bool, no larger than max.
bool to_unsigned(value const& v, std::uint64_t max, std::uint64_t& out, event_manager* events);
// Accepts an integer of either kind or a double (truncated) from min to max.
bool to_signed(value const& v, std::int64_t min, std::int64_t max, std::int64_t& out,
               event_manager* events);
bool to_bool(value const& v, bool& out, event_manager* events);
// The text of a scalar member value: a string's own text, or the others'
// written into `buffer`; null and "Expected string" for anything else.
std::string const* text_of(value const& v, std::string& buffer, event_manager* events);

void raise_invalid_code(event_manager* events, std::uint64_t code);
void raise_invalid_code(event_manager* events, std::int64_t code);
void raise_invalid_option(event_manager* events, std::string const& text);
void raise_too_wide(event_manager* events, std::string const& text, unsigned width);

constexpr std::uint64_t width_max(unsigned width) {
    return width >= 64 ? std::numeric_limits<std::uint64_t>::max()
                       : (std::uint64_t{1} << width) - 1;
}

} // namespace field_detail

template <class T> struct field_serializer; // only the kinds below exist

template <> struct field_serializer<bool> {
    // Read as a byte: a block may hold any value there.
    static value get(bool const* member, event_manager*) {
        unsigned char byte;
        std::memcpy(&byte, member, 1);
        return value(byte != 0);
    }
    static bool set(value const& v, bool* member, event_manager* events) {
        bool b;
        if (!field_detail::to_bool(v, b, events))
            return false;
        unsigned char const byte = b ? 1 : 0;
        std::memcpy(member, &byte, 1);
        return true;
    }
    static bool set_bits(value const& v, bool* member, event_manager* events, unsigned) {
        return set(v, member, events);
    }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) struct field_serializer<T> {
    static value get(T const* member, event_manager*) {
        if constexpr (std::is_signed_v<T>)
            return value(static_cast<long>(*member));
        else
            return value(static_cast<unsigned long>(*member));
    }
    static bool set(value const& v, T* member, event_manager* events) {
        return set_bits(v, member, events, 8 * sizeof(T));
    }
    // As set, limited to a field of `width` bits.
    static bool set_bits(value const& v, T* member, event_manager* events, unsigned width) {
        if constexpr (std::is_signed_v<T>) {
            std::int64_t out;
            if (!field_detail::to_signed(v, std::numeric_limits<T>::min(),
                                         std::numeric_limits<T>::max(), out, events))
                return false;
            *member = static_cast<T>(out);
        } else {
            std::uint64_t out;
            std::uint64_t const max = field_detail::width_max(width) < std::numeric_limits<T>::max()
                                          ? field_detail::width_max(width)
                                          : std::numeric_limits<T>::max();
            if (!field_detail::to_unsigned(v, max, out, events))
                return false;
            *member = static_cast<T>(out);
        }
        return true;
    }
};

template <settings_enum E> struct field_serializer<E> {
    using raw = std::underlying_type_t<E>;

    static value get(E const* member, event_manager* events) {
        auto const name = map_of<E>().name_of(*member);
        if (!name) {
            if constexpr (std::is_signed_v<raw>)
                field_detail::raise_invalid_code(events, std::int64_t{static_cast<raw>(*member)});
            else
                field_detail::raise_invalid_code(events, std::uint64_t{static_cast<raw>(*member)});
            return value("N/A");
        }
        return value(std::string(*name));
    }
    static bool set(value const& v, E* member, event_manager* events) {
        std::string buffer;
        std::string const* const read = field_detail::text_of(v, buffer, events);
        if (!read)
            return false;
        std::string const& text = *read;
        if (auto const code = map_of<E>().code_of(text)) {
            *member = *code;
            return true;
        }
        if (text == "N/A")
            return true;
        if (auto const code = unnamed_code(v)) {
            *member = *code;
            return true;
        }
        field_detail::raise_invalid_option(events, text);
        return false;
    }
    // An integer that is a code of E without a name, as a settings file
    // holds one: a code with a name goes by its name.
    static std::optional<E> unnamed_code(value const& v) {
        raw code{};
        if (v.is_uint() &&
            v.get_uint() <= static_cast<std::uint64_t>(std::numeric_limits<raw>::max()))
            code = static_cast<raw>(v.get_uint());
        else if (v.is_int() &&
                 v.get_int() >= static_cast<std::int64_t>(std::numeric_limits<raw>::min()) &&
                 v.get_int() <= static_cast<std::int64_t>(std::numeric_limits<raw>::max()))
            code = static_cast<raw>(v.get_int());
        else
            return std::nullopt;
        if (map_of<E>().name_of(static_cast<E>(code)))
            return std::nullopt;
        return static_cast<E>(code);
    }
    // As set, refusing a code that does not fit in `width` bits.
    static bool set_bits(value const& v, E* member, event_manager* events, unsigned width) {
        E code = *member;
        if (!set(v, &code, events))
            return false;
        if (static_cast<std::uint64_t>(static_cast<raw>(code)) > field_detail::width_max(width)) {
            field_detail::raise_too_wide(events, v.conv<std::string>(), width);
            return false;
        }
        *member = code;
        return true;
    }
};

// Multi-byte integers and enumerations: load, convert as the plain type, store.
template <class T> struct field_serializer<le<T>> {
    static value get(le<T> const* member, event_manager* events) {
        T const t = member->get();
        return field_serializer<T>::get(&t, events);
    }
    static bool set(value const& v, le<T>* member, event_manager* events) {
        T t = member->get();
        if (!field_serializer<T>::set(v, &t, events))
            return false;
        member->set(t);
        return true;
    }
};

template <> struct field_serializer<ipv4_address> {
    static value get(ipv4_address const* member, event_manager*) {
        return value(transcoder<ipv4_address>::encode(*member));
    }
    static bool set(value const& v, ipv4_address* member, event_manager* events);
};

template <> struct field_serializer<mac_address> {
    static value get(mac_address const* member, event_manager*) {
        return value(transcoder<mac_address>::encode(*member));
    }
    static bool set(value const& v, mac_address* member, event_manager* events);
};

// Whether M is one of the scalar member kinds above.
template <class M>
concept scalar_member = requires(M* m, value const& v, event_manager* e) {
    { field_serializer<M>::get(m, e) } -> std::same_as<value>;
    { field_serializer<M>::set(v, m, e) } -> std::same_as<bool>;
};

} // namespace qor::core
