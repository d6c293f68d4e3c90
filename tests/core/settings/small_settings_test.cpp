// Time sync, disk and device flag structures.
#include "core/settings/disk_settings.h"
#include "core/settings/onyx3_flags.h"
#include "core/settings/timesync_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace qor::core;
using namespace qor::testing;

using flags4 = bit_pack<onyx3_flags, 4>;

// Each % marks the place of one flag's value. The names follow bit order, from bit 0 to bit 5.
constexpr char const* all_flags = "disable_usb_check_on_boot: %, enable_latency_test: %, "
                                  "bus_message_to_android: %, enable_pc_ethernet_comm: %, "
                                  "enable_default_logger: %, enable_default_upload: %";

// Puts the given text in place of each % and copies the other characters, so "false" gives a tree
// with all six flags false.
std::string flag_tree(char const* each) {
    std::string out = "{";
    for (char const* p = all_flags; *p != '\0'; ++p)
        out += *p == '%' ? std::string(each) : std::string(1, *p);
    return out + "}";
}

TEST(SmallSettings, BlocksReadAndWriteBack) {
    read_case const sync[] = {
        {"time sync", "01 00 03 07", 4,
         "{master_enable: true, slave_enable: false, master_network: 3, slave_network: 7}"},
        {"two bytes", "00 01 03 07", 2, "{master_enable: false, slave_enable: true}"},
        {"empty block", "01 00 03 07", 0, "{}"},
    };
    check_reads<time_sync_settings>(sync);

    // disk_enables starts at offset 2 with its low byte first: 05 01 is 5 + 1 * 256 = 261. A block
    // of three bytes keeps only the 05, and the missing bytes count as zero.
    read_case const disk[] = {
        {"disk, reserved bytes kept", "02 01 05 01 00 00 11 22 33 44 55 66 77 88", 14,
         "{disk_layout: 2, disk_format: 1, disk_enables: 261}"},
        {"enables cut short", "02 01 05 01", 3,
         "{disk_layout: 2, disk_format: 1, disk_enables: 5}"},
        {"empty block", "02", 0, "{}"},
    };
    check_reads<disk_settings>(disk);

    // The table takes a pointer into this string, so it must be a named local that lives until the
    // check is done.
    std::string const all_false = flag_tree("false");
    // 0x21 is bits 0 and 5, the first and last flag. 0xC0 is bits 6 and 7, which belong to no
    // flag, so that block must read as all false.
    read_case const flags[] = {
        {"first and last flag", "21 00 00 00", 4,
         "{disable_usb_check_on_boot: true, enable_latency_test: false, "
         "bus_message_to_android: false, enable_pc_ethernet_comm: false, "
         "enable_default_logger: false, enable_default_upload: true}"},
        {"bits above the six flags", "C0 FF FF FF", 4, all_false.c_str()},
    };
    check_reads<flags4>(flags);

    recorder r;
    EXPECT_EQ(settings_serializer<time_sync_settings>(&r.events).get_size(), 4u);
    EXPECT_EQ(settings_serializer<disk_settings>(&r.events).get_size(), 14u);
    EXPECT_EQ(settings_serializer<bit_pack<onyx3_flags>>(&r.events).get_size(), 6u);
    EXPECT_EQ(settings_serializer<flags4>(&r.events).get_size(), 6u);
}

TEST(SmallSettings, Writes) {
    // In the second case master_enable is stored before 256 is refused, so the failed write still
    // leaves 01 in the first byte.
    write_case const sync[] = {
        {"network numbers", "00*4", 4, "{slave_enable: true, slave_network: 9}", true,
         "00 01 00 09"},
        {"network number too large",
         "00*4",
         4,
         "{master_enable: true, master_network: 256}",
         false,
         "01 00 00 00",
         {traced({"Writing master_network"}, "Expected unsigned integer from 0 to 255, got 256")}},
    };
    check_writes<time_sync_settings>(sync);

    // 00*6 AA*8 means six zero bytes and eight AA bytes, 14 in all. The AA bytes are reserved and
    // must survive. A layout of -1 fails at the first member, so disk_format is not stored either.
    write_case const disk[] = {
        {"enables little-endian, reserved kept", "00*6 AA*8", 14, "{disk_enables: 261}", true,
         "00 00 05 01 00 00 AA*8"},
        {"negative layout",
         "00*6 AA*8",
         14,
         "{disk_layout: -1, disk_format: 1}",
         false,
         "00*6 AA*8",
         {traced({"Writing disk_layout"}, "Expected unsigned integer from 0 to 255, got -1")}},
    };
    check_writes<disk_settings>(disk);

    std::string const all_true = flag_tree("true");
    std::string const all_false = flag_tree("false");
    // The flags fill bits 0 to 5, so setting them all gives 0x3F and clearing them in 0xFF leaves
    // 0xC0. enable_pc_ethernet_comm is bit 3, hence 08. A flag accepts the number 1 but refuses
    // text.
    write_case const flags[] = {
        {"all six set", "00 00 00 00", 4, all_true.c_str(), true, "3F 00 00 00"},
        {"all six cleared, upper bits kept", "FF FF FF FF", 4, all_false.c_str(), true,
         "C0 FF FF FF"},
        {"one flag", "00 00 00 00", 4, "{enable_pc_ethernet_comm: 1}", true, "08 00 00 00"},
        {"a flag of the wrong kind",
         "00 00 00 00",
         4,
         "{enable_latency_test: !str yes}",
         false,
         "00 00 00 00",
         {traced({"Writing enable_latency_test"}, "Expected bool")}},
    };
    check_writes<flags4>(flags);
}

} // namespace
