#pragma once
// Device option bits of the smaller VEL kinds, used as bit_pack<R, N> over the
// N bytes the embedding layout gives them. The two orders are the devices'
// own: a model keeps the order its firmware reads.

#include "core/settings/field_kinds.h"

namespace qor::core {

struct latency_first_flags {
    bit_field<bool, 1> enable_latency_test;
    bit_field<bool, 1> disable_usb_check_on_boot;
};
static_assert(sizeof(latency_first_flags) == 2);

struct usb_check_first_flags {
    bit_field<bool, 1> disable_usb_check_on_boot;
    bit_field<bool, 1> enable_latency_test;
};
static_assert(sizeof(usb_check_first_flags) == 2);

} // namespace qor::core
