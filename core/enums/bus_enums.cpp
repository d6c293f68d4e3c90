/*
 * Holds the rows that tie each bus setting's code to its display name, and builds the global
 * two-way maps from them. The rows are compile-time constants, while the maps allocate and are
 * filled during program start-up. Initialisers of globals in other source files therefore must not
 * rely on the maps. Row order becomes the order of a map's `names` list, and the texts are what
 * settings trees and files carry, so rewording one stops older files from matching.
 */
#include "core/enums/bus_enums.h"

namespace qor::core {
namespace {

using cm = can_mode;
// A code without a row, such as 1 or 2 here, has no display name, and name_of() returns nothing
// for it.
constexpr enum_entry<cm> can_mode_rows[] = {
    {cm::normal, "Normal"},
    {cm::listen_only, "Listen Only"},
};

using cbr = can_baud_rate;
// Sorted by rate, so a position in `names` is not the code: "666667" is at index 9 but has code
// 11, and "800000" follows at index 10 with code 9. Turn a chosen name into its code with
// code_of(), not by index.
constexpr enum_entry<cbr> can_baud_rate_rows[] = {
    {cbr::rate_20000, "20000"},   {cbr::rate_33333, "33333"},   {cbr::rate_50000, "50000"},
    {cbr::rate_62500, "62500"},   {cbr::rate_83333, "83333"},   {cbr::rate_100000, "100000"},
    {cbr::rate_125000, "125000"}, {cbr::rate_250000, "250000"}, {cbr::rate_500000, "500000"},
    {cbr::rate_666667, "666667"}, {cbr::rate_800000, "800000"}, {cbr::rate_1000000, "1000000"},
};

using fbr = canfd_baud_rate;
// The same text can mean another code than in the CAN table: "1000000" is 9 here and 10 there.
// Always look a name up in the map of its own enumeration.
constexpr enum_entry<fbr> canfd_baud_rate_rows[] = {
    {fbr::rate_500000, "500000"},     {fbr::rate_1000000, "1000000"},
    {fbr::rate_2000000, "2000000"},   {fbr::rate_4000000, "4000000"},
    {fbr::rate_5000000, "5000000"},   {fbr::rate_8000000, "8000000"},
    {fbr::rate_10000000, "10000000"},
};

using ctm = can_timing_mode;
constexpr enum_entry<ctm> can_timing_mode_rows[] = {
    {ctm::baud_rate, "Baud Rate"},
    {ctm::tq_timing, "TQ Timing"},
};

using cfm = canfd_mode;
// The last name is spelled with "and"; lookups compare exact bytes, so "Enabled BRS ISO" would not
// be found.
constexpr enum_entry<cfm> canfd_mode_rows[] = {
    {cfm::none, "None"},
    {cfm::enabled, "Enabled"},
    {cfm::enabled_brs, "Enabled BRS"},
    {cfm::enabled_iso, "Enabled ISO"},
    {cfm::enabled_brs_iso, "Enabled BRS and ISO"},
};

using sas = swcan_auto_switch;
constexpr enum_entry<sas> swcan_auto_switch_rows[] = {
    {sas::disabled, "Disabled"},
    {sas::no_resistor, "No Resistor"},
    {sas::with_resistor, "With Resistor"},
    {sas::disabled_resistor_enabled, "Disabled Resistor Enabled"},
};

using swt = swcan_transceiver;
// The enumerator is `automatic` because `auto` is a C++ keyword; the stored text is "Auto".
constexpr enum_entry<swt> swcan_transceiver_rows[] = {
    {swt::automatic, "Auto"},        {swt::enabled, "Enabled"},
    {swt::disabled, "Disabled"},     {swt::high_voltage, "High Voltage"},
    {swt::high_speed, "High Speed"},
};

using lbr = lin_baud_rate;
// Here the text is the code in decimal. Still, only listed rates resolve: 10417 has a name, 10500
// has none.
constexpr enum_entry<lbr> lin_baud_rate_rows[] = {
    {lbr::rate_4800, "4800"},   {lbr::rate_9600, "9600"},   {lbr::rate_10400, "10400"},
    {lbr::rate_10417, "10417"}, {lbr::rate_10504, "10504"}, {lbr::rate_10593, "10593"},
    {lbr::rate_10684, "10684"}, {lbr::rate_10776, "10776"}, {lbr::rate_10870, "10870"},
    {lbr::rate_10965, "10965"}, {lbr::rate_11062, "11062"}, {lbr::rate_19200, "19200"},
};

using lm = lin_mode;
constexpr enum_entry<lm> lin_mode_rows[] = {
    {lm::sleep, "Sleep"},
    {lm::slow, "Slow"},
    {lm::normal, "Normal"},
    {lm::fast, "Fast"},
};

using par = iso9141_parity;
constexpr enum_entry<par> iso9141_parity_rows[] = {
    {par::none, "None"},
    {par::even, "Even"},
    {par::odd, "Odd"},
};

using frm = flexray_mode;
// Commas, spaces and brackets are part of these names, so code that splits or trims text would
// break the lookup.
constexpr enum_entry<frm> flexray_mode_rows[] = {
    {frm::disabled, "Disabled"},
    {frm::single_channel_1a, "Single-Channel (1A)"},
    {frm::dual_channel_1a_1b, "Dual-Channel (1A, 1B)"},
    {frm::two_single_channel_1a_2a, "Two Single-Channel (1A, 2A)"},
    {frm::cold_start, "Cold Start"},
};

using ftc = flexray_termination_channel;
constexpr enum_entry<ftc> flexray_termination_channel_rows[] = {
    {ftc::disabled, "Disabled"},
    {ftc::ohm_100, "100 Ohm"},
    {ftc::kohm_2_6, "2.6 kOhm"},
};

} // namespace

// The header's extern declarations give these const objects external linkage; without them each
// would be private to this source file. Every map copies its names into its own strings and does
// not refer to the rows afterwards.
const enum_map<can_mode> can_mode_mp{can_mode_rows};
const enum_map<can_baud_rate> can_baud_rate_mp{can_baud_rate_rows};
const enum_map<canfd_baud_rate> canfd_baud_rate_mp{canfd_baud_rate_rows};
const enum_map<can_timing_mode> can_timing_mode_mp{can_timing_mode_rows};
const enum_map<canfd_mode> canfd_mode_mp{canfd_mode_rows};
const enum_map<swcan_auto_switch> swcan_auto_switch_mp{swcan_auto_switch_rows};
const enum_map<swcan_transceiver> swcan_transceiver_mp{swcan_transceiver_rows};
const enum_map<lin_baud_rate> lin_baud_rate_mp{lin_baud_rate_rows};
const enum_map<lin_mode> lin_mode_mp{lin_mode_rows};
const enum_map<iso9141_parity> iso9141_parity_mp{iso9141_parity_rows};
const enum_map<flexray_mode> flexray_mode_mp{flexray_mode_rows};
const enum_map<flexray_termination_channel> flexray_termination_channel_mp{
    flexray_termination_channel_rows};

} // namespace qor::core
