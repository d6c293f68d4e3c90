/*
 * Checks the 936-byte block of the largest layout here against a hand-written list of offsets, a
 * stored tree and random blocks. One group of tests compares the positions of members and the
 * values read from chosen bytes. The other reads a tree and writes it back, to show that a write
 * changes the bits it owns and no others. Lengths below 936 run on heap blocks of just that size.
 * The random blocks carry a mask of owned bits beside their bytes, and the write tests build their
 * expected bytes from it.
 */
#include "core/settings/onyx2_settings.h"
#include "tests/core/settings/layout_cases.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <typeinfo>
#include <utility>

namespace {

using namespace qor::core;
using namespace qor::testing;

using serializer = settings_serializer<onyx2_settings>;

// The block as the device stores it: key and offset of every keyed member in
// block order.
std::vector<std::pair<std::string, std::size_t>> const layout = {
    {"enable_performance_blast_test", 0},
    {"dwcan_1", 2},
    {"dwcan_8", 24},
    {"dwcan_2", 46},
    {"dwcan_3", 68},
    {"dwcan_4", 90},
    {"dwcan_5", 112},
    {"dwcan_6", 134},
    {"dwcan_7", 156},
    {"swcan_1", 178},
    {"net_enables_1", 192},
    {"swcan_2", 194},
    {"net_enables_2", 208},
    {"lsftcan_1", 210},
    {"lsftcan_2", 222},
    {"lin_1", 234},
    {"misc_io_initial_ddr", 244},
    {"lin_2", 246},
    {"misc_io_initial_latch", 256},
    {"lin_3", 258},
    {"misc_io_report_period", 268},
    {"lin_4", 270},
    {"misc_io_on_report_events", 280},
    {"lin_5", 282},
    {"misc_io_analog_enable", 292},
    {"ain_sample_period", 294},
    {"ain_threshold", 296},
    {"pwr_man_timeout", 298},
    {"pwr_man_enable", 302},
    {"enable_network_on_boot", 304},
    {"iso15765_offset", 306},
    {"iso9141_kwp_enable_reserved", 308},
    {"kline_1", 310},
    {"iso_parity_1", 424},
    {"kline_2", 426},
    {"iso_parity_2", 540},
    {"kline_3", 542},
    {"iso_parity_3", 656},
    {"kline_4", 658},
    {"iso_parity_4", 772},
    {"iso_enable_tester_resistor_1", 774},
    {"iso_enable_tester_resistor_2", 776},
    {"iso_enable_tester_resistor_3", 778},
    {"iso_enable_tester_resistor_4", 780},
    {"idle_wakeup_net_enables_1", 782},
    {"idle_wakeup_net_enables_2", 784},
    {"net_enables_3", 786},
    {"idle_wakeup_net_enables_3", 788},
    {"can_switch_mode", 790},
    {"text_api", 792},
    {"can_terminations", 864},
    {"lin_6", 872},
    {"ethernet", 882},
    {"slave_vnet_a", 890},
    {"slave_vnet_b", 892},
    {"flags", 894},
    {"digital_io_threshold_ticks", 898},
    {"digital_io_threshold_enable", 900},
    {"time_sync", 902},
    {"disk", 906},
    {"ethernet_2", 920},
};

// Offsets of the top-level members that have no key. They are kept apart from the list above so
// that a member that gains or loses its key fails the test even when no offset moves.
std::vector<std::size_t> const reserved_offsets = {1, 305, 775, 777, 779, 781};

std::string read_fixture(char const* name) {
    // PD_SOURCE_DIR comes from the build, so the test does not depend on the directory it is
    // started in. A file that cannot be opened gives an empty text, and the comparison in the
    // caller then fails.
    std::ifstream in(std::string(PD_SOURCE_DIR) + "/tests/core/settings/fixtures/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A heap block of exactly `n` bytes, so that any access past it is caught.
std::unique_ptr<unsigned char[]> exact(bytes const& from, std::size_t n) {
    // `n` must not exceed the size of `from`. With `n` of 0 the block has no bytes to read at all.
    auto out = std::make_unique<unsigned char[]>(n);
    std::copy(from.begin(), from.begin() + static_cast<long>(n), out.get());
    return out;
}

random_block random_onyx2(unsigned seed) {
    // The seed alone decides the block, so a failure reported for one seed can be run again.
    std::mt19937_64 rng(seed);
    return make_random_block<onyx2_settings>(rng);
}

TEST(Onyx2Settings, MembersSitWhereTheDeviceKeepsThem) {
    std::vector<std::pair<std::string, std::size_t>> keyed;
    std::vector<std::size_t> unkeyed;
    // Walks the members in declaration order and sorts them into keyed and reserved ones. The
    // index `i` is a compile-time constant, which is why it can serve as a template argument.
    // Comparing whole vectors checks names, offsets and order at once, so a member inserted or
    // resized in the structure shows up at the first offset it shifts.
    reflect::for_each_field<onyx2_settings>([&](auto i) {
        using M = reflect::field_type<onyx2_settings, i>;
        std::size_t const offset = reflect::field_offset<onyx2_settings, i>;
        if constexpr (is_reserved<M>::value)
            unkeyed.push_back(offset);
        else
            keyed.emplace_back(std::string(reflect::field_name<onyx2_settings, i>()), offset);
    });
    EXPECT_EQ(keyed, layout);
    EXPECT_EQ(unkeyed, reserved_offsets);

    event_manager events;
    auto made = isettings_serializer::create(device_type{0}, &events);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_size(), 936u);
    isettings_serializer const& ser = *made;
    // Given a reference to a polymorphic object, typeid names the object's real class, so this
    // proves that device code 0 is bound to the serializer of this layout.
    EXPECT_EQ(typeid(ser), typeid(serializer));
}

TEST(Onyx2Settings, ZeroBlockReadsAsEveryStructureReadsZeros) {
    recorder r;
    auto ser = onyx2_settings::make_serializer(&r.events);
    bytes block(936, 0);
    value const tree = ser->get(block.data(), 936);
    EXPECT_EQ(tree, yaml(read_fixture("onyx2_zero.yml"))) << tree.encode_yaml();
    // The offset is signed, which a zero does not show in its digits, so the type is checked
    // separately.
    EXPECT_EQ(tree.get("iso15765_offset").get_type(), value_type::integer);

    // Codes that zero does not name, in walk order.
    std::vector<std::string> expected;
    // The order matters because the events are compared as a sequence: dwcan_8 is stored second,
    // and lin_6 comes after the four K-Lines. Eight CAN channels and ten baud rates make 18
    // events.
    for (char const* can :
         {"dwcan_1", "dwcan_8", "dwcan_2", "dwcan_3", "dwcan_4", "dwcan_5", "dwcan_6", "dwcan_7"})
        expected.push_back(
            traced({std::string("Reading ") + can, "Reading fd_baud_rate"}, "Invalid option: 0"));
    auto lin = [&](char const* key) {
        expected.push_back(
            traced({std::string("Reading ") + key, "Reading baud_rate"}, "Invalid option: 0"));
    };
    for (char const* key : {"lin_1", "lin_2", "lin_3", "lin_4", "lin_5", "kline_1", "kline_2",
                            "kline_3", "kline_4", "lin_6"})
        lin(key);
    EXPECT_EQ(r.take(), expected);

    // The tree holds N/A wherever zero has no name. The write must accept each N/A and leave the
    // byte alone, so a block that starts as zeros has to stay zeros.
    bytes copy(936, 0);
    EXPECT_TRUE(ser->set(tree, copy.data(), 936));
    EXPECT_EQ(copy, block);
    r.expect_clean();
}

TEST(Onyx2Settings, RandomBlocksWriteBackBitForBit) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        recorder r;
        serializer ser(&r.events);
        random_block b = random_onyx2(seed);
        value const tree = ser.get(b.bytes.data(), 936);
        EXPECT_EQ(tree.get_object().size(), 61u);
        // Every bit the tree owns inverted; the write must restore each one
        // and leave the reserved bytes and bits alone.
        bytes inverted = b.bytes;
        // A set bit in `owned` is one the tree carries. With a byte 0x5A and a mask 0x0F the
        // inverted byte is 0x55, and the write must bring back 0x5A. Without the inversion, a
        // member that is never written would go unnoticed.
        for (std::size_t i = 0; i < inverted.size(); ++i)
            inverted[i] ^= b.owned[i];
        EXPECT_TRUE(ser.set(tree, inverted.data(), 936));
        EXPECT_EQ(inverted, b.bytes);
        // Covers both the read and the write: the random blocks must hold only codes that have
        // names, or a read would report an invalid option here.
        EXPECT_EQ(r.take(), std::vector<std::string>{});
    }
}

