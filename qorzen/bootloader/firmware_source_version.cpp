// GCC 12 warns of an uninitialised std::function inside std::regex's own
// compiler, a false alarm of its optimiser.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "qorzen/bootloader/firmware_source_version.h"

#include "qorzen/bootloader/log_error.h"

#include <regex>

namespace qorzen::Bootloader {

bool FirmwareSourceVersion::load(const std::string& text) {
    static const std::regex VersionCompiledRegex(R"((\d+)\.(\d+)\.(\d+)\.(\d+))",
                                                 std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_match(text, match, VersionCompiledRegex)) {
        LogError("Firmware version \"" + text + "\" is not four dot-separated numbers");
        return false;
    }
    uint8_t* const parts[] = {&major, &minor, &patch, &build};
    for (int i = 0; i < 4; ++i) {
        const std::string digits = match[i + 1].str();
        // Leading zeros do not count; more than three digits left is above 255.
        const auto first = digits.find_first_not_of('0');
        const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
        const unsigned long value = significant.size() > 3 ? 256 : std::stoul(significant);
        if (value > 255) {
            LogError("Firmware version number " + digits + " in \"" + text + "\" is above 255");
            *parts[i] = 0;
        } else {
            *parts[i] = static_cast<uint8_t>(value);
        }
    }
    return true;
}

} // namespace qorzen::Bootloader
