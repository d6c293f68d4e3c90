/*
 * Converts serials between a number and its text, which is decimal for low values and six base-36
 * digits for high ones. Reading picks the form from the leading characters alone, and a text that
 * is not numeric and not six characters long gives 0.
 */
#include "qorzen/base/serial_number.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qorzen {

std::string SerialNumToString(uint32_t num) {
    constexpr uint32_t lastDecimal = 16796159;   // "0A0000" in base 36 is the next value
    constexpr uint32_t lastBase36 = 2176782335u; // "ZZZZZZ"
    if (num == 0 || num > lastBase36)
        return "0";
    if (num <= lastDecimal)
        return std::to_string(num);
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text(6, '0');
    // Fills from the right: 16796160 leaves four zeros, then 10 gives 'A' and the last 0 gives
    // '0', so the text is "0A0000".
    for (int i = 5; i >= 0; --i) {
        text[static_cast<size_t>(i)] = digits[num % 36];
        num /= 36;
    }
    return text;
}

bool SerialStringIsNumeric(const std::string& serial) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9';
    };
    if (serial.empty())
        return false;
    if (serial.size() == 1)
        return digit(serial[0]);
    return digit(serial[0]) && digit(serial[1]);
}

uint32_t SerialStringToNum(const std::string& serial) {
    if (SerialStringIsNumeric(serial)) {
        // Leading digits only; a value outside the int range gives 0.
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(serial.c_str(), &end, 10);
        if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN)
            return 0;
        return static_cast<uint32_t>(v);
    }
    if (serial.size() != 6)
        return 0;
    // Characters other than digits and letters keep the value 0, so they count as a zero digit.
    static const std::array<uint8_t, 256> values = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 10; ++i)
            t['0' + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 26; ++i) {
            t['A' + i] = static_cast<uint8_t>(10 + i);
            t['a' + i] = static_cast<uint8_t>(10 + i);
        }
        return t;
    }();
    uint32_t v = 0;
    // Six digits reach at most 2176782335, which fits in 32 bits.
    for (char c : serial)
        v = v * 36 + values[static_cast<uint8_t>(c)];
    return v;
}

} // namespace qorzen
