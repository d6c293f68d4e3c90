#pragma once
// Settings of a device's embedded Linux system.

#include "core/enums/device_enums.h"
#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct onyx3_linux_settings {
    bool allow_boot;
    onyx3_linux_wifi_antenna use_external_wifi_antenna;
    onyx3_linux_config_port ethernet_config_port;
    reserved<std::uint8_t[5]> qor_core_reserved__1;
};
static_assert(sizeof(onyx3_linux_settings) == 8);

} // namespace qor::core