TEST(Onyx2Settings, KeysOfShortBlocks) {
    std::vector<std::string> const first_28 = {
        "enable_performance_blast_test",
        "dwcan_1",
        "dwcan_8",
        "dwcan_2",
        "dwcan_3",
        "dwcan_4",
        "dwcan_5",
        "dwcan_6",
        "dwcan_7",
        "swcan_1",
        "net_enables_1",
        "swcan_2",
        "net_enables_2",
        "lsftcan_1",
        "lsftcan_2",
        "lin_1",
        "misc_io_initial_ddr",
        "lin_2",
        "misc_io_initial_latch",
        "lin_3",
        "misc_io_report_period",
        "lin_4",
        "misc_io_on_report_events",
        "lin_5",
        "misc_io_analog_enable",
        "ain_sample_period",
        "ain_threshold",
        "pwr_man_timeout",
    };
    struct row {
        unsigned length;
        std::size_t keys;
    };
    random_block b = random_onyx2(3);
    // Bytes 298 to 301 are pwr_man_timeout, and byte 935 is the last of the block. Fixed values
    // there make the checks on cut members independent of the random bytes: 34 12 is the half that
    // a length of 300 leaves, and FF is what a length of 935 must not show.
    b.bytes[298] = 0x34;
    b.bytes[299] = 0x12;
    b.bytes[935] = 0xFF;
    for (row const& c :
         {row{936, 61}, row{935, 61}, row{300, 28}, row{10, 2}, row{1, 1}, row{0, 0}}) {
        SCOPED_TRACE(c.length);
        // Events are not examined here, since a code cut short may read as a number without a
        // name.
        event_manager events;
        serializer ser(&events);
        auto block = exact(b.bytes, c.length);
        value const tree = ser.get(block.get(), c.length);
        ASSERT_EQ(tree.get_object().size(), c.keys);
        std::set<std::string> keys, expected;
        for (auto const& [key, member] : tree.get_object())
            keys.insert(key);
        for (auto const& [key, offset] : layout) {
            // A member gets its key as soon as its first byte lies inside the length, even if the
            // rest does not. A length of 10 therefore gives two keys, for offsets 0 and 2, and a
            // length of 935 still gives all 61 because ethernet_2 starts at 920.
            if (offset < c.length)
                expected.insert(key);
        }
        EXPECT_EQ(keys, expected);
        if (c.length == 300) {
            EXPECT_EQ(keys, std::set<std::string>(first_28.begin(), first_28.end()));
            // Only two of the four bytes are inside the length, and the missing high bytes count
            // as zero, so the result is 0x00001234.
            EXPECT_EQ(tree.get("pwr_man_timeout"), value(0x1234ul));
        }
        if (c.length == 10) {
            // The block ends eight bytes into dwcan_1, yet the nested keys must all be reachable,
            // with brp_1 reading 0.
            EXPECT_EQ(tree.get("dwcan_1").get("tq_timing").get("brp_1"), value(0ul));
        }
    }
    // The last byte of the second Ethernet port is missing from 935 bytes.
    event_manager events;
    serializer ser(&events);
    auto block = exact(b.bytes, 935);
    // The structure keeps its full set of keys when its last byte is cut off. That byte is FF in
    // the source block, so a flag stored there would read as true if the byte were still used;
    // tc10_fwd, for one, is its top bit.
    auto const ext = ser.get(block.get(), 935).get("ethernet_2").get("extended_flags");
    for (char const* key :
         {"cut_through", "snf_tap", "disable_tap", "tx_receipts", "tcp_comm", "tc10_fwd"})
        EXPECT_EQ(ext.get(key), value(false)) << key;
    EXPECT_EQ(ext.get("port_dest"), value(0ul));
}

