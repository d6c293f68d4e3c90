#pragma once
// Capture module protocol output: the global record and the record of one
// stream, which layouts keep as an array of ten.

#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct cmp_global_data {
    bool cmp_enabled;
    std::uint8_t spare; // keyed like any other member
    le<std::uint16_t> device_id;
};
static_assert(sizeof(cmp_global_data) == 4);

struct cmp_network_data {
    // Bits 4 to 7 are unused.
    struct bit_pack {
        bit_field<bool, 1> bstream_enabled;
        bit_field<std::uint8_t, 2> eth_module; // index into the page's output interfaces
        bit_field<bool, 1> bcontrol_enabled;
    };

    core::bit_pack<bit_pack> flags;
    std::uint8_t stream_id;
    mac_address dest_addr;
    // The networks the stream carries, two 64-bit enable words.
    le<std::uint64_t> net_enables_1;
    le<std::uint64_t> net_enables_2;
};
static_assert(sizeof(cmp_network_data) == 24);
static_assert(sizeof(cmp_network_data::bit_pack) == 3);

} // namespace qor::core
