#pragma once
// One K-Line network (ISO 9141 / KWP2000): the full structure with its parity
// and tester-resistor settings, and the condensed form of other devices,
// which is the full one's first 114 bytes.

#include "core/enums/bus_enums.h"
#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

// One step of the initialisation sequence.
struct iso9141_kwp_step {
    le<std::uint16_t> time_ms;
    le<std::uint16_t> k; // K-line level during the step
    le<std::uint16_t> l; // L-line level during the step
};
static_assert(sizeof(iso9141_kwp_step) == 6);

struct iso9141_kwp_settings_condensed {
    le<lin_baud_rate> baud_rate;
    le<std::uint16_t> spbrg;
    le<std::uint16_t> brgh;
    packed_array<iso9141_kwp_step, 16> init_table;
    std::uint8_t init_step_count; // entries of init_table in use
    reserved<std::uint8_t> qor_core_reserved__1;
    le<std::uint16_t> rx_message_spacing; // P2 min
    le<std::uint16_t> tx_message_spacing; // P3
    le<std::uint16_t> tx_byte_spacing;    // P4
    bool enable_checksum;
    reserved<std::uint8_t> qor_core_reserved__2;
};
static_assert(sizeof(iso9141_kwp_settings_condensed) == 114);

// init_step_count is not consulted: all 16 steps are read and written.
struct iso9141_kwp_settings {
    le<lin_baud_rate> baud_rate;
    le<std::uint16_t> spbrg;
    le<std::uint16_t> brgh;
    packed_array<iso9141_kwp_step, 16> init_table;
    std::uint8_t init_step_count;
    reserved<std::uint8_t> qor_core_reserved__1;
    le<std::uint16_t> rx_message_spacing;
    le<std::uint16_t> tx_message_spacing;
    le<std::uint16_t> tx_byte_spacing;
    bool enable_checksum;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<iso9141_parity> parity;
    bool enable_tester_resistor;
    reserved<std::uint8_t> qor_core_reserved__3;
};
static_assert(sizeof(iso9141_kwp_settings) == 118);

} // namespace qor::core
