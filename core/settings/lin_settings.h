#pragma once
// One LIN network.

#include "core/enums/bus_enums.h"
#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct lin_settings {
    // All eight bits are keyed; `rsvd` is read and written like the others.
    struct bit_delay {
        bit_field<std::uint8_t, 4> bit_delay;
        bit_field<std::uint8_t, 3> rsvd;
        bit_field<std::uint8_t, 1> verbose_error_check; // 0 or 1, not a bool
    };

    le<lin_baud_rate> baud_rate;
    le<std::uint16_t> spbrg;
    std::uint8_t brgh;
    core::bit_pack<bit_delay> master_slave_interval_settings;
    bool disable_master_resistor;
    lin_mode mode;
};
static_assert(sizeof(lin_settings) == 10);
static_assert(sizeof(lin_settings::bit_delay) == 3);

} // namespace qor::core
