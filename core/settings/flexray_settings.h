#pragma once
// Terminations of the FlexRay channels 1A, 1B and 2A.

#include "core/enums/bus_enums.h"
#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct flexray_terminations {
    // Four bits per channel; the last four bits of the second byte are unused.
    struct bit_pack {
        bit_field<flexray_termination_channel, 4> channel_1a;
        bit_field<flexray_termination_channel, 4> channel_1b;
        bit_field<flexray_termination_channel, 4> channel_2a;
        reserved_bits<4> qor_core_reserved__1;
    };

    core::bit_pack<bit_pack> channels;
};
static_assert(sizeof(flexray_terminations) == 2);
static_assert(sizeof(flexray_terminations::bit_pack) == 4);

} // namespace qor::core
