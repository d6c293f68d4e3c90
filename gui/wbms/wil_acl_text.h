#pragma once
// The node-list text file: one MAC address a line. Header-only and free of
// Qt, so that the fuzz build reads files with the window's own parser.

#include "core/wbms/wil_protocol.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::pd {

inline constexpr std::size_t acl_mac_fields = 8;

inline bool is_acl_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A line as the list takes it: "-" read as ":", then eight fields of at most
// two hexadecimal digits each (an empty field is still being typed: the list
// shows it, writing refuses it); nothing for any other line.
inline std::optional<std::string> acl_file_entry(std::string_view line) {
    std::string text(line);
    std::replace(text.begin(), text.end(), '-', ':');
    std::size_t fields = 1;
    std::size_t digits = 0;
    for (char const c : text) {
        if (c == ':') {
            ++fields;
            digits = 0;
        } else if (!is_acl_hex_digit(c) || ++digits > 2) {
            return std::nullopt;
        }
    }
    if (fields != acl_mac_fields)
        return std::nullopt;
    return text;
}

// The entries of a file's text in order: lines end at "\n" (a "\r" before it
// is dropped, and so is a byte-order mark at the start); others are skipped.
inline std::vector<std::string> acl_file_entries(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());
    std::vector<std::string> entries;
    while (!text.empty()) {
        std::size_t const end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (auto entry = acl_file_entry(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// An entry's eight bytes, when every field holds one or two digits.
inline std::optional<core::node_mac> parse_acl_mac(std::string_view text) {
    core::node_mac mac{};
    std::size_t field = 0;
    std::size_t digits = 0;
    unsigned byte = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        char const c = i < text.size() ? text[i] : ':';
        if (c == ':') {
            if (digits == 0 || field >= mac.size())
                return std::nullopt;
            mac[field++] = static_cast<std::uint8_t>(byte);
            digits = 0;
            byte = 0;
            continue;
        }
        if (!is_acl_hex_digit(c) || ++digits > 2)
            return std::nullopt;
        byte = byte * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (field != mac.size())
        return std::nullopt;
    return mac;
}

} // namespace qor::pd
