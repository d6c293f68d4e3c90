/*
 * Supplies the texts for the Ethernet, SerDes, gPTP and SFP settings. File-local constexpr tables
 * pair each enumerator with a literal, and the globals in the second half are each built from one
 * table and reached through the header's enum_map_for overloads. The enumerations number similar
 * choices differently, so rows name enumerators rather than raw numbers, and a row copied between
 * tables must take its new enumeration's enumerator. Rows mostly follow code order, but the order
 * within a table is a separate decision from the codes.
 */
#include "core/enums/ethernet_enums.h"

namespace qor::core {
namespace {

using els = ethernet_link_speed;
// Complete for codes 0 to 5, with no automatic choice, unlike the other link speed tables here.
constexpr enum_entry<els> ethernet_link_speed_rows[] = {
    {els::mbps_10, "10Mbps"},   {els::mbps_100, "100Mbps"}, {els::gbps_1, "1Gbps"},
    {els::gbps_2_5, "2.5Gbps"}, {els::gbps_5, "5Gbps"},     {els::gbps_10, "10Gbps"},
};

constexpr enum_entry<ae_phy_mode> ae_phy_mode_rows[] = {
    {ae_phy_mode::ieee, "IEEE"},
    {ae_phy_mode::legacy, "Legacy"},
};

using als = ae_link_speed;
// The automatic choice is spelled "Auto Negotiate" here and in the SFP speed table, but "Auto" in
// the VEL-Marl one; code that compares texts must use the spelling of the right table.
constexpr enum_entry<als> ae_link_speed_rows[] = {
    {als::mbps_10, "10Mbps"},
    {als::mbps_100, "100Mbps"},
    {als::gbps_1, "1Gbps"},
    {als::auto_negotiate, "Auto Negotiate"},
};

constexpr enum_entry<ae_mode> ae_mode_rows[] = {
    {ae_mode::automatic, "Auto"},
    {ae_mode::master, "Master"},
    {ae_mode::slave, "Slave"},
};

// Rows run against the codes: source is 1 yet stands first, dest is 0 yet stands second. Sorting
// them by code would undo the order the header describes.
constexpr enum_entry<ae_spoofing_direction> ae_spoofing_direction_rows[] = {
    {ae_spoofing_direction::source, "Source"},
    {ae_spoofing_direction::dest, "Dest"},
};

using vls = velmarl_link_speed;
// Gigabit speeds are written in Mbps here, so the same rate reads "1000Mbps" in this table and
// "1Gbps" in the others.
constexpr enum_entry<vls> velmarl_link_speed_rows[] = {
    {vls::mbps_100, "100Mbps"},
    {vls::mbps_1000, "1000Mbps"},
    {vls::mbps_10000, "10000Mbps"},
    {vls::automatic, "Auto"},
};

constexpr enum_entry<serdes_camera_mode> serdes_camera_mode_rows[] = {
    {serdes_camera_mode::tap_repeater, "Tap/Repeater"},
    {serdes_camera_mode::splitter, "Splitter"},
    {serdes_camera_mode::custom, "Custom"},
};

// Disabled is a named choice with code 0, so switching the function off has a text like the active
// modes.
constexpr enum_entry<serdes_poc_mode> serdes_poc_mode_rows[] = {
    {serdes_poc_mode::disabled, "Disabled"},
    {serdes_poc_mode::supply, "Supply"},
    {serdes_poc_mode::serializer, "Serializer"},
};

constexpr enum_entry<vel_gptp_profile> vel_gptp_profile_rows[] = {
    {vel_gptp_profile::standard, "Standard"},
    {vel_gptp_profile::automotive, "Automotive"},
};

constexpr enum_entry<vel_gptp_role> vel_gptp_role_rows[] = {
    {vel_gptp_role::disabled, "Disabled"},
    {vel_gptp_role::passive, "Passive"},
    {vel_gptp_role::master, "Master"},
    {vel_gptp_role::slave, "Slave"},
};

using gp = vel_gptp_port;
// Follows the codes, which puts the Ethernet ports between "AE 12" and "AE 13". The number in a
// text equals the code only up to AE 12: "Ethernet 01" is 13 and "AE 13" is 16.
constexpr enum_entry<gp> vel_gptp_port_rows[] = {
    {gp::disabled, "Disabled"},
    {gp::ae_01, "AE 01"},
    {gp::ae_02, "AE 02"},
    {gp::ae_03, "AE 03"},
    {gp::ae_04, "AE 04"},
    {gp::ae_05, "AE 05"},
    {gp::ae_06, "AE 06"},
    {gp::ae_07, "AE 07"},
    {gp::ae_08, "AE 08"},
    {gp::ae_09, "AE 09"},
    {gp::ae_10, "AE 10"},
    {gp::ae_11, "AE 11"},
    {gp::ae_12, "AE 12"},
    {gp::ethernet_01, "Ethernet 01"},
    {gp::ethernet_02, "Ethernet 02"},
    {gp::ethernet_03, "Ethernet 03"},
    {gp::ae_13, "AE 13"},
    {gp::ae_14, "AE 14"},
    {gp::ae_15, "AE 15"},
    {gp::ae_16, "AE 16"},
};

// Apart from "Unknown", the texts are the enumerator names in capitals with underscores kept.
// Codes above 7 have no row, so a value read from the field may have no text.
constexpr enum_entry<sfp_id> sfp_id_rows[] = {
    {sfp_id::unknown, "Unknown"},
    {sfp_id::finisar_fclf8522p2btl, "FINISAR_FCLF8522P2BTL"},
    {sfp_id::fs_gb_ge_t, "FS_GB_GE_T"},
    {sfp_id::tarna2, "TARNA2"},
    {sfp_id::briskb1, "BRISKB1"},
    {sfp_id::crag, "CRAG"},
    {sfp_id::dune, "DUNE"},
    {sfp_id::esk, "ESK"},
};

using sls = sfp_link_speed;
// Auto negotiation leads because its code is 0 here, whereas the automotive table has it last with
// code 3.
constexpr enum_entry<sls> sfp_link_speed_rows[] = {
    {sls::auto_negotiate, "Auto Negotiate"},
    {sls::mbps_100, "100Mbps"},
    {sls::gbps_1, "1Gbps"},
    {sls::gbps_2_5, "2.5Gbps"},
    {sls::gbps_5, "5Gbps"},
    {sls::gbps_10, "10Gbps"},
};

// The first row has code 1, not 0; there is no row for zero.
constexpr enum_entry<sfp_link_mode> sfp_link_mode_rows[] = {
    {sfp_link_mode::master, "Master"},
    {sfp_link_mode::slave, "Slave"},
    {sfp_link_mode::automatic, "Auto"},
};

constexpr enum_entry<sfp_op_mode> sfp_op_mode_rows[] = {
    {sfp_op_mode::ieee, "IEEE"},
    {sfp_op_mode::legacy, "Legacy"},
};

using ssl = sfp_serdes_link_speed;
// "2500BASE-X" and "2.5GBASE-X" are separate settings with codes 1 and 2, as are "5000BASE-R" and
// "5GBASE-R" with 3 and 4. Their texts must stay distinct, or a text would no longer identify one
// code.
constexpr enum_entry<ssl> sfp_serdes_link_speed_rows[] = {
    {ssl::automatic, "Auto"},         {ssl::base_x_2500, "2500BASE-X"},
    {ssl::gbase_x_2_5, "2.5GBASE-X"}, {ssl::base_r_5000, "5000BASE-R"},
    {ssl::gbase_r_5, "5GBASE-R"},     {ssl::gbase_r_10, "10GBASE-R"},
    {ssl::usxgmii_5g, "5G-USXGMII"},  {ssl::usxgmii_10g, "10G-USXGMII"},
};

} // namespace

// Definition order differs from the header's declaration order, which has no effect on linking;
// within this source it sets the order of any dynamic initialization.
const enum_map<ethernet_link_speed> ethernet_link_speed_mp{ethernet_link_speed_rows};
const enum_map<serdes_camera_mode> serdes_camera_mode_mp{serdes_camera_mode_rows};
const enum_map<ae_phy_mode> ae_phy_mode_mp{ae_phy_mode_rows};
const enum_map<ae_link_speed> ae_link_speed_mp{ae_link_speed_rows};
const enum_map<ae_mode> ae_mode_mp{ae_mode_rows};
const enum_map<ae_spoofing_direction> ae_spoofing_direction_mp{ae_spoofing_direction_rows};
const enum_map<vel_gptp_profile> vel_gptp_profile_mp{vel_gptp_profile_rows};
const enum_map<vel_gptp_role> vel_gptp_role_mp{vel_gptp_role_rows};
const enum_map<vel_gptp_port> vel_gptp_port_mp{vel_gptp_port_rows};
const enum_map<sfp_id> sfp_id_mp{sfp_id_rows};
const enum_map<serdes_poc_mode> serdes_poc_mode_mp{serdes_poc_mode_rows};
const enum_map<velmarl_link_speed> velmarl_link_speed_mp{velmarl_link_speed_rows};
const enum_map<sfp_link_speed> sfp_link_speed_mp{sfp_link_speed_rows};
const enum_map<sfp_link_mode> sfp_link_mode_mp{sfp_link_mode_rows};
const enum_map<sfp_op_mode> sfp_op_mode_mp{sfp_op_mode_rows};
const enum_map<sfp_serdes_link_speed> sfp_serdes_link_speed_mp{sfp_serdes_link_speed_rows};

} // namespace qor::core
