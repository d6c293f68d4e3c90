#pragma once
// Layout, format and enables of the device's storage disk.

#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct disk_settings {
    std::uint8_t disk_layout;
    std::uint8_t disk_format;
    le<std::uint32_t> disk_enables;
    reserved<std::uint64_t> qor_core_reserved__1;
};
static_assert(sizeof(disk_settings) == 14);

} // namespace qor::core
