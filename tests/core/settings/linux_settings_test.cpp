/*
 * Checks a block of eight bytes in which the first three carry one switch and two enumerations,
 * while the other five are reserved and must neither get a key nor change on a write. Read rows, a
 * sweep over lengths and write rows go through the shared check functions, and a few direct calls
 * on the serializer cover the rest.
 */
#include "core/settings/linux_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

TEST(LinuxSettings, ReadsAndWrites) {
    read_case const reads[] = {
        {"golden settings, reserved bytes marked", "01 01 01 11 22 33 44 55", 8,
         "{allow_boot: true, use_external_wifi_antenna: External, ethernet_config_port: "
         "Ethernet 01}"},
        {"two bytes", "00 00 01 00*5", 2,
         "{allow_boot: false, use_external_wifi_antenna: Internal}"},
        {"an antenna without a name",
         "00 07 00 00*5",
         8,
         "{allow_boot: false, use_external_wifi_antenna: N/A, ethernet_config_port: USB}",
         {traced({"Reading use_external_wifi_antenna"}, "Invalid option: 7")},
         false},
    };
    check_reads<onyx3_linux_settings>(reads);
    // Each pair is a length and the number of keys it yields. The three members take one byte
    // each, so keys grow with the length up to 3, and the reserved bytes 3 to 7 add none.
    key_count const rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {8, 3}};
    check_length_sweep<onyx3_linux_settings>(rows);

    // The reserved bytes hold distinct nonzero values, so a write that strays into them shows up.
    constexpr char const* marked = "00 00 00 11 22 33 44 55";
    // An enumeration here is set by name only: the number 1 is looked up as the text "1" and
    // refused, although byte value 1 does have a name. N/A is accepted and leaves the byte as it
    // was, which is how an unnamed code such as 07 survives a read and a write.
    write_case const writes[] = {
        {"one port by name", marked, 8, "{ethernet_config_port: Ethernet 01}", true,
         "00 00 01 11 22 33 44 55"},
        {"N/A keeps the antenna", "01 07 00 00*5", 8, "{use_external_wifi_antenna: N/A}", true,
         "01 07 00 00*5"},
        {"names are matched exactly",
         marked,
         8,
         "{ethernet_config_port: ethernet 01}",
         false,
         marked,
         {traced({"Writing ethernet_config_port"}, "Invalid option: ethernet 01")}},
        {"numbers and bools are looked up as text",
         marked,
         8,
         "{use_external_wifi_antenna: 1}",
         false,
         marked,
         {traced({"Writing use_external_wifi_antenna"}, "Invalid option: 1")}},
        {"a bool as text",
         marked,
         8,
         "{use_external_wifi_antenna: true}",
         false,
         marked,
         {traced({"Writing use_external_wifi_antenna"}, "Invalid option: true")}},
        {"a list is no name",
         marked,
         8,
         "{use_external_wifi_antenna: [1]}",
         false,
         marked,
         {traced({"Writing use_external_wifi_antenna"}, "Expected string")}},
        {"a bad boot switch stops before the enumerations",
         marked,
         8,
         "{allow_boot: maybe, use_external_wifi_antenna: External, ethernet_config_port: USB}",
         false,
         marked,
         {traced({"Writing allow_boot"}, "Expected bool")}},
    };
    check_writes<onyx3_linux_settings>(writes);

    recorder r;
    settings_serializer<onyx3_linux_settings> ser(&r.events);
    // A switch byte of 2 must read as true, not just a byte of 1.
    bytes block = hex("02 00 00 00*5");
    EXPECT_EQ(ser.get(block.data(), 8).get("allow_boot"), value(true));
    EXPECT_EQ(ser.get_size(), 8u);
    EXPECT_TRUE(ser.set(value(3l), block.data(), 0)); // a zero length looks at nothing
}

} // namespace