TEST(Onyx2Settings, BytesAtTheirOffsets) {
    struct probe {
        std::size_t offset;
        char const* bytes;
        std::vector<std::string> path;
        char const* value; // YAML
        std::vector<std::string> events{};
    };
    // Each probe puts a few bytes at one offset of a zero block and names the path where they must
    // appear. Numbers are little-endian: CD AB gives 0xABCD = 43981, and FE FF in the signed
    // offset gives -2. In byte 11 of dwcan_2, C0 sets the top two bits, so can_clk is 3. FF at
    // offset 1 must leave the first member at 0, since that byte is reserved. The IP address keeps
    // its bytes in reading order.
    std::vector<probe> const probes = {
        {0, "7F", {"enable_performance_blast_test"}, "127"},
        {1, "FF", {"enable_performance_blast_test"}, "0"},
        {24, "03", {"dwcan_8", "mode"}, "Listen Only"},
        {46 + 11, "C0", {"dwcan_2", "flags", "can_clk"}, "3"},
        {192, "34 12", {"net_enables_1"}, "4660"},
        {302, "02 00", {"pwr_man_enable"}, "Instant Wakeup"},
        {302,
         "03 00",
         {"pwr_man_enable"},
         "N/A",
         {traced({"Reading pwr_man_enable"}, "Invalid option: 3")}},
        {304, "02", {"enable_network_on_boot"}, "true"},
        {306, "FE FF", {"iso15765_offset"}, "-2"},
        {308, "01 80", {"iso9141_kwp_enable_reserved"}, "32769"},
        {540, "02 00", {"iso_parity_2"}, "Odd"},
        {658 + 112, "01", {"kline_4", "enable_checksum"}, "true"},
        {780, "01", {"iso_enable_tester_resistor_4"}, "true"},
        {786, "CD AB", {"net_enables_3"}, "43981"},
        {790, "02 00", {"can_switch_mode"}, "SW CAN"},
        {792 + 24, "05", {"text_api", "net_enables"}, "5"},
        {864, "01 02 03 04 05 06 07 08", {"can_terminations"}, "578437695752307201"},
        {872, "00 4B", {"lin_6", "baud_rate"}, "!str 19200"},
        {894, "10", {"flags", "enable_default_logger"}, "true"},
        {898, "E8 03", {"digital_io_threshold_ticks"}, "1000"},
        {903, "01", {"time_sync", "slave_enable"}, "true"},
        {908, "00 00 00 80", {"disk", "disk_enables"}, "2147483648"},
        {922, "C0 A8 00 01", {"ethernet_2", "ip"}, "192.168.0.1"},
        {935, "80", {"ethernet_2", "extended_flags", "tc10_fwd"}, "true"},
    };
    for (auto const& p : probes) {
        SCOPED_TRACE(p.offset);
        recorder r;
        serializer ser(&r.events);
        bytes block(936, 0);
        bytes const b = hex(p.bytes);
        std::copy(b.begin(), b.end(), block.begin() + static_cast<long>(p.offset));
        value const tree = ser.get(block.data(), 936);
        // `at` steps through references into `tree`, so the tree has to outlive the loop and the
        // comparison.
        value const* at = &tree;
        for (auto const& key : p.path)
            at = &at->get(key);
        EXPECT_EQ(*at, yaml(p.value));
        auto texts = r.take();
        // The zero bytes around the probe report codes without names as well. Matching the whole
        // ending removes just code 0, so the event for code 3 in pwr_man_enable stays to be
        // compared.
        std::erase_if(texts, [](std::string const& t) {
            return t.ends_with("Invalid option: 0"); // zero codes of the rest of the block
        });
        EXPECT_EQ(texts, p.events);
    }
}

