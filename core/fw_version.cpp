/*
 * Converts firmware versions between text and four numbers.
 */
#include "core/fw_version.h"

#include "core/utils.h"

namespace qor::core {

bool fw_version::load(std::string const& text) {
    // Set before the parts are counted, so a failed load still changes the type while the numbers
    // stay as they were.
    type = text.find("(beta)") != std::string::npos ? fw_build_type::beta : fw_build_type::release;
    auto const parts = split(text, '.');
    if (parts.size() != 2 && parts.size() != 4) {
        return false;
    }
    std::uint8_t numbers[4] = {};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        unsigned long n = 0;
        // Reading stops at the first non-digit: "4 (beta)" gives 4, and a part with no leading
        // digit gives 0.
        for (char c : parts[i]) {
            if (c < '0' || c > '9') {
                break;
            }
            n = n * 10 + static_cast<unsigned long>(c - '0');
        }
        numbers[i] = static_cast<std::uint8_t>(n);
    }
    major = numbers[0];
    minor = numbers[1];
    // Zero for two-part text: "1.2" loads as 1.2.0.0.
    patch = numbers[2];
    build = numbers[3];
    return true;
}

std::string fw_version::to_string(int level) const {
    if (level < level_major || level > level_build) {
        return {};
    }
    std::uint8_t const numbers[4] = {major, minor, patch, build};
    std::string out = std::to_string(numbers[0]);
    for (int i = 1; i <= level; ++i) {
        out += '.';
        out += std::to_string(numbers[i]);
    }
    return out;
}

} // namespace qor::core
