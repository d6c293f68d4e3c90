#pragma once
// The SerDes structures of the VEL-Brontal: one camera port, power over coax
// and the pattern generator. Their numbers are carried for the device as
// they are; check_sum is never computed.

#include "core/enums/ethernet_enums.h"
#include "core/settings/field_kinds.h"

#include <cstdint>

namespace qor::core {

struct serdes_camera_settings {
    // Port enables in a 32-bit word; bits 6 to 31 are unused.
    struct bit_pack {
        bit_field<bool, 1> enabled;
        bit_field<bool, 1> rtsp_stream_enabled;
        bit_field<bool, 1> auto_detect_resolution;
        reserved_bits<1> qor_core_reserved__1;
        bit_field<bool, 1> tx_port_1;
        bit_field<bool, 1> tx_port_2;
    };

    core::bit_pack<bit_pack, 4> flags;
    serdes_camera_mode mode;
    reserved<std::uint8_t> qor_core_reserved__1;
    std::uint8_t bit_pos;
    std::uint8_t video_format;
    le<std::uint16_t> width;
    le<std::uint16_t> height;
    std::uint8_t frame_skip;
    reserved<std::uint8_t[19]> qor_core_reserved__2;
};
static_assert(sizeof(serdes_camera_settings) == 32);
static_assert(sizeof(serdes_camera_settings::bit_pack) == 6);

struct serdes_poc_settings {
    serdes_poc_mode mode;
    reserved<std::uint8_t[6]> qor_core_reserved__1;
    std::uint8_t voltage;
    le<std::uint16_t> check_sum;
};
static_assert(sizeof(serdes_poc_settings) == 10);

struct serdes_gen_settings {
    bool enable_pattern_generator;
    reserved<std::uint8_t[2]> qor_core_reserved__1;
    std::uint8_t mod_id;
    le<std::uint16_t> tx_speed_mbps;
    le<std::uint16_t> rx_speed_mbps;
    reserved<std::uint8_t[24]> qor_core_reserved__2;
};
static_assert(sizeof(serdes_gen_settings) == 32);

} // namespace qor::core
