/*
 * Defines the codes of the bus settings as enumerations of fixed width, and connects each type to
 * its global name map. Generic code calls map_of<E>(), which finds the matching enum_map_for
 * overload through the enumeration's namespace and gets a reference to the map. A new enumeration
 * therefore needs its type, an extern map and an overload here, plus rows and a definition in the
 * source file.
 */
#pragma once

// Settings enumerations of the bus channels: CAN and CAN FD, single-wire CAN,
// LIN, K-Line and FlexRay. The codes are the values stored in the settings
// blocks; the display names live in the maps.

#include "core/enum_map.h"

#include <cstdint>

namespace qor::core {

enum class can_mode : std::uint8_t {
    normal = 0,
    // Codes 1 and 2 have no enumerator, so a stored byte may hold a value that none of the names
    // covers.
    listen_only = 3,
};

// Nominal bit rate as an index; the rows run by rate, so 666667 (code 11)
// sits between 500000 and 800000.
enum class can_baud_rate : std::uint8_t {
    rate_20000 = 0,
    rate_33333 = 1,
    rate_50000 = 2,
    rate_62500 = 3,
    rate_83333 = 4,
    rate_100000 = 5,
    rate_125000 = 6,
    rate_250000 = 7,
    rate_500000 = 8,
    rate_800000 = 9,
    rate_1000000 = 10,
    // Codes do not rise with the rate: 11 is slower than 9 and 10. Compare rates by their value,
    // never by their code.
    rate_666667 = 11,
};

// Data-phase bit rate; its own numbering, unrelated to can_baud_rate.
enum class canfd_baud_rate : std::uint8_t {
    // The codes start at 8 and skip 10, 11 and 15. A code must not be carried over from
    // can_baud_rate: 9 is 1000000 here but 800000 there.
    rate_500000 = 8,
    rate_1000000 = 9,
    rate_2000000 = 12,
    rate_4000000 = 13,
    rate_5000000 = 14,
    rate_8000000 = 16,
    rate_10000000 = 17,
};

enum class can_timing_mode : std::uint8_t {
    baud_rate = 0,
    tq_timing = 1,
};

// These are plain numbers, not flags: combining enabled (1) and enabled_brs (2) with a bitwise or
// gives 3, which is enabled_iso.
enum class canfd_mode : std::uint8_t {
    none = 0,
    enabled = 1,
    enabled_brs = 2,
    enabled_iso = 3,
    enabled_brs_iso = 4,
};

// Takes two bytes, unlike swcan_transceiver with one. The width belongs to the stored form, so
// changing it would change the size of any field of this type.
enum class swcan_auto_switch : std::uint16_t {
    disabled = 0,
    no_resistor = 1,
    with_resistor = 2,
    disabled_resistor_enabled = 3,
};

// Not a yes/no value: disabled is 2, and zero means automatic, so testing the code for non-zero
// does not tell whether it is enabled.
enum class swcan_transceiver : std::uint8_t {
    automatic = 0,
    enabled = 1,
    disabled = 2,
    high_voltage = 3,
    high_speed = 4,
};

// The code is the bit rate in bit/s itself.
enum class lin_baud_rate : std::uint32_t {
    // Zero is not a listed rate, so a zeroed field has no display name.
    rate_4800 = 4800,
    rate_9600 = 9600,
    rate_10400 = 10400,
    rate_10417 = 10417,
    rate_10504 = 10504,
    rate_10593 = 10593,
    rate_10684 = 10684,
    rate_10776 = 10776,
    rate_10870 = 10870,
    rate_10965 = 10965,
    rate_11062 = 11062,
    rate_19200 = 19200,
};

// Zero is sleep, so a zeroed field reads as "Sleep" and not as "Normal", which is 2.
enum class lin_mode : std::uint8_t {
    sleep = 0,
    slow = 1,
    normal = 2,
    fast = 3,
};

enum class iso9141_parity : std::uint16_t {
    none = 0,
    even = 1,
    odd = 2,
};

// The codes are consecutive from 0 to 4, and zero means disabled.
enum class flexray_mode : std::uint16_t {
    disabled = 0,
    single_channel_1a = 1,
    dual_channel_1a_1b = 2,
    two_single_channel_1a_2a = 3,
    cold_start = 4,
};

// The code is an index and not a resistance: 1 stands for 100 ohm and 2 for 2.6 kilohm.
enum class flexray_termination_channel : std::uint8_t {
    disabled = 0,
    ohm_100 = 1,
    kohm_2_6 = 2,
};

// Only declared here, so all source files share the one map defined in bus_enums.cpp.
extern const enum_map<can_mode> can_mode_mp;
extern const enum_map<can_baud_rate> can_baud_rate_mp;
extern const enum_map<canfd_baud_rate> canfd_baud_rate_mp;
extern const enum_map<can_timing_mode> can_timing_mode_mp;
extern const enum_map<canfd_mode> canfd_mode_mp;
extern const enum_map<swcan_auto_switch> swcan_auto_switch_mp;
extern const enum_map<swcan_transceiver> swcan_transceiver_mp;
extern const enum_map<lin_baud_rate> lin_baud_rate_mp;
extern const enum_map<lin_mode> lin_mode_mp;
extern const enum_map<iso9141_parity> iso9141_parity_mp;
extern const enum_map<flexray_mode> flexray_mode_mp;
extern const enum_map<flexray_termination_channel> flexray_termination_channel_mp;

// clang-format off
inline const enum_map<can_mode>& enum_map_for(can_mode) noexcept { return can_mode_mp; }
// The argument's value is ignored; its type alone picks the overload. That is why map_of() may
// pass E{}, which is 0, even for canfd_baud_rate and lin_baud_rate, where 0 is no listed code. The
// return type must stay exactly a const reference to the map, or the settings_enum concept rejects
// the type.
inline const enum_map<can_baud_rate>& enum_map_for(can_baud_rate) noexcept { return can_baud_rate_mp; }
inline const enum_map<canfd_baud_rate>& enum_map_for(canfd_baud_rate) noexcept { return canfd_baud_rate_mp; }
inline const enum_map<can_timing_mode>& enum_map_for(can_timing_mode) noexcept { return can_timing_mode_mp; }
inline const enum_map<canfd_mode>& enum_map_for(canfd_mode) noexcept { return canfd_mode_mp; }
inline const enum_map<swcan_auto_switch>& enum_map_for(swcan_auto_switch) noexcept { return swcan_auto_switch_mp; }
inline const enum_map<swcan_transceiver>& enum_map_for(swcan_transceiver) noexcept { return swcan_transceiver_mp; }
inline const enum_map<lin_baud_rate>& enum_map_for(lin_baud_rate) noexcept { return lin_baud_rate_mp; }
inline const enum_map<lin_mode>& enum_map_for(lin_mode) noexcept { return lin_mode_mp; }
inline const enum_map<iso9141_parity>& enum_map_for(iso9141_parity) noexcept { return iso9141_parity_mp; }
inline const enum_map<flexray_mode>& enum_map_for(flexray_mode) noexcept { return flexray_mode_mp; }
inline const enum_map<flexray_termination_channel>& enum_map_for(flexray_termination_channel) noexcept { return flexray_termination_channel_mp; }
// clang-format on

} // namespace qor::core
