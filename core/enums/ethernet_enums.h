/*
 * Defines the codes of the network port settings and ties each enumeration to its global map of
 * texts. The enumerations are scoped and have a fixed 8-bit type, so a code from one cannot slip
 * into another without an explicit cast, which matters because equal numbers often mean different
 * things. Each map is declared extern below and returned by the enum_map_for overload for its
 * type, so generic code gets from a value to its texts without naming the map.
 */
#pragma once

// Settings enumerations of Ethernet ports (classic, automotive, multi-gigabit),
// the VEL-Marl switch, SerDes camera ports, gPTP and SFP modules. Several of
// them name link speeds, each with its own numbering.

#include "core/enum_map.h"

#include <cstdint>

namespace qor::core {

// Codes rise with speed, so comparing two of these values orders the rates; that fails for the
// enumerations below that include an automatic choice.
enum class ethernet_link_speed : std::uint8_t {
    mbps_10 = 0,
    mbps_100 = 1,
    gbps_1 = 2,
    gbps_2_5 = 3,
    gbps_5 = 4,
    gbps_10 = 5,
};

enum class ae_phy_mode : std::uint8_t {
    ieee = 0,
    legacy = 1,
};

// Codes 0 to 2 agree with ethernet_link_speed, but 3 is auto_negotiate here and 2.5 Gbps there, so
// a cast between them goes wrong only at that value.
enum class ae_link_speed : std::uint8_t {
    mbps_10 = 0,
    mbps_100 = 1,
    gbps_1 = 2,
    auto_negotiate = 3,
};

// Automatic is 0 here but 3 in sfp_link_mode, while master and slave are 1 and 2 in both.
enum class ae_mode : std::uint8_t {
    automatic = 0,
    master = 1,
    slave = 2,
};

// Offered with "Source" first.
enum class ae_spoofing_direction : std::uint8_t {
    dest = 0,
    source = 1,
};

// Starts at 100 Mbps, so codes are one lower than in ae_link_speed for the same rate: 1000 Mbps is
// 1 here and 2 there. Only the automatic choice, 3, coincides.
enum class velmarl_link_speed : std::uint8_t {
    mbps_100 = 0,
    mbps_1000 = 1,
    mbps_10000 = 2,
    automatic = 3,
};

enum class serdes_camera_mode : std::uint8_t {
    tap_repeater = 0,
    splitter = 1,
    custom = 2,
};

enum class serdes_poc_mode : std::uint8_t {
    disabled = 0,
    supply = 1,
    serializer = 2,
};

enum class vel_gptp_profile : std::uint8_t {
    standard = 0,
    automotive = 1,
};

// Master and slave are 2 and 3 because passive takes 1; they do not line up with ae_mode, where
// they are 1 and 2.
enum class vel_gptp_role : std::uint8_t {
    disabled = 0,
    passive = 1,
    master = 2,
    slave = 3,
};

// The three Ethernet ports sit between AE 12 and AE 13.
enum class vel_gptp_port : std::uint8_t {
    disabled = 0,
    ae_01 = 1,
    ae_02 = 2,
    ae_03 = 3,
    ae_04 = 4,
    ae_05 = 5,
    ae_06 = 6,
    ae_07 = 7,
    ae_08 = 8,
    ae_09 = 9,
    ae_10 = 10,
    ae_11 = 11,
    ae_12 = 12,
    ethernet_01 = 13,
    ethernet_02 = 14,
    ethernet_03 = 15,
    ae_13 = 16,
    ae_14 = 17,
    ae_15 = 18,
    ae_16 = 19,
};

// Held in a 4-bit field; codes 8 to 15 have no name.
enum class sfp_id : std::uint8_t {
    unknown = 0,
    finisar_fclf8522p2btl = 1,
    fs_gb_ge_t = 2,
    tarna2 = 3,
    briskb1 = 4,
    crag = 5,
    dune = 6,
    esk = 7,
};

// Code 0 means auto negotiation, where ethernet_link_speed has 10 Mbps; codes 1 to 5 name the same
// rates in both.
enum class sfp_link_speed : std::uint8_t {
    auto_negotiate = 0,
    mbps_100 = 1,
    gbps_1 = 2,
    gbps_2_5 = 3,
    gbps_5 = 4,
    gbps_10 = 5,
};

// Numbering starts at 1, so a value-initialized variable holds 0, which is no enumerator. Set it
// explicitly before looking up its text.
enum class sfp_link_mode : std::uint8_t {
    master = 1,
    slave = 2,
    automatic = 3,
};

// Same names and codes as ae_phy_mode, yet a separate type with its own map, so the overloads
// below can tell them apart.
enum class sfp_op_mode : std::uint8_t {
    ieee = 0,
    legacy = 1,
};

// The codes the module reports in its identification byte (2, 4 and 5) and
// accepts in its PHY settings.
enum class sfp_serdes_link_speed : std::uint8_t {
    automatic = 0,
    base_x_2500 = 1,
    gbase_x_2_5 = 2,
    base_r_5000 = 3,
    gbase_r_5 = 4,
    gbase_r_10 = 5,
    usxgmii_5g = 6,
    usxgmii_10g = 7,
};

// These match the definitions in the source file by name and type; a map declared here without a
// definition there fails at link time once it is used.
extern const enum_map<ethernet_link_speed> ethernet_link_speed_mp;
extern const enum_map<ae_phy_mode> ae_phy_mode_mp;
extern const enum_map<ae_link_speed> ae_link_speed_mp;
extern const enum_map<ae_mode> ae_mode_mp;
extern const enum_map<ae_spoofing_direction> ae_spoofing_direction_mp;
extern const enum_map<velmarl_link_speed> velmarl_link_speed_mp;
extern const enum_map<serdes_camera_mode> serdes_camera_mode_mp;
extern const enum_map<serdes_poc_mode> serdes_poc_mode_mp;
extern const enum_map<vel_gptp_profile> vel_gptp_profile_mp;
extern const enum_map<vel_gptp_role> vel_gptp_role_mp;
extern const enum_map<vel_gptp_port> vel_gptp_port_mp;
extern const enum_map<sfp_id> sfp_id_mp;
extern const enum_map<sfp_link_speed> sfp_link_speed_mp;
extern const enum_map<sfp_link_mode> sfp_link_mode_mp;
extern const enum_map<sfp_op_mode> sfp_op_mode_mp;
extern const enum_map<sfp_serdes_link_speed> sfp_serdes_link_speed_mp;

// clang-format off
inline const enum_map<ethernet_link_speed>& enum_map_for(ethernet_link_speed) noexcept { return ethernet_link_speed_mp; }
// Chosen by the static type of the argument, whose value is never read. A raw std::uint8_t does
// not convert to a scoped enumeration, so a stored number must be cast to the right type first.
inline const enum_map<ae_phy_mode>& enum_map_for(ae_phy_mode) noexcept { return ae_phy_mode_mp; }
inline const enum_map<ae_link_speed>& enum_map_for(ae_link_speed) noexcept { return ae_link_speed_mp; }
inline const enum_map<ae_mode>& enum_map_for(ae_mode) noexcept { return ae_mode_mp; }
inline const enum_map<ae_spoofing_direction>& enum_map_for(ae_spoofing_direction) noexcept { return ae_spoofing_direction_mp; }
inline const enum_map<velmarl_link_speed>& enum_map_for(velmarl_link_speed) noexcept { return velmarl_link_speed_mp; }
inline const enum_map<serdes_camera_mode>& enum_map_for(serdes_camera_mode) noexcept { return serdes_camera_mode_mp; }
inline const enum_map<serdes_poc_mode>& enum_map_for(serdes_poc_mode) noexcept { return serdes_poc_mode_mp; }
inline const enum_map<vel_gptp_profile>& enum_map_for(vel_gptp_profile) noexcept { return vel_gptp_profile_mp; }
inline const enum_map<vel_gptp_role>& enum_map_for(vel_gptp_role) noexcept { return vel_gptp_role_mp; }
inline const enum_map<vel_gptp_port>& enum_map_for(vel_gptp_port) noexcept { return vel_gptp_port_mp; }
inline const enum_map<sfp_id>& enum_map_for(sfp_id) noexcept { return sfp_id_mp; }
inline const enum_map<sfp_link_speed>& enum_map_for(sfp_link_speed) noexcept { return sfp_link_speed_mp; }
// Works for the value 0 too, although sfp_link_mode has no such enumerator, because the argument
// serves only to select the overload.
inline const enum_map<sfp_link_mode>& enum_map_for(sfp_link_mode) noexcept { return sfp_link_mode_mp; }
inline const enum_map<sfp_op_mode>& enum_map_for(sfp_op_mode) noexcept { return sfp_op_mode_mp; }
inline const enum_map<sfp_serdes_link_speed>& enum_map_for(sfp_serdes_link_speed) noexcept { return sfp_serdes_link_speed_mp; }
// clang-format on

} // namespace qor::core
