#pragma once
// Which network carries the device's time as master or follows it as slave.

#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct time_sync_settings {
    bool master_enable;
    bool slave_enable;
    std::uint8_t master_network;
    std::uint8_t slave_network;
};
static_assert(sizeof(time_sync_settings) == 4);

} // namespace qor::core
