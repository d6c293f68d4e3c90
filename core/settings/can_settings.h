#pragma once
// The CAN channel structures that device layouts embed: dual-wire CAN with its
// CAN FD settings, low-speed fault-tolerant CAN and single-wire CAN, all with
// a bit timing in time quanta.

#include "core/enums/bus_enums.h"
#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct can_tq_timing {
    std::uint8_t segment_1;
    std::uint8_t segment_2;
    std::uint8_t prop;
    std::uint8_t sync;
    le<std::uint16_t> brp_1;
};
static_assert(sizeof(can_tq_timing) == 6);

struct dwcan_settings {
    // The flags byte, least significant bit first.
    struct bit_pack {
        bit_field<std::uint8_t, 4> inner_frame_delay25us;
        reserved_bits<1> qor_core_reserved__1;
        bit_field<bool, 1> disable_retransmission;
        bit_field<std::uint8_t, 2> can_clk;
    };

    can_mode mode;
    can_timing_mode timing_mode;
    can_baud_rate baud_rate;
    std::uint8_t transceiver_mode;
    can_tq_timing tq_timing;
    std::uint8_t auto_baud;
    core::bit_pack<bit_pack> flags;
    canfd_mode fd_mode;
    canfd_baud_rate fd_baud_rate;
    can_tq_timing fd_tq_timing;
    std::uint8_t tdc;
    reserved<std::uint8_t> qor_core_reserved__1;
};
static_assert(sizeof(dwcan_settings) == 22);
static_assert(sizeof(dwcan_settings::bit_pack) == 4); // one byte per field in memory

// The first eleven bytes of the dual-wire structure, ending with the flags.
struct lsftcan_settings {
    // Same bits as the dual-wire flags, but a type of its own.
    struct bit_pack {
        bit_field<std::uint8_t, 4> inner_frame_delay25us;
        reserved_bits<1> qor_core_reserved__1;
        bit_field<bool, 1> disable_retransmission;
        bit_field<std::uint8_t, 2> can_clk;
    };

    can_mode mode;
    can_timing_mode timing_mode;
    can_baud_rate baud_rate;
    std::uint8_t transceiver_mode;
    can_tq_timing tq_timing;
    std::uint8_t auto_baud;
    core::bit_pack<bit_pack> flags;
};
static_assert(sizeof(lsftcan_settings) == 12);
static_assert(sizeof(lsftcan_settings::bit_pack) == 4);

struct swcan_settings {
    can_mode mode;
    can_timing_mode timing_mode;
    can_baud_rate baud_rate;
    swcan_transceiver transceiver_mode; // an option here, a plain number in the others
    can_tq_timing tq_timing;
    le<swcan_auto_switch> auto_switch;
    std::uint8_t auto_baud;
    reserved<std::uint8_t> qor_core_reserved__1;
};
static_assert(sizeof(swcan_settings) == 14);

} // namespace qor::core
