#pragma once
// Text API: transmit and receive identifiers of four CAN channels and a word
// of network-enable bits.

#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct text_api_can_options {
    le<std::uint32_t> tx_id;
    le<std::uint32_t> rx_id;
    bool use_extended_arbid;
    reserved<std::uint8_t[3]> qor_core_reserved__1;
};
static_assert(sizeof(text_api_can_options) == 12);

struct text_api_settings {
    text_api_can_options can_1;
    text_api_can_options can_2;
    le<std::uint32_t> net_enables; // between the second and the third channel
    text_api_can_options can_3;
    text_api_can_options can_4;
    reserved<std::uint8_t[20]> qor_core_reserved__1;
};
static_assert(sizeof(text_api_settings) == 72);

} // namespace qor::core
