/*
 * Checks the mapping between network codes, their names and their family index tables, and the
 * enable bits kept for each code. The first tests call free functions: code to name and back,
 * index to code, family membership, the fill helpers and bit access in a single integer. The
 * net_enables tests then spread codes over a list of bound value nodes, mostly through bound_tree.
 * The expected values are plain ints; net() turns them into cm_net and codes() turns results back
 * for comparing.
 */
#include "core/device/cm_net.h"
#include "core/device/net_enables.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qor::core;

namespace {

// The cast keeps the low eight bits, so callers stay within 0 to 255. 255 is the code the tests
// expect from a failed lookup.
cm_net net(int code) {
    return cm_net{static_cast<std::uint8_t>(code)};
}

// Order and duplicates are kept, so comparing the result also checks the order in which nets were
// appended.
std::vector<int> codes(std::vector<cm_net> const& nets) {
    std::vector<int> out;
    for (auto n : nets) {
        out.push_back(static_cast<int>(n));
    }
    return out;
}

} // namespace

TEST(network_vocabulary, names_and_lookups_round_trip_for_every_code) {
    // 100 is the last code with a name; 101 is tested as "Invalid" below. The round trip also
    // rules out two codes sharing a name, because the shared name could come back as one of them
    // only.
    for (int code = 0; code <= 100; ++code) {
        std::string const name = network_to_string(net(code));
        EXPECT_NE(name, "Invalid") << code;
        EXPECT_EQ(static_cast<int>(network_from_string(name)), code) << name;
    }
    // Two names swapped in both directions would survive the round trip, so some literal names are
    // pinned here, including both ends of the range.
    struct {
        int code;
        char const* name;
    } const fixed[] = {
        {0, "DW CAN 01"},     {1, "DW CAN 08"},  {16, "ISO9141/KeyWord 2000/K-Line 01"},
        {28, "Ethernet DAQ"}, {62, "DW CAN 09"}, {75, "MDIO 01"},
        {100, "LIN 16"}};
    for (auto const& c : fixed) {
        EXPECT_STREQ(network_to_string(net(c.code)), c.name);
    }
    EXPECT_STREQ(network_to_string(net(101)), "Invalid");
    EXPECT_STREQ(network_to_string(cm_net_invalid), "Invalid");
}

TEST(network_vocabulary, from_string_takes_aliases_and_refuses_near_misses) {
    // Codes 29 and 57 accept two spellings each, while 60 has no "SFP" alias. A change of case, a
    // trailing space and the empty string all give 255: nothing is trimmed or folded.
    struct {
        char const* name;
        int code;
    } const cases[] = {
        {"Ethernet 10G 01", 29}, {"SFP Ethernet 01", 29}, {"Ethernet 10G 02", 57},
        {"SFP Ethernet 02", 57}, {"Ethernet 10G 03", 60}, {"SFP Ethernet 03", 255},
        {"dw can 01", 255},      {"DW CAN 01 ", 255},     {"", 255},
        {"Invalid", 255},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(static_cast<int>(network_from_string(c.name)), c.code) << c.name;
    }
}

TEST(network_vocabulary, family_index_tables) {
    // The index given to get starts at 1, and members lists the codes in index order, so get(i)
    // must equal members[i - 1].
    struct family {
        char const* name;
        cm_net (*get)(int);
        bool (*is)(cm_net);
        std::vector<int> members;
    };
    // Index order is not numeric order: dwcan index 8 is code 1, which follows code 33. Sorting
    // these lists would break the lookup checks.
    std::vector<family> const families = {
        {"dwcan",
         get_dwcan,
         is_dwcan,
         {0, 5, 8, 14, 15, 32, 33, 1, 62, 63, 64, 65, 66, 67, 68, 69}},
        {"lin", get_lin, is_lin, {2, 3, 11, 12, 23, 34, 70, 71, 93, 94, 95, 96, 97, 98, 99, 100}},
        {"kline", get_kline, is_kline, {16, 17, 18, 19}},
        {"ae", get_ae, is_ae, {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 83, 84, 85, 86}},
        {"ethernet", get_ethernet, is_ethernet, {29, 57, 60}},
        {"spi", get_spi, is_spi, {72, 73, 87, 88, 89, 90, 91, 92}},
        {"i2c", get_i2c, is_i2c, {53, 54, 55, 56}},
    };
    for (auto const& f : families) {
        SCOPED_TRACE(f.name);
        int const size = static_cast<int>(f.members.size());
        for (int i = 1; i <= size; ++i) {
            EXPECT_EQ(static_cast<int>(f.get(i)), f.members[static_cast<std::size_t>(i - 1)]);
        }
        // Zero, one past the end and a negative index must give cm_net_invalid rather than read
        // outside the table.
        EXPECT_EQ(f.get(0), cm_net_invalid);
        EXPECT_EQ(f.get(size + 1), cm_net_invalid);
        EXPECT_EQ(f.get(-1), cm_net_invalid);
        // Membership is exactly the index table.
        for (int code = 0; code <= 255; ++code) {
            // The loop runs through 255, so the codes without a name must belong to no family
            // either.
            bool const listed =
                std::find(f.members.begin(), f.members.end(), code) != f.members.end();
            EXPECT_EQ(f.is(net(code)), listed) << code;
        }
    }
}

