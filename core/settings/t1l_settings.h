#pragma once
// One 10BASE-T1L port.

#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct ethernet10t1l_settings {
    std::uint8_t tx_mode; // a code carried for the device, without names
    reserved<std::uint8_t[7]> qor_core_reserved__1;
};
static_assert(sizeof(ethernet10t1l_settings) == 8);

} // namespace qor::core
