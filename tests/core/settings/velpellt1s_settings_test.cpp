/*
 * Tests a 160-byte settings block with a single T1S port, from its offsets to exact bytes after a
 * write. The tree read from a block must write back to the same bytes, even when one code has no
 * name. Lengths below the full size are valid: members that begin beyond them are left out of
 * reads and skipped by writes. An empty block with a null pointer is the extreme case of that
 * rule.
 */
#include "core/settings/velpellt1s_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<velpellt1s_settings>;

// The keys t1s and t1s_ext carry no port number here, unlike in the Lark blocks, so a tree made
// for one does not fit the other. The final record, eth_gptp, takes 36 bytes from 124 to the end.
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"enable_performance_blast_test", 0},
    {"flags", 2},
    {"enable_network_on_boot", 4},
    {"net_enables_1", 6},
    {"net_enables_2", 14},
    {"reporting", 22},
    {"pwr_man_timeout", 38},
    {"pwr_man_enable", 42},
    {"ethernet", 44},
    {"ae_general", 60},
    {"eth_t1s", 80},
    {"t1s", 96},
    {"t1s_ext", 108},
    {"eth_gptp", 124},
};

TEST(VelpellT1sSettings, MembersSitWhereTheDeviceKeepsThem) {
    EXPECT_EQ(keyed_offsets<velpellt1s_settings>(), layout);
    EXPECT_EQ(reserved_offsets<velpellt1s_settings>(), (std::vector<std::size_t>{1, 5}));
    expect_library_records_on_members<velpellt1s_settings>("VELPellT1SSettings");

    event_manager events;
    auto made = isettings_serializer::create(device_type{11}, &events);
    // Fatal, since the pointer is dereferenced right below.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_size(), 160u);
    isettings_serializer const& ser = *made;
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(VelpellT1sSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // Both flag bits lie in byte 2, so three bytes read the flag word whole.
    key_count const rows[] = {{0, 0}, {3, 2}, {4, 2}, {5, 3}, {124, 13}, {160, 14}, {162, 14}};
    check_length_sweep<velpellt1s_settings>(rows);
}

TEST(VelpellT1sSettings, RandomBlocksWriteBackBitForBit) {
    // Inside the flag word, the PLCA flags and the gPTP settings.
    check_random_round_trips<velpellt1s_settings>({3, 102, 124, 140});
}

TEST(VelpellT1sSettings, ReadsAndWrites) {
    recorder r;
    serializer ser(&r.events);
    bytes block(160, 0);
    // Bits 0 and 1 are the two named flags, so 03 turns both on. The 3 at offset 42 has no name as
    // a power-management code and reads as N/A with one message.
    block[2] = 0x03;
    block[42] = 3;
    value const tree = ser.get(block.data(), 160);
    EXPECT_EQ(tree.get("flags"),
              yaml("{enable_latency_test: true, disable_usb_check_on_boot: true}"));
    EXPECT_EQ(tree.get("pwr_man_enable"), value("N/A"));
    EXPECT_EQ(r.take(),
              (std::vector<std::string>{traced({"Reading pwr_man_enable"}, "Invalid option: 3")}));
    // The copy already holds the unnamed 3. The write skips N/A and so leaves it there, which
    // makes the two blocks equal.
    bytes again = block;
    EXPECT_TRUE(ser.set(tree, again.data(), 160));
    EXPECT_EQ(again, block);

    // An empty block, as a device that sent no settings bytes leaves it.
    EXPECT_EQ(ser.get(nullptr, 0), value(value::object_t{}));
    // With length 0 no member begins inside the block, so the full tree is accepted, nothing is
    // stored and the call still returns true.
    EXPECT_TRUE(ser.set(tree, nullptr, 0));
    r.expect_clean();

    // The T1S case shows both records in one pattern: local_id is byte 96 + 3 = 99, and after
    // eight fill bytes enable_multi_id is byte 108, the first of t1s_ext. In the 124-byte case
    // eth_gptp would start exactly at the end, so it is passed over and the write succeeds with
    // the power code at 42. A text flag is refused before enable_network_on_boot at offset 4 is
    // reached.
    write_case const cases[] = {
        {"bits 2 to 15 kept with both flags off", "A5 A5 FF FF A5*156", 160,
         "{flags: {enable_latency_test: false, disable_usb_check_on_boot: false}}", true,
         "A5 A5 FC FF A5*156"},
        {"only disable_usb_check_on_boot: bit 1", "A5 A5 00 00 A5*156", 160,
         "{flags: {disable_usb_check_on_boot: true}}", true, "A5 A5 02 00 A5*156"},
        {"a text flag fails the write",
         "A5*160",
         160,
         "{flags: {enable_latency_test: x, disable_usb_check_on_boot: true}, "
         "enable_network_on_boot: true}",
         false,
         "A5*160",
         {traced({"Writing flags", "Writing enable_latency_test"}, "Expected bool")}},
        {"unnumbered T1S keys", "A5*160", 160,
         "{t1s: {local_id: 3}, t1s_ext: {enable_multi_id: true}}", true, "A5*99 03 A5*8 01 A5*51"},
        {"a 124-byte block leaves eth_gptp out", "A5*124", 124,
         "{pwr_man_enable: Instant Wakeup, eth_gptp: {neighbor_prop_delay: 1}}", true,
         "A5*42 02 00 A5*80"},
        {"a refused T1S member stops before gPTP",
         "A5*160",
         160,
         "{t1s: {local_id: x}, eth_gptp: {neighbor_prop_delay: 1}}",
         false,
         "A5*160",
         {traced({"Writing t1s", "Writing local_id"}, "Expected unsigned integer")}},
    };
    check_writes<velpellt1s_settings>(cases);
}

} // namespace