TEST(network_vocabulary, families_without_index_tables) {
    for (int code = 0; code <= 255; ++code) {
        // These four codes count as CAN although the dwcan index table does not hold them, so
        // is_can is wider than is_dwcan.
        bool const other_can = code == 6 || code == 7 || code == 27 || code == 35;
        EXPECT_EQ(is_can(net(code)), is_dwcan(net(code)) || other_can) << code;
        EXPECT_EQ(is_a2b(net(code)), code == 58 || code == 59) << code;
    }
    EXPECT_FALSE(is_dwcan(net(27)));
    // Code 28 is named "Ethernet DAQ" yet is no member of the ethernet family: membership follows
    // the table, not the name.
    EXPECT_FALSE(is_ethernet(net(28)));
}

TEST(network_vocabulary, fill_appends_in_index_order) {
    // The element already present must survive, which shows that the fill functions append and do
    // not clear.
    std::vector<cm_net> out{net(4)};
    // Both bounds are included: indexes 1 to 3 of lin are codes 2, 3 and 11.
    fill_lin(out, 1, 3);
    EXPECT_EQ(codes(out), (std::vector<int>{4, 2, 3, 11}));
    out.clear();
    // kline has four entries, so index 5 appends the invalid code 255 instead of being skipped.
    fill_kline(out, 3, 5);
    EXPECT_EQ(codes(out), (std::vector<int>{18, 19, 255}));
    out.clear();
    // A first index above the last is an empty range and appends nothing.
    fill_ae(out, 5, 4);
    EXPECT_TRUE(out.empty());
    // The calls add 1 and 62, then 60, then 255 and 72 (spi index 0 is invalid), then 56.
    fill_dwcan(out, 8, 9);
    fill_ethernet(out, 3, 3);
    fill_spi(out, 0, 1);
    fill_i2c(out, 4, 4);
    EXPECT_EQ(codes(out), (std::vector<int>{1, 62, 60, 255, 72, 56}));
}

TEST(network_vocabulary, enable_words_use_the_code_modulo_their_width) {
    // 21 modulo 16 is 5, and 0x0020 is bit 5. Code 20 falls on bit 4, which is clear.
    EXPECT_TRUE(get_network_enable_16(0x0020, net(21)));
    EXPECT_FALSE(get_network_enable_16(0x0020, net(20)));
    EXPECT_TRUE(get_network_enable_8(0x80, net(15)));
    EXPECT_TRUE(get_network_enable_32(0x80000000u, net(63)));
    EXPECT_TRUE(get_network_enable_64(0x8000000000000000ull, net(63)));
    EXPECT_TRUE(get_network_enable_64(1ull << 36, net(100)));

    std::uint8_t w8 = 0xFF;
    // 9 modulo 8 is 1, so 0xFF loses 0x02 and becomes 0xFD; the other bits stay.
    set_network_enable_8(w8, net(9), false);
    EXPECT_EQ(w8, 0xFD);
    std::uint16_t w16 = 0;
    set_network_enable_16(w16, net(31), true);
    EXPECT_EQ(w16, 0x8000);
    std::uint32_t w32 = 0xFFFFFFFFu;
    set_network_enable_32(w32, net(32), false);
    EXPECT_EQ(w32, 0xFFFFFFFEu);
    std::uint64_t w64 = 0;
    // Code 63 sets the top bit, and code 64 wraps round to bit 0 of the same word.
    set_network_enable_64(w64, net(63), true);
    set_network_enable_64(w64, net(64), true);
    EXPECT_EQ(w64, 0x8000000000000001ull);
}

