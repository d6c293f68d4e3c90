#pragma once
// MAC addresses as the window shows them. Header-only: the core libraries
// build without Qt, and only the window uses the text form.

#include <QString>
#include <cstddef>
#include <cstdint>

namespace qor::core {

// Every byte as two upper-case hexadecimal digits, joined by ":".
inline QString mac_array_to_qstring(std::uint8_t const* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(count == 0 ? 0 : static_cast<qsizetype>(count * 3 - 1));
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0)
            text += QLatin1Char(':');
        text += QLatin1Char(digits[bytes[i] >> 4]);
        text += QLatin1Char(digits[bytes[i] & 0x0f]);
    }
    return text;
}

} // namespace qor::core
