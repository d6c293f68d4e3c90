/*
 * Checks tree values against the range or text form of a settings member and converts between
 * addresses and their text. The number converters report a refusal themselves and return false, so
 * a caller only has to stop. The address setters get their text from text_of, parse it into a
 * local and store it only once the whole text has been accepted. Events go through raise, and the
 * address parsers raise none, which leaves the wording to the setters.
 */
#include "core/settings/field_serializer.h"

#include "core/event_manager.h"

#include <charconv>
#include <cmath>

namespace qor::core {

namespace field_detail {

namespace {

// Twenty digits are the most a 64-bit value needs. to_chars writes no terminator, so the string
// ends at res.ptr.
std::string decimal(std::uint64_t n) {
    char buf[24];
    auto const res = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, res.ptr);
}

std::string decimal(std::int64_t n) {
    char buf[24];
    auto const res = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, res.ptr);
}

bool is_scalar(value const& v) {
    return v.is_int() || v.is_uint() || v.is_double() || v.is_string() || v.is_bool();
}

// Takes the bounds as text so that signed and unsigned callers can share it.
void raise_range(event_manager* events, char const* what, std::string const& low,
                 std::string const& high, value const& v) {
    raise(events, std::string("Expected ") + what + " from " + low + " to " + high + ", got " +
                      v.conv<std::string>());
}

} // namespace

void raise(event_manager* events, std::string const& text) {
    if (events != nullptr)
        events->add_event(text, event_level::error);
}

// On false, out may already hold the refused number, so callers may use it only after true.
bool to_unsigned(value const& v, std::uint64_t max, std::uint64_t& out, event_manager* events) {
    bool in_range = false;
    if (v.is_uint()) {
        out = v.get_uint();
        in_range = out <= max;
    } else if (v.is_int()) {
        // The sign is tested first because -1 cast to unsigned is the largest 64-bit value, which
        // a full-width max would let through.
        in_range = v.get_int() >= 0 && static_cast<std::uint64_t>(v.get_int()) <= max;
        out = static_cast<std::uint64_t>(v.get_int());
    } else if (v.is_bool()) {
        out = v.get_bool() ? 1 : 0;
        in_range = true;
    } else if (v.is_double()) {
        double const d = v.get_double();
        // Truncation toward zero; the upper test is done in double so that
        // 2^64 and beyond (and NaN) never reach the conversion.
        in_range = d >= 0.0 && std::trunc(d) <= static_cast<double>(max) &&
                   std::trunc(d) < 18446744073709551616.0;
        if (in_range) {
            out = static_cast<std::uint64_t>(d);
            // A large max can round up as a double, 2^63 - 1 to 2^63 for example, so the exact
            // limit is tested again on the integer.
            in_range = out <= max;
        }
    } else {
        raise(events, "Expected unsigned integer");
        return false;
    }
    if (!in_range)
        raise_range(events, "unsigned integer", "0", decimal(max), v);
    return in_range;
}

// Unlike to_unsigned, this has no branch for bool and refuses it. As there, out counts only after
// true.
bool to_signed(value const& v, std::int64_t min, std::int64_t max, std::int64_t& out,
               event_manager* events) {
    bool in_range = false;
    if (v.is_int()) {
        out = v.get_int();
        in_range = out >= min && out <= max;
    } else if (v.is_uint()) {
        // Only the upper bound is tested, which relies on min being zero or less and max not being
        // negative.
        in_range = v.get_uint() <= static_cast<std::uint64_t>(max);
        out = static_cast<std::int64_t>(v.get_uint());
    } else if (v.is_double()) {
        double const t = std::trunc(v.get_double());
        // The upper test is strict because 2^63 exists as a double but not as a signed 64-bit
        // integer, while -2^63 exists as both. NaN fails every comparison.
        in_range = t >= static_cast<double>(min) && t <= static_cast<double>(max) &&
                   t >= -9223372036854775808.0 && t < 9223372036854775808.0;
        if (in_range) {
            out = static_cast<std::int64_t>(t);
            in_range = out >= min && out <= max;
        }
    } else {
        raise(events, "Expected signed integer");
        return false;
    }
    if (!in_range)
        raise_range(events, "signed integer", decimal(min), decimal(max), v);
    return in_range;
}

// Any number other than zero is true, so -3 and 0.5 both are. Strings are refused, even "true".
bool to_bool(value const& v, bool& out, event_manager* events) {
    if (v.is_bool())
        out = v.get_bool();
    else if (v.is_int())
        out = v.get_int() != 0;
    else if (v.is_uint())
        out = v.get_uint() != 0;
    else if (v.is_double())
        out = v.get_double() != 0.0; // NaN counts as not zero
    else {
        raise(events, "Expected bool");
        return false;
    }
    return true;
}

