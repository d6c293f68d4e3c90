/*
 * Writes error lines to standard error when an environment variable asks for it; the choice is
 * made once and holds for the whole process.
 */
#include "qorzen/bootloader/log_error.h"

#include <cstdio>
#include <cstdlib>

namespace qorzen::Bootloader {

void LogError(const std::string& text) {
    static const bool enabled = [] {
        const char* value = std::getenv(LogErrorVariable);
        return value != nullptr && std::strtol(value, nullptr, 10) >= 1;
    }();
    if (!enabled)
        return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace qorzen::Bootloader
