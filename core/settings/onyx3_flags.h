#pragma once
// Device option bits, used as bit_pack<onyx3_flags, N> over the N bytes the
// embedding layout gives them; the fields take the first six bits and the
// bits above them are left alone.

#include "core/settings/field_kinds.h"

namespace qor::core {

struct onyx3_flags {
    bit_field<bool, 1> disable_usb_check_on_boot;
    bit_field<bool, 1> enable_latency_test;
    bit_field<bool, 1> bus_message_to_android;
    bit_field<bool, 1> enable_pc_ethernet_comm;
    bit_field<bool, 1> enable_default_logger;
    bit_field<bool, 1> enable_default_upload;
};
static_assert(sizeof(onyx3_flags) == 6);

} // namespace qor::core
