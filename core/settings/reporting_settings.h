#pragma once
// Periodic status reports of VEL devices, and the logger's flag word.

#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct vel_reporting_settings {
    // Report enables; bits 12 to 31 are unused.
    struct bit_pack {
        bit_field<bool, 1> temp_enable;
        bit_field<bool, 1> orb2_gps_enable;
        bit_field<bool, 1> int_gps_enable;
        bit_field<bool, 1> orb2_gps_enable_2;
        bit_field<bool, 1> misc1_din;
        bit_field<bool, 1> misc2_din;
        bit_field<bool, 1> misc1_pwmin;
        bit_field<bool, 1> misc2_pwmin;
        bit_field<bool, 1> ain1;
        bit_field<bool, 1> serdes_enable;
        bit_field<bool, 1> fan_speed_enable;
        bit_field<bool, 1> report_orientation_enable;
    };

    core::bit_pack<bit_pack, 4> flags;
    // Report periods in milliseconds.
    le<std::uint16_t> temperature_interval_ms;
    le<std::uint16_t> gps_interval_ms;
    le<std::uint16_t> serdes_interval_ms;
    le<std::uint16_t> io_interval_ms;
    le<std::uint16_t> fan_speed_interval_ms;
    reserved<std::uint16_t> qor_core_reserved__1;
};
static_assert(sizeof(vel_reporting_settings) == 16);
static_assert(sizeof(vel_reporting_settings::bit_pack) == 12);

// Used as bit_pack<logger_settings, 4>; the bits above the first byte are
// unused.
struct logger_settings {
    bit_field<std::uint8_t, 7> extraction_timeout;
    bit_field<bool, 1> disable_extraction_timeout;
};
static_assert(sizeof(logger_settings) == 2);

} // namespace qor::core
