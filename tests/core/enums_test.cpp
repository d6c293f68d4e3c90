/*
 * Compares the global map of each listed settings enumeration with a second copy of its table kept
 * here. make_case wraps each differently typed map in one plain struct of expected rows, measured
 * type facts and lookup functions, so a single parameterized suite can run over them all. The
 * suite then checks the width and sign of the code type, the order of names, the mapping both
 * ways, and that codes and texts outside the table find nothing. A deliberate change to a table
 * has to be made in all_cases as well, or the suite fails.
 */
#include "core/enums/settings_enums.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Every settings enumeration against its table, written out here row by row
// in table order. The display names are settings-file text: any change to a
// name, a code, or the order is a format change.
namespace qor::core {
namespace {

// A 64-bit signed code holds the values of the signed and the unsigned code types used here
// without loss. The name is a view of a string literal, so copies of a row stay valid after
// all_cases has returned.
struct row {
    std::int64_t code;
    std::string_view name;
};

// A type-erased view of one enumeration and its global map.
struct enum_case {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores only.
    std::string label;
    // The width in bytes, the sign and the rows are the expectation, written by hand; the members
    // after them are taken from the real type and map.
    std::size_t width;
    bool is_signed;
    std::vector<row> rows;

    std::size_t actual_width;
    bool actual_signed;
    // True when looking the map up by its enumeration type gives the very object passed to
    // make_case.
    bool found_by_type;
    // Limits of the code type, used to keep probes within what it can represent.
    std::int64_t type_min, type_max;
    // These functions hide the enumeration type, so the tests can handle maps of different types
    // alike. The two lookups answer with an empty optional when there is no entry.
    std::function<std::vector<std::string>()> names;
    std::function<std::size_t()> name_count, code_count;
    std::function<std::optional<std::string>(std::int64_t)> name_of;
    std::function<std::optional<std::int64_t>(std::string_view)> code_of;
};

// Deduces the enumeration from the map, so a case cannot pair a map with the wrong type. The
// lambdas keep a reference to the map and run long after this function has returned, so only maps
// that live as long as the program may be passed, not temporaries.
template <class E>
enum_case make_case(std::string label, const enum_map<E>& map, std::size_t width, bool is_signed,
                    std::vector<row> rows) {
    using U = std::underlying_type_t<E>;
    enum_case c{std::move(label), width, is_signed, std::move(rows)};
    c.actual_width = sizeof(U);
    c.actual_signed = std::is_signed_v<U>;
    // Compares addresses rather than contents: an equal copy of the table would not pass.
    c.found_by_type = &map_of<E>() == &map;
    // Both limits fit in 64 signed bits for the widths listed here; a four-byte unsigned type, for
    // example, gives 0 and 4294967295.
    c.type_min = std::numeric_limits<U>::min();
    c.type_max = std::numeric_limits<U>::max();
    c.names = [&map] {
        return map.names;
    };
    // Counts distinct names, since a repeated name has one key here, while the list of names keeps
    // each row.
    c.name_count = [&map] {
        return map.name_to_code.size();
    };
    c.code_count = [&map] {
        return map.code_to_name.size();
    };
    // The members are read directly, as the serializers and pages do.
    c.name_of = [&map](std::int64_t code) -> std::optional<std::string> {
        // The code is narrowed to the underlying type first, so a value out of range wraps instead
        // of failing: 256 would be looked up as 0 in a one-byte unsigned enumeration. Callers have
        // to stay between type_min and type_max.
        const auto it = map.code_to_name.find(static_cast<E>(static_cast<U>(code)));
        if (it == map.code_to_name.end())
            return std::nullopt;
        return it->second;
    };
    c.code_of = [&map](std::string_view name) -> std::optional<std::int64_t> {
        const auto it = map.name_to_code.find(name);
        if (it == map.name_to_code.end())
            return std::nullopt;
        // Passing through the underlying type keeps the sign right: an unsigned one-byte code of
        // 200 comes back as 200, and a negative code of a signed type stays negative.
        return static_cast<std::int64_t>(static_cast<U>(it->second));
    };
    return c;
}

// Code widths in bytes.
constexpr std::size_t u8 = 1, u16 = 2, u32 = 4, i32 = 4;

// The order of rows within a case is part of the expectation, and it is not always the order of
// the codes: in can_baud_rate, code 11 stands between 8 and 9, because the names there follow the
// speed. Gaps in the codes matter too, as codes_without_a_row_have_no_name probes them. To cover a
// new enumeration, add a case here; no test body needs to change.
std::vector<enum_case> all_cases() {
    return {
        make_case("can_mode", can_mode_mp, u8, false, {{0, "Normal"}, {3, "Listen Only"}}),
        make_case("can_baud_rate", can_baud_rate_mp, u8, false,
                  {{0, "20000"},
                   {1, "33333"},
                   {2, "50000"},
                   {3, "62500"},
                   {4, "83333"},
                   {5, "100000"},
                   {6, "125000"},
                   {7, "250000"},
                   {8, "500000"},
                   {11, "666667"},
                   {9, "800000"},
                   {10, "1000000"}}),
        make_case("canfd_baud_rate", canfd_baud_rate_mp, u8, false,
                  {{8, "500000"},
                   {9, "1000000"},
                   {12, "2000000"},
                   {13, "4000000"},
                   {14, "5000000"},
                   {16, "8000000"},
                   {17, "10000000"}}),
        make_case("can_timing_mode", can_timing_mode_mp, u8, false,
                  {{0, "Baud Rate"}, {1, "TQ Timing"}}),
        make_case("canfd_mode", canfd_mode_mp, u8, false,
                  {{0, "None"},
                   {1, "Enabled"},
                   {2, "Enabled BRS"},
                   {3, "Enabled ISO"},
                   {4, "Enabled BRS and ISO"}}),
        make_case("swcan_auto_switch", swcan_auto_switch_mp, u16, false,
                  {{0, "Disabled"},
                   {1, "No Resistor"},
                   {2, "With Resistor"},
                   {3, "Disabled Resistor Enabled"}}),
        make_case(
            "swcan_transceiver", swcan_transceiver_mp, u8, false,
            {{0, "Auto"}, {1, "Enabled"}, {2, "Disabled"}, {3, "High Voltage"}, {4, "High Speed"}}),
        make_case("lin_baud_rate", lin_baud_rate_mp, u32, false,
                  {{4800, "4800"},
                   {9600, "9600"},
                   {10400, "10400"},
                   {10417, "10417"},
                   {10504, "10504"},
                   {10593, "10593"},
                   {10684, "10684"},
                   {10776, "10776"},
                   {10870, "10870"},
                   {10965, "10965"},
                   {11062, "11062"},
                   {19200, "19200"}}),
        make_case("lin_mode", lin_mode_mp, u8, false,
                  {{0, "Sleep"}, {1, "Slow"}, {2, "Normal"}, {3, "Fast"}}),
        make_case("iso9141_parity", iso9141_parity_mp, u16, false,
                  {{0, "None"}, {1, "Even"}, {2, "Odd"}}),
        make_case("flexray_mode", flexray_mode_mp, u16, false,
                  {{0, "Disabled"},
                   {1, "Single-Channel (1A)"},
                   {2, "Dual-Channel (1A, 1B)"},
                   {3, "Two Single-Channel (1A, 2A)"},
                   {4, "Cold Start"}}),
        make_case("flexray_termination_channel", flexray_termination_channel_mp, u8, false,
                  {{0, "Disabled"}, {1, "100 Ohm"}, {2, "2.6 kOhm"}}),
        make_case("ethernet_link_speed", ethernet_link_speed_mp, u8, false,
                  {{0, "10Mbps"},
                   {1, "100Mbps"},
                   {2, "1Gbps"},
                   {3, "2.5Gbps"},
                   {4, "5Gbps"},
                   {5, "10Gbps"}}),
        make_case("ae_phy_mode", ae_phy_mode_mp, u8, false, {{0, "IEEE"}, {1, "Legacy"}}),
        make_case("ae_link_speed", ae_link_speed_mp, u8, false,
                  {{0, "10Mbps"}, {1, "100Mbps"}, {2, "1Gbps"}, {3, "Auto Negotiate"}}),
        make_case("ae_mode", ae_mode_mp, u8, false, {{0, "Auto"}, {1, "Master"}, {2, "Slave"}}),
        make_case("ae_spoofing_direction", ae_spoofing_direction_mp, u8, false,
                  {{1, "Source"}, {0, "Dest"}}),
        make_case("velmarl_link_speed", velmarl_link_speed_mp, u8, false,
                  {{0, "100Mbps"}, {1, "1000Mbps"}, {2, "10000Mbps"}, {3, "Auto"}}),
        make_case("serdes_camera_mode", serdes_camera_mode_mp, u8, false,
                  {{0, "Tap/Repeater"}, {1, "Splitter"}, {2, "Custom"}}),
        make_case("serdes_poc_mode", serdes_poc_mode_mp, u8, false,
                  {{0, "Disabled"}, {1, "Supply"}, {2, "Serializer"}}),
        make_case("vel_gptp_profile", vel_gptp_profile_mp, u8, false,
                  {{0, "Standard"}, {1, "Automotive"}}),
        make_case("vel_gptp_role", vel_gptp_role_mp, u8, false,
                  {{0, "Disabled"}, {1, "Passive"}, {2, "Master"}, {3, "Slave"}}),
        make_case("vel_gptp_port", vel_gptp_port_mp, u8, false,
                  {{0, "Disabled"}, {1, "AE 01"},        {2, "AE 02"},        {3, "AE 03"},
                   {4, "AE 04"},    {5, "AE 05"},        {6, "AE 06"},        {7, "AE 07"},
                   {8, "AE 08"},    {9, "AE 09"},        {10, "AE 10"},       {11, "AE 11"},
                   {12, "AE 12"},   {13, "Ethernet 01"}, {14, "Ethernet 02"}, {15, "Ethernet 03"},
                   {16, "AE 13"},   {17, "AE 14"},       {18, "AE 15"},       {19, "AE 16"}}),
        make_case("sfp_id", sfp_id_mp, u8, false,
                  {{0, "Unknown"},
                   {1, "FINISAR_FCLF8522P2BTL"},
                   {2, "FS_GB_GE_T"},
                   {3, "TARNA2"},
                   {4, "BRISKB1"},
                   {5, "CRAG"},
                   {6, "DUNE"},
                   {7, "ESK"}}),
        make_case("sfp_link_speed", sfp_link_speed_mp, u8, false,
                  {{0, "Auto Negotiate"},
                   {1, "100Mbps"},
                   {2, "1Gbps"},
                   {3, "2.5Gbps"},
                   {4, "5Gbps"},
                   {5, "10Gbps"}}),
        make_case("sfp_link_mode", sfp_link_mode_mp, u8, false,
                  {{1, "Master"}, {2, "Slave"}, {3, "Auto"}}),
        make_case("sfp_op_mode", sfp_op_mode_mp, u8, false, {{0, "IEEE"}, {1, "Legacy"}}),
        // One name per code: picking "10GBASE-R" must configure 10GBASE-R.
        make_case("sfp_serdes_link_speed", sfp_serdes_link_speed_mp, u8, false,
                  {{0, "Auto"},
                   {1, "2500BASE-X"},
                   {2, "2.5GBASE-X"},
                   {3, "5000BASE-R"},
                   {4, "5GBASE-R"},
                   {5, "10GBASE-R"},
                   {6, "5G-USXGMII"},
                   {7, "10G-USXGMII"}}),
        make_case("onyx2_selectable_network", onyx2_selectable_network_mp, u16, false,
                  {{0, "DW CAN"}, {1, "LSFT CAN"}, {2, "SW CAN"}}),
        make_case("onyx3_selectable_network", onyx3_selectable_network_mp, u16, false,
                  {{0, "DW CAN"}, {1, "LSFT CAN"}, {2, "SW CAN"}, {3, "LIN"}}),
        make_case("veltessel_selectable_network", veltessel_selectable_network_mp, u16, false,
                  {{0, "DW CAN"}, {2, "SW CAN"}}),
        make_case("glimbus_selectable_network", glimbus_selectable_network_mp, u16, false,
                  {{0, "DW CAN"}, {1, "LSFT CAN"}, {2, "SW CAN"}}),
        make_case("power_management", power_management_mp, u16, false,
                  {{0, "Disabled"}, {1, "Power Management"}, {2, "Instant Wakeup"}}),
        make_case("tollbus4_4_interface", tbus4_4_interface_mp, u8, false,
                  {{0, "USB"}, {1, "Ethernet"}}),
        make_case("onyx3_linux_wifi_antenna", onyx3_linux_wifi_antenna_mp, u8, false,
                  {{0, "Internal"}, {1, "External"}}),
        make_case("onyx3_linux_config_port", onyx3_linux_config_port_mp, u8, false,
                  {{0, "USB"}, {1, "Ethernet 01"}}),
        make_case("onyx3_linux_time_sync", onyx3_linux_time_sync_mp, u32, false,
                  {{0, "Disabled"}, {1, "Auto"}, {2, "NTP Only"}, {3, "GPS Only"}}),
        make_case("a2b_tdm_mode", a2b_tdm_mode_mp, u8, false,
                  {{0, "TDM2"},
                   {1, "TDM4"},
                   {2, "TDM8"},
                   {3, "TDM12"},
                   {4, "TDM16"},
                   {5, "TDM20"},
                   {6, "TDM24"},
                   {7, "TDM32"}}),
        make_case("a2b_node_type", a2b_node_type_mp, u8, false,
                  {{0, "Monitor"}, {1, "Main"}, {2, "Subordinate"}}),
        make_case("a2b_channel_size", a2b_channel_size_mp, u8, false,
                  {{0, "32-bit"}, {1, "16-bit"}}),
        make_case("wbms_spi_mode", wbms_spi_mode_mp, u8, false,
                  {{0, "Master"}, {1, "Slave"}, {2, "PMS Emulation"}}),
        make_case("wbms_spi_type", wbms_spi_type_mp, u8, false, {{0, "WIL"}, {1, "Raw"}}),
        make_case("wbms_spi_switch", wbms_spi_switch_map, i32, true,
                  {{0, "Onboard"}, {1, "External (isoSPI)"}}),
        make_case("wbms_fault_servicing_manager", wbms_fault_servicing_manager_mp, u8, false,
                  {{0, "Manager 0"}, {1, "Manager 1"}}),
        make_case("wbms_gateway_network", wbms_gateway_network_mp, u8, false,
                  {{0, "None"}, {1, "DWCAN 01"}, {2, "DWCAN 02"}, {3, "UDP Multicast"}}),
    };
}

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// enum_case. Without it, a parameter would be printed as a dump of its raw bytes.
void PrintTo(const enum_case& c, std::ostream* os) {
    *os << c.label;
}

// Holds no state; it only ties the parameter type to the tests below, each of which runs once for
// each case.
class settings_enum_table : public testing::TestWithParam<enum_case> {};

// The width and sign set how many bytes a code takes and how they are read back, so a changed
// underlying type has to show up here even when the names and codes stay the same.
TEST_P(settings_enum_table, code_type_matches) {
    const auto& c = GetParam();
    EXPECT_EQ(c.actual_width, c.width);
    EXPECT_EQ(c.actual_signed, c.is_signed);
    EXPECT_TRUE(c.found_by_type) << "map_of<E>() is not the global map";
}

TEST_P(settings_enum_table, names_follow_the_table_order) {
    const auto& c = GetParam();
    // Built in row order with repeats kept, so a swapped, missing or added row in the real table
    // makes the vectors differ.
    std::vector<std::string> expected;
    for (const auto& r : c.rows)
        expected.emplace_back(r.name);
    EXPECT_EQ(c.names(), expected);
}

// The expected answer for a row is not simply the row itself. For a table with {1, "One"} and {1,
// "Uno"}, "Uno" must still give 1, but 1 must give "One".
TEST_P(settings_enum_table, every_row_maps_both_ways_with_first_row_winning) {
    const auto& c = GetParam();
    std::set<std::int64_t> codes;
    std::set<std::string_view> names;
    for (const auto& r : c.rows) {
        SCOPED_TRACE(std::string(r.name));
        // Searches by name for the first row that carries it; its code is the one a name lookup
        // has to return. The next search does the same by code to get the name.
        const auto first_code = std::find_if(c.rows.begin(), c.rows.end(),
                                             [&](const row& o) { return o.name == r.name; });
        const auto first_name = std::find_if(c.rows.begin(), c.rows.end(),
                                             [&](const row& o) { return o.code == r.code; });
        EXPECT_EQ(c.code_of(r.name), first_code->code);
        EXPECT_EQ(c.name_of(r.code), std::string(first_name->name));
        codes.insert(r.code);
        names.insert(r.name);
    }
    // The sets drop repeats just as the maps do, so equal sizes, after each row has been found,
    // mean that the real map has no entries beyond the table.
    EXPECT_EQ(c.code_count(), codes.size());
    EXPECT_EQ(c.name_count(), names.size());
}

TEST_P(settings_enum_table, codes_without_a_row_have_no_name) {
    const auto& c = GetParam();
    std::set<std::int64_t> known;
    for (const auto& r : c.rows)
        known.insert(r.code);
    // Every code of a one-byte type; around the table and at the type's
    // limits for the wider ones.
    std::set<std::int64_t> probes = {c.type_min, c.type_max, 0, -1, c.type_min + 1};
    // A one-byte type is tried in full, which is 256 codes. For a wider one the range reaches
    // three past each end of the table: lin_baud_rate, with codes from 4800 to 19200, is tried
    // from 4797 to 19203, including the gaps between its rates.
    const std::int64_t lo = c.width == 1 ? c.type_min : *known.begin() - 3;
    const std::int64_t hi = c.width == 1 ? c.type_max : *known.rbegin() + 3;
    for (std::int64_t code = lo; code <= hi; ++code)
        probes.insert(code);
    for (const auto code : probes) {
        // Probes outside the type have to be dropped, not merely expected to fail: name_of narrows
        // its argument, so -1 on a two-byte unsigned type would really ask for 65535, and a
        // wrapped value could land on a code that has a row.
        if (code < c.type_min || code > c.type_max || known.count(code))
            continue;
        EXPECT_EQ(c.name_of(code), std::nullopt) << "code " << code;
    }
}

TEST_P(settings_enum_table, near_miss_texts_have_no_code) {
    const auto& c = GetParam();
    std::set<std::string> known;
    for (const auto& r : c.rows)
        known.emplace(r.name);
    // Each character goes through unsigned char, because tolower and toupper are undefined for
    // negative values other than EOF, and plain char may be signed.
    auto transformed = [](std::string_view s, int (*f)(int)) {
        std::string out(s);
        for (auto& ch : out)
            ch = static_cast<char>(f(static_cast<unsigned char>(ch)));
        return out;
    };
    for (const auto& r : c.rows) {
        // Six ways to be slightly off: other case, a space on either side, the last character
        // missing, and a trailing NUL, which counts as a character of the string. Taking one
        // character off assumes that no name is empty.
        const std::string misses[] = {
            transformed(r.name, [](int ch) { return std::tolower(ch); }),
            transformed(r.name, [](int ch) { return std::toupper(ch); }),
            " " + std::string(r.name),
            std::string(r.name) + " ",
            std::string(r.name.substr(0, r.name.size() - 1)),
            std::string(r.name) + '\0',
        };
        for (const auto& miss : misses) {
            // A changed text can be a real name. Upper case leaves "TDM2" as it is, and "1000000"
            // without its last digit is "100000", which has its own row in can_baud_rate.
            if (known.count(miss))
                continue;
            EXPECT_EQ(c.code_of(miss), std::nullopt) << "'" << miss << "'";
        }
    }
    // The serializers read "N/A" as "keep the stored code"; no table may name it.
    EXPECT_EQ(c.code_of("N/A"), std::nullopt);
    // Empty text is no name either, so a blank value cannot pass for a code.
    EXPECT_EQ(c.code_of(""), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(all, settings_enum_table, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<enum_case>& info) {
                             // The label replaces the default numeric suffix, so a failure names
                             // the enumeration and a filter can pick it out.
                             return info.param.label;
                         });

} // namespace
} // namespace qor::core