// The result points either into v or into buffer, so both must outlive its use.
std::string const* text_of(value const& v, std::string& buffer, event_manager* events) {
    if (!is_scalar(v)) {
        raise(events, "Expected string");
        return nullptr;
    }
    if (v.is_string())
        return &v.get_string();
    buffer = v.conv<std::string>();
    return &buffer;
}

void raise_invalid_code(event_manager* events, std::uint64_t code) {
    raise(events, "Invalid option: " + decimal(code));
}

void raise_invalid_code(event_manager* events, std::int64_t code) {
    raise(events, "Invalid option: " + decimal(code));
}

void raise_invalid_option(event_manager* events, std::string const& text) {
    raise(events, "Invalid option: " + text);
}

void raise_too_wide(event_manager* events, std::string const& text, unsigned width) {
    // The explicit 64-bit type selects an overload of decimal; a plain unsigned would be ambiguous
    // between the two.
    raise(events, "Option " + text + " does not fit in " + decimal(std::uint64_t{width}) + " bits");
}

} // namespace field_detail

std::string transcoder<ipv4_address>::encode(ipv4_address const& address) {
    std::string out;
    out.reserve(15);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            out += '.';
        char buf[4];
        auto const res = std::to_chars(buf, buf + sizeof buf, unsigned{address.bytes[i]});
        out.append(buf, res.ptr);
    }
    return out;
}

std::optional<ipv4_address> transcoder<ipv4_address>::parse(std::string_view text) {
    ipv4_address out{};
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        unsigned n = 0;
        std::size_t digits = 0;
        // Stops after three digits, so in "1234.0.0.0" the 4 stands where a dot is required and
        // the text is refused. Leading zeros stay decimal: "010" gives 10.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
            n = n * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || n > 255)
            return std::nullopt;
        out.bytes[part] = static_cast<unsigned char>(n);
    }
    // Refuses anything left after the fourth part, such as a trailing space.
    if (pos != text.size())
        return std::nullopt;
    return out;
}

ipv4_address transcoder<ipv4_address>::decode(std::string const& text) {
    return parse(text).value_or(ipv4_address{});
}

namespace {

// Hex digit values; -1 for every other byte.
constexpr auto valid_mac_char = [] {
    struct table {
        signed char v[256];
    } t{};
    // Without this fill the zeroed table would read every other byte as the digit 0.
    for (int i = 0; i < 256; ++i)
        t.v[i] = -1;
    for (int i = 0; i < 10; ++i)
        t.v['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        t.v['a' + i] = static_cast<signed char>(10 + i);
        t.v['A' + i] = static_cast<signed char>(10 + i);
    }
    return t;
}();

} // namespace

std::string transcoder<mac_address>::encode(mac_address const& address) {
    static constexpr char hex[] = "0123456789abcdef";
    // Starts as 17 colons, so the loop writes only the digit pairs and the five separators are
    // already in place.
    std::string out(17, ':');
    for (int i = 0; i < 6; ++i) {
        out[3 * i] = hex[address.bytes[i] >> 4];
        out[3 * i + 1] = hex[address.bytes[i] & 0xF];
    }
    return out;
}

std::optional<mac_address> transcoder<mac_address>::parse(std::string_view text) {
    // The fixed length keeps the indexes below in bounds, the last being 16.
    if (text.size() != 17)
        return std::nullopt;
    mac_address out{};
    for (int i = 0; i < 6; ++i) {
        // The cast matters where char is signed: a byte above 127 would otherwise give a negative
        // index.
        int const hi = valid_mac_char.v[static_cast<unsigned char>(text[3 * i])];
        int const lo = valid_mac_char.v[static_cast<unsigned char>(text[3 * i + 1])];
        // The last pair has no separator, and i < 5 also keeps index 17 from being read.
        if (hi < 0 || lo < 0 || (i < 5 && text[3 * i + 2] != ':'))
            return std::nullopt;
        out.bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return out;
}

mac_address transcoder<mac_address>::decode(std::string const& text) {
    return parse(text).value_or(mac_address{});
}

bool field_serializer<ipv4_address>::set(value const& v, ipv4_address* member,
                                         event_manager* events) {
    std::string buffer;
    std::string const* const text = field_detail::text_of(v, buffer, events);
    // text_of has already raised its event, so none is added here.
    if (!text)
        return false;
    auto const address = transcoder<ipv4_address>::parse(*text);
    if (!address) {
        field_detail::raise(events, "Invalid IPv4 address: " + *text);
        return false;
    }
    *member = *address;
    return true;
}

bool field_serializer<mac_address>::set(value const& v, mac_address* member,
                                        event_manager* events) {
    std::string buffer;
    std::string const* const text = field_detail::text_of(v, buffer, events);
    if (!text)
        return false;
    auto const address = transcoder<mac_address>::parse(*text);
    if (!address) {
        field_detail::raise(events, "Invalid MAC address: " + *text);
        return false;
    }
    *member = *address;
    return true;
}

} // namespace qor::core