// A tree read from block B written into block A: the bytes in `from_b` must
// carry B's serialized bits, every other byte must stay A's.
TEST(Onyx2Settings, WritesTouchOnlyWhatTheyMay) {
    random_block const a = random_onyx2(11);
    random_block b = random_onyx2(12);
    event_manager quiet;
    value const full = serializer(&quiet).get(b.bytes.data(), 936);
    // A tree with a single key, to show that members missing from a tree are left as they are in
    // the block.
    auto only = [&](char const* key) {
        return value(value::object_t{{key, full.get(key)}});
    };
    // Copies the full tree and replaces the one value at `path`, so the shared tree stays valid
    // for the other rows.
    auto with = [&](std::vector<std::string> const& path, value v) {
        value tree = full;
        value* at = &tree;
        for (auto const& key : path)
            at = &at->get(key);
        *at = std::move(v);
        return tree;
    };
    // Half-open: `from` is the first byte taken from B and `to` is one past the last.
    struct range {
        std::size_t from, to;
    };
    struct row {
        char const* name;
        value tree;
        unsigned length;
        std::vector<range> from_b;
        bool result;
        std::string event;
    };
    // A refused value ends the write at that member, and what was written before it stays. The bad
    // fd_mode sits 12 bytes into dwcan_8, so B's bits reach up to 24 + 12 = 36. The short
    // init_table is 8 bytes into kline_2 and is refused before any step is written, which gives
    // 434. When the length ends inside a member, as 300 does in pwr_man_timeout, the bytes before
    // the end are still written and the result is true.
    std::vector<row> const rows = {
        {"everything", full, 936, {{0, 936}}, true, ""},
        {"only the second Ethernet port", only("ethernet_2"), 936, {{920, 936}}, true, ""},
        {"only the eighth CAN channel, second in the block",
         only("dwcan_8"),
         936,
         {{24, 46}},
         true,
         ""},
        {"only the sixth LIN channel", only("lin_6"), 936, {{872, 882}}, true, ""},
        {"only the flags", only("flags"), 936, {{894, 898}}, true, ""},
        {"a parity without a name stops the walk after the K-Line before it",
         with({"iso_parity_2"}, value("Even Odd")),
         936,
         {{0, 540}},
         false,
         traced({"Writing iso_parity_2"}, "Invalid option: Even Odd")},
        {"a rejected CAN member leaves the channels after it alone",
         with({"dwcan_8", "fd_mode"}, value("Turbo")),
         936,
         {{0, 24 + 12}},
         false,
         traced({"Writing dwcan_8", "Writing fd_mode"}, "Invalid option: Turbo")},
        {"a K-Line table of three steps",
         with({"kline_2", "init_table"}, value(value::array_t(3))),
         936,
         {{0, 426 + 8}},
         false,
         traced({"Writing kline_2", "Writing init_table"}, "Expected array of 16 elements")},
        {"a signed offset out of range",
         with({"iso15765_offset"}, value(40000ul)),
         936,
         {{0, 306}},
         false,
         traced({"Writing iso15765_offset"},
                "Expected signed integer from -32768 to 32767, got 40000")},
        {"nothing from the length on", full, 900, {{0, 900}}, true, ""},
        {"a block ending inside a number", full, 300, {{0, 300}}, true, ""},
        {"a block ending inside a CAN channel", full, 10, {{0, 10}}, true, ""},
        {"a zero length writes nothing", full, 0, {}, true, ""},
    };
    for (auto const& c : rows) {
        SCOPED_TRACE(c.name);
        recorder r;
        serializer ser(&r.events);
        // For a length of 0 the block keeps its full size, so there are bytes to compare and a
        // stray write can be seen. Other rows get a block of just `length` bytes.
        std::size_t const n = c.length == 0 ? 936 : c.length;
        auto block = exact(a.bytes, n);
        EXPECT_EQ(ser.set(c.tree, block.get(), c.length), c.result);
        bytes expected(a.bytes.begin(), a.bytes.begin() + static_cast<long>(n));
        // Owned bits come from B and the remaining bits stay as in A. With A 0x3C, B 0xA5 and a
        // mask 0x0F the expected byte is 0x05 | 0x30 = 0x35. Bytes outside the ranges keep the
        // value copied from A.
        for (auto const& [from, to] : c.from_b)
            for (std::size_t i = from; i < to; ++i)
                expected[i] = static_cast<unsigned char>((b.bytes[i] & b.owned[i]) |
                                                         (a.bytes[i] & ~b.owned[i]));
        EXPECT_EQ(bytes(block.get(), block.get() + n), expected);
        // An empty `event` means that no event may appear, so the comparison also catches a write
        // that succeeds but still reports something.
        EXPECT_EQ(r.take(),
                  c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
        r.expect_clean();
    }
}

} // namespace
