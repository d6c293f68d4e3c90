#pragma once

// Two-way table between the codes of one settings enumeration and their
// display names. Display names are what settings trees and settings files
// carry, so they are compared as exact byte strings.

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qor::core {

// One row of an enumeration's table: the code and its display name.
template <class E> struct enum_entry {
    E code;
    std::string_view name;
};

// Hashes std::string keys and std::string_view probes alike, so that a
// lookup by name never builds a temporary string.
struct enum_name_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

template <class E> class enum_map {
    static_assert(std::is_enum_v<E>, "enum_map holds the table of an enumeration");

public:
    using code_type = E;
    using underlying_type = std::underlying_type_t<E>;

    // Builds the maps from the table in table order. A repeated name or code
    // keeps the mapping of its first row; `names` keeps every row.
    explicit enum_map(std::span<const enum_entry<E>> entries) {
        names.reserve(entries.size());
        name_to_code.reserve(entries.size());
        code_to_name.reserve(entries.size());
        for (const auto& entry : entries) {
            name_to_code.try_emplace(std::string(entry.name), entry.code);
            code_to_name.try_emplace(entry.code, entry.name);
            names.emplace_back(entry.name);
        }
    }
    enum_map(std::initializer_list<enum_entry<E>> entries)
        : enum_map(std::span<const enum_entry<E>>(entries.begin(), entries.size())) {}

    // The code of an exact display name, or nothing.
    std::optional<E> code_of(std::string_view name) const noexcept {
        const auto it = name_to_code.find(name);
        if (it == name_to_code.end())
            return std::nullopt;
        return it->second;
    }

    // The display name of a code, or nothing. The view stays valid for the
    // lifetime of the map.
    std::optional<std::string_view> name_of(E code) const noexcept {
        const auto it = code_to_name.find(code);
        if (it == code_to_name.end())
            return std::nullopt;
        return std::string_view(it->second);
    }
    std::optional<std::string_view> name_of_raw(underlying_type code) const noexcept {
        return name_of(static_cast<E>(code));
    }

    std::unordered_map<std::string, E, enum_name_hash, std::equal_to<>> name_to_code;
    std::unordered_map<E, std::string> code_to_name;
    std::vector<std::string> names;
};

// Every settings enumeration declares, next to itself,
//     const enum_map<E>& enum_map_for(E) noexcept;
// returning its global map, so that generic code finds the map of an
// enumeration type by argument-dependent lookup.
template <class E>
concept settings_enum = std::is_enum_v<E> && requires(E e) {
    { enum_map_for(e) } -> std::same_as<const enum_map<E>&>;
};

template <settings_enum E> const enum_map<E>& map_of() noexcept {
    return enum_map_for(E{});
}

} // namespace qor::core
