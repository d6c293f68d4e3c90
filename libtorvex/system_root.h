#pragma once

// Where the system's own trees (/sys, /dev) are looked up. Empty, the
// default, is the real root; tests point it at a tree they built, so the
// transports that walk sysfs and open device nodes meet test devices.

#include <string>
#include <string_view>

namespace torvex {

// Takes effect for lookups that start after it returns.
void SetSystemRoot(std::string prefix);
std::string SystemRoot();
// `absolute` (beginning with "/") below the current root.
std::string SystemPath(std::string_view absolute);

} // namespace torvex
