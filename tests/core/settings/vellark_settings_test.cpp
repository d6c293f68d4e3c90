// The VEL-Lark 2 and VEL-Lark 3 blocks: the same head, two and six T1S ports,
// and the capture module members beyond the device library's length.

#include "core/settings/vellark2_settings.h"
#include "core/settings/vellark3_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

using namespace qor::core;
using namespace qor::testing;

using offsets = std::vector<std::pair<std::string, std::size_t>>;

// Offsets 5 and 9 are absent on purpose: they are reserved bytes without a key, and the first test
// checks them through reserved_offsets. Both layouts copy this list and append their own members,
// so a change here moves both expectations.
offsets const head = {
    {"ecu_id", 0},   {"enable_performance_blast_test", 4},
    {"flags", 6},    {"enable_network_on_boot", 8},
    {"dwcan_1", 10}, {"dwcan_2", 32},
    {"kline_1", 54},
};

// Each gap to the next offset is a member's size: eth_t1s_1 at 392 takes 16 bytes and t1s_1 at 408
// takes 12, so the second port starts at 420. Here net_enables_2 comes after the T1S ports, which
// is why the shared list has to stop before the enable words.
offsets lark2_layout() {
    offsets out = head;
    offsets const rest = {
        {"net_enables_1", 172},
        {"can_terminations", 180},
        {"time_sync", 188},
        {"reporting", 192},
        {"iso15765_offset", 208},
        {"pwr_man_timeout", 210},
        {"pwr_man_enable", 214},
        {"eth_gptp", 216},
        {"text_api", 252},
        {"eth", 324},
        {"ae_general", 340},
        {"eth_t1", 360},
        {"ae_1", 376},
        {"eth_t1s_1", 392},
        {"t1s_1", 408},
        {"eth_t1s_2", 420},
        {"t1s_2", 436},
        {"net_enables_2", 448},
        {"lin_1", 456},
        {"t1s_ext_1", 466},
        {"t1s_ext_2", 482},
        {"cmp_global", 498},
        {"cmp_stream_data", 502},
    };
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// With net_enables_2 placed at 180, the members up to ae_1 sit eight bytes later than in the
// two-port layout: can_terminations moves from 180 to 188 and ae_1 from 376 to 384.
offsets lark3_layout() {
    offsets out = head;
    offsets const rest = {
        {"net_enables_1", 172},
        {"net_enables_2", 180},
        {"can_terminations", 188},
        {"time_sync", 196},
        {"reporting", 200},
        {"iso15765_offset", 216},
        {"pwr_man_timeout", 218},
        {"pwr_man_enable", 222},
        {"eth_gptp", 224},
        {"text_api", 260},
        {"eth", 332},
        {"ae_general", 348},
        {"eth_t1", 368},
        {"ae_1", 384},
    };
    out.insert(out.end(), rest.begin(), rest.end());
    // A port is 16 bytes of eth_t1s and 12 of t1s, hence the stride of 28. The last turn, k = 5,
    // gives eth_t1s_6 at 540 and t1s_6 at 556, which ends at 568 where lin_1 begins. Both names
    // are appended in one turn because the two records alternate in the block.
    for (std::size_t k = 0; k < 6; ++k) {
        out.emplace_back("eth_t1s_" + std::to_string(k + 1), 400 + 28 * k);
        out.emplace_back("t1s_" + std::to_string(k + 1), 416 + 28 * k);
    }
    out.emplace_back("lin_1", 568);
    // The extension records are not interleaved with the ports, so they need a loop of their own:
    // k = 5 gives 578 + 80 = 658, and that record ends at 674.
    for (std::size_t k = 0; k < 6; ++k)
        out.emplace_back("t1s_ext_" + std::to_string(k + 1), 578 + 16 * k);
    out.emplace_back("cmp_global", 674);
    out.emplace_back("cmp_stream_data", 678);
    return out;
}

TEST(VellarkSettings, MembersSitWhereTheDeviceKeepsThem) {
    // Comparing vectors checks the order of the keys as well as their offsets. The order matters
    // because a write follows it and stops at the first member it refuses.
    EXPECT_EQ(keyed_offsets<vellark2_settings>(), lark2_layout());
    EXPECT_EQ(keyed_offsets<vellark3_settings>(), lark3_layout());
    EXPECT_EQ(reserved_offsets<vellark2_settings>(), (std::vector<std::size_t>{5, 9}));
    EXPECT_EQ(reserved_offsets<vellark3_settings>(), (std::vector<std::size_t>{5, 9}));
    // The library's classes end where cmp_global begins.
    expect_library_records_on_members<vellark2_settings>("VELLark2Settings", 498);
    expect_library_records_on_members<vellark3_settings>("VELLark3Settings", 674);

    event_manager events;
    auto lark2 = isettings_serializer::create(device_type{6}, &events);
    auto lark3 = isettings_serializer::create(device_type{7}, &events);
    // A fatal assertion is needed here, since the pointers are dereferenced below.
    ASSERT_TRUE(lark2);
    ASSERT_TRUE(lark3);
    EXPECT_EQ(lark2->get_size(), 742u);
    EXPECT_EQ(lark3->get_size(), 918u);
    // Applied to a reference to a polymorphic class, typeid gives the dynamic type, so the
    // comparisons below tell which serializer the factory chose for each device number.
    isettings_serializer const& two = *lark2;
    isettings_serializer const& three = *lark3;
    EXPECT_EQ(typeid(two), typeid(settings_serializer<vellark2_settings>));
    EXPECT_EQ(typeid(three), typeid(settings_serializer<vellark3_settings>));
    using flags = bit_pack<latency_first_flags, 2>;
    EXPECT_EQ(settings_serializer<flags>(&events).get_size(), 2u);
}

TEST(VellarkSettings, EveryLengthReadsTheMembersThatBeginInside) {
    // Each pair is a block length and the number of keys read from it. Length 498 ends just before
    // cmp_global and gives 28 keys; 499 gives 29, although only one byte of that member is inside.
    // A length beyond the full block, such as 744, adds no key.
    key_count const lark2[] = {{0, 0},    {1, 1},    {498, 28}, {499, 29},
                               {500, 29}, {742, 30}, {744, 30}};
    check_length_sweep<vellark2_settings>(lark2);
    // The 40 keys below 674 are 7 from the head, 14 up to ae_1, 12 for the six ports, lin_1 and 6
    // extensions.
    key_count const lark3[] = {{0, 0}, {674, 40}, {675, 41}, {679, 42}, {918, 42}, {920, 42}};
    check_length_sweep<vellark3_settings>(lark3);
}

// Length 7 stops halfway through the two-byte flag word at offset 6.
TEST(VellarkSettings, RandomBlocksWriteBackBitForBit) {
    // The library's lengths, inside cmp_global and inside a stream's flags.
    check_random_round_trips<vellark2_settings>({7, 498, 500, 503});
    check_random_round_trips<vellark3_settings>({7, 674, 676, 679});
}

TEST(VellarkSettings, TheLibraryLengthLeavesTheCaptureModuleAlone) {
    std::mt19937_64 rng(11);
    random_block const a = make_random_block<vellark2_settings>(rng);
    recorder r;
    settings_serializer<vellark2_settings> ser(&r.events);
    bytes whole = a.bytes;
    // The tree is read at full length so that it already holds cmp_global for at() to replace. The
    // write then gets a tree with more keys than its 498 bytes have room for.
    value tree = ser.get(whole.data(), 742);
    tree.get_object().at("cmp_global") = yaml("{cmp_enabled: true, spare: 7, device_id: 4660}");
    tree.get_object().at("net_enables_2") = value(5ul);
    auto block = exact_copy(a.bytes, 498);
    EXPECT_TRUE(ser.set(tree, block.get(), 498));
    bytes expected(a.bytes.begin(), a.bytes.begin() + 498);
    // The number 5 is stored little-endian over eight bytes, so byte 448 takes the value and the
    // next seven become zero. Nothing else in the 498 bytes may differ.
    expected[448] = 5;
    std::fill(expected.begin() + 449, expected.begin() + 456, 0);
    EXPECT_EQ(bytes_of(block, 498), expected);

    // Two bytes of cmp_global: the rest of it reads as zero, and a write
    // gives back only the two.
    bytes two(a.bytes.begin(), a.bytes.begin() + 500);
    // Inside cmp_global the enable is byte 498, the spare is byte 499 and device_id starts at 500,
    // just past this cut.
    two[498] = 1;
    two[499] = 7;
    auto cut = exact_copy(two, 500);
    value const read = ser.get(cut.get(), 500);
    EXPECT_EQ(read.get("cmp_global"), yaml("{cmp_enabled: true, spare: 7, device_id: 0}"));
    EXPECT_FALSE(read.has("cmp_stream_data"));
    // The device_id given here has no room in the block, yet the write succeeds: what lies beyond
    // the length is dropped, not refused.
    EXPECT_TRUE(ser.set(yaml("{cmp_global: {cmp_enabled: false, spare: 9, device_id: 4660}}"),
                        cut.get(), 500));
    two[498] = 0;
    two[499] = 9;
    EXPECT_EQ(bytes_of(cut, 500), two);
    EXPECT_EQ(r.take(), std::vector<std::string>{});

    // A failing t1s_ext_6 ends the write before the capture module members.
    std::mt19937_64 rng3(12);
    random_block const b = make_random_block<vellark3_settings>(rng3);
    settings_serializer<vellark3_settings> ser3(&r.events);
    auto full = exact_copy(b.bytes, 918);
    EXPECT_FALSE(ser3.set(yaml("{t1s_ext_5: {enable_multi_id: true}, t1s_ext_6: "
                               "{enable_multi_id: x}, cmp_global: {cmp_enabled: true, spare: 1, "
                               "device_id: 1}}"),
                          full.get(), 918));
    bytes expected3 = b.bytes;
    // The record t1s_ext_5 starts at 578 + 4 * 16 = 642 and its enable is the first byte. It stays
    // written although the call returns false, because a failed write does not undo the members
    // before it.
    expected3[642] = 1;
    EXPECT_EQ(bytes_of(full, 918), expected3);
    EXPECT_EQ(r.take(), (std::vector<std::string>{traced(
                            {"Writing t1s_ext_6", "Writing enable_multi_id"}, "Expected bool")}));
    r.expect_clean();
}

// Offsets that differ between the two Larks.
struct lark_places {
    std::size_t offset; // iso15765_offset
    std::size_t power;  // pwr_man_enable
    // Full block length; the fill counts in the patterns are worked out from it.
    std::size_t size;
};

// Runs one set of write cases against either block. The cases rely on ecu_id at 0 and the flags at
// 6, which both layouts share, and take the rest from p.
template <class T> void check_lark_writes(lark_places const p) {
    // Builds a whole block of A5 with a few bytes replaced. For the 742-byte block, at(6, "F8 A5")
    // gives "A5*6 F8 A5 A5*734", since 742 - 6 - 2 = 734.
    auto at = [&](std::size_t offset, char const* bytes_there) {
        return "A5*" + std::to_string(offset) + " " + bytes_there + " A5*" +
               std::to_string(p.size - offset - hex(bytes_there).size());
    };
    std::string const all = "A5*" + std::to_string(p.size);
    // F8 has bits 0 to 2 clear, so setting bit 1 alone must give FA. These strings are named
    // locals so that the c_str() pointers in the table stay valid until the cases have run.
    std::string const flags_before = at(6, "F8 A5");
    std::string const flags_after = at(6, "FA A5");
    std::string const offset_ff = at(p.offset, "FF FF");
    std::string const power_2 = at(p.power, "02 00");
    // Expected after the refused flag: ecu_id is written first because it sits at offset 0, even
    // though the YAML names it after flags.
    std::string const ecu_zero = "00 00 00 00 A5*" + std::to_string(p.size - 4);
    std::string const events_offset = traced(
        {"Writing iso15765_offset"}, "Expected signed integer from -32768 to 32767, got 40000");
    write_case const cases[] = {
        {"only disable_usb_check_on_boot: bit 1, bits 0 and 2 to 15 kept", flags_before.c_str(),
         static_cast<unsigned>(p.size), "{flags: {disable_usb_check_on_boot: true}}", true,
         flags_after.c_str()},
        {"a text flag fails the write before the later members",
         all.c_str(),
         static_cast<unsigned>(p.size),
         "{flags: {enable_latency_test: x, disable_usb_check_on_boot: true}, ecu_id: 0, "
         "enable_network_on_boot: false}",
         false,
         ecu_zero.c_str(),
         {traced({"Writing flags", "Writing enable_latency_test"}, "Expected bool")}},
        {"a text ecu_id writes nothing",
         all.c_str(),
         static_cast<unsigned>(p.size),
         "{ecu_id: x, flags: {enable_latency_test: true}}",
         false,
         all.c_str(),
         {traced({"Writing ecu_id"}, "Expected unsigned integer")}},
        {"the signed offset refuses 40000, not cut",
         all.c_str(),
         static_cast<unsigned>(p.size),
         "{iso15765_offset: 40000}",
         false,
         all.c_str(),
         {events_offset}},
        {"-1 fits the signed offset", all.c_str(), static_cast<unsigned>(p.size),
         "{iso15765_offset: -1}", true, offset_ff.c_str()},
        {"a 16-bit power-management code", all.c_str(), static_cast<unsigned>(p.size),
         "{pwr_man_enable: Instant Wakeup}", true, power_2.c_str()},
        {"N/A keeps the code", all.c_str(), static_cast<unsigned>(p.size), "{pwr_man_enable: N/A}",
         true, all.c_str()},
    };
    check_writes<T>(cases);

    // 00 01 is the code 256, not 0.
    recorder r;
    // The random block reports nothing by itself, so the one message expected below comes from the
    // two bytes set here.
    std::mt19937_64 rng(5);
    bytes block = make_random_block<T>(rng).bytes;
    block[p.power] = 0;
    block[p.power + 1] = 1;
    value const tree = settings_serializer<T>(&r.events).get(block.data(), p.size);
    EXPECT_EQ(tree.get("pwr_man_enable"), value("N/A"));
    EXPECT_EQ(r.take(), (std::vector<std::string>{
                            traced({"Reading pwr_man_enable"}, "Invalid option: 256")}));
}

TEST(VellarkSettings, Writes) {
    // The three numbers are positional and must agree with iso15765_offset, pwr_man_enable and the
    // end of the block in the layouts above.
    check_lark_writes<vellark2_settings>({208, 214, 742});
    check_lark_writes<vellark3_settings>({216, 222, 918});
}

} // namespace