namespace {

// The common binding: three 16-bit words and one 64-bit word.
struct bound_tree {
    value words[4] = {value(0ul), value(0ul), value(0ul), value(0ul)};
    // Holds the addresses of words, so a copied tree would go on writing into the original.
    net_enables enables;
    bound_tree() {
        // The order of these calls fixes the code ranges: 0 to 15, 16 to 31, 32 to 47, and the
        // 64-bit word from 48 on.
        enables.add(&words[0], net_enable_size::bits_16);
        enables.add(&words[1], net_enable_size::bits_16);
        enables.add(&words[2], net_enable_size::bits_16);
        enables.add(&words[3], net_enable_size::bits_64);
    }
};

} // namespace

TEST(net_enables, codes_at_the_word_boundaries) {
    // The bit is the code modulo the width of its word, not its distance from the first code of
    // that word. Code 48 opens the 64-bit word yet uses bit 48, while code 64 uses bit 0 and code
    // 100 bit 36.
    struct {
        int code;
        int word;
        unsigned long bit;
    } const cases[] = {{0, 0, 0},   {15, 0, 15}, {16, 1, 0}, {31, 1, 15}, {32, 2, 0},  {47, 2, 15},
                       {48, 3, 48}, {63, 3, 63}, {64, 3, 0}, {70, 3, 6},  {100, 3, 36}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        // A fresh tree for each case, so the other three words must read zero.
        bound_tree t;
        EXPECT_EQ(t.enables.find(net(c.code)), &t.words[c.word]);
        t.enables.set(net(c.code), true);
        EXPECT_TRUE(t.enables.get(net(c.code)));
        for (int w = 0; w < 4; ++w) {
            unsigned long const expected = w == c.word ? 1ul << c.bit : 0ul;
            ASSERT_TRUE(t.words[w].is_uint());
            EXPECT_EQ(t.words[w].get_uint(), expected) << "word " << w;
        }
        t.enables.set(net(c.code), false);
        EXPECT_FALSE(t.enables.get(net(c.code)));
        EXPECT_EQ(t.words[c.word].get_uint(), 0ul);
    }
}

TEST(net_enables, codes_beyond_the_bound_words) {
    net_enables none;
    EXPECT_FALSE(none.get(net(0)));
    EXPECT_EQ(none.find(net(0)), nullptr);
    // A null node is not added, so the count stays 0.
    none.add(nullptr, net_enable_size::bits_16);
    EXPECT_EQ(none.num(), 0u);

    value word(0ul);
    net_enables one({{&word, net_enable_size::bits_32}});
    EXPECT_EQ(one.num(), 1u);
    one.set(net(32), true); // beyond the one word: nothing
    EXPECT_EQ(word.get_uint(), 0ul);
    EXPECT_FALSE(one.get(net(32)));
    EXPECT_EQ(one.find_enable(net(32)), nullptr);
    // Codes 0 and 31 share the single 32-bit word, so both lookups must return the same entry.
    EXPECT_EQ(one.find_enable(net(31)), &one.find_enable(net(0))[0]);
}

TEST(net_enables, word_nodes_of_other_kinds) {
    // A signed node can be read, but writing turns it into an unsigned one: 0x10 with bit 0 set
    // becomes the unsigned 0x11.
    value signed_word(static_cast<long>(0x10));
    net_enables::enable_num e{&signed_word, net_enable_size::bits_16};
    EXPECT_TRUE(e.get(net(4)));
    e.set(net(0), true);
    ASSERT_TRUE(signed_word.is_uint());
    EXPECT_EQ(signed_word.get_uint(), 0x11ul);

    // Bits above the word's width are dropped on read and write.
    value wide(0x10001ul);
    // 0x10001 is cut to 0x0001. Code 16 then reads bit 0, and setting bit 1 stores 0x3, without
    // the old high bit.
    net_enables::enable_num w{&wide, net_enable_size::bits_16};
    EXPECT_TRUE(w.get(net(16))); // bit 0
    w.set(net(1), true);
    EXPECT_EQ(wide.get_uint(), 0x3ul);

    value flag(true);
    // A boolean true reads as 1, so bit 0 is set.
    net_enables::enable_num b{&flag, net_enable_size::bits_16};
    EXPECT_TRUE(b.get(net(0)));

    value text(std::string("x"));
    net_enables::enable_num t{&text, net_enable_size::bits_16};
    // Text that is no number throws on read and on write; it does not count as a disabled network.
    EXPECT_THROW(t.get(net(0)), value_conversion_exception);
    EXPECT_THROW(t.set(net(0), true), value_conversion_exception);
}
