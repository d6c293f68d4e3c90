#pragma once

#include <string>

namespace qorzen::Bootloader {

// Environment variable that switches the bootloader's error log on: a decimal
// number, 1 or more writes the lines to standard error.
inline constexpr const char* LogErrorVariable = "VAVEZIVIR_BOOTLOADER_LOG";

// The bootloader's error line; raises no library event. The variable is read
// once, on the first call.
void LogError(const std::string& text);

} // namespace qorzen::Bootloader
