#pragma once

#include <cstdint>
#include <string>

namespace qorzen {

// Two leading digits make a serial decimal; else six base-36 digits.
bool SerialStringIsNumeric(const std::string& serial);
uint32_t SerialStringToNum(const std::string& serial);
// 0 and values above 2176782335 give "0"; up to 16796159 decimal digits;
// above that six base-36 digits.
std::string SerialNumToString(uint32_t serial);

} // namespace qorzen
