/*
 * Checks how a byte block becomes a value tree and how a tree is written back, using small
 * structures in fx. Most tests build a fixture, which joins one serializer to one recorder, then
 * call get or set and compare the tree, the bytes and the recorded messages. layout_block and
 * layout_tree hold the same settings in both forms, so a change to one needs the matching change
 * in the other. The template helpers repeat the checks on random starting bytes, for blocks cut
 * short and for round trips.
 */
#include "core/settings/settings_serializer.h"
#include "sim/settings_blocks.h"
#include "tests/core/settings/recorder.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fx {

using namespace qor::core;

// The codes have gaps, so a position in the map is not a code: Five comes third but is stored as
// 5. Wide, 16, needs five bits and cannot fit the 4-bit type field of flags. Codes such as 7 and 9
// have no name, and the read tests rely on that.
enum class kind : std::uint8_t { none = 0, one = 1, five = 5, wide = 16 };
inline enum_map<kind> const kind_mp{
    {kind::none, "None"}, {kind::one, "One"}, {kind::five, "Five"}, {kind::wide, "Wide"}};
// The argument only selects the overload by its type. Since the function shares a namespace with
// kind, argument-dependent lookup can find it from an unqualified call.
inline enum_map<kind> const& enum_map_for(kind) noexcept {
    return kind_mp;
}

// 4 bits, 1 reserved, 1, 2: one byte.
struct flags {
    bit_field<kind, 4> type;
    reserved_bits<1> gap;
    bit_field<bool, 1> on;
    bit_field<std::uint8_t, 2> level;
};

struct channel {
    kind mode;
    bit_pack<flags> flag;
};
static_assert(sizeof(channel) == 2);

// The tests index this by number: id is at 0, ch at 2, modes at 4, the reserved bytes at 7, ip at
// 9, mac at 13, chans at 19, offset at 23 and last at 25. Moving or resizing a member means
// updating layout_block and indices such as block[22].
struct layout {
    le<std::uint16_t> id;
    channel ch;
    packed_array<kind, 3> modes;
    reserved<std::uint16_t> qor_core_reserved__3;
    ipv4_address ip;
    mac_address mac;
    packed_array<channel, 2> chans;
    le<std::int16_t> offset;
    bool last;
};
static_assert(sizeof(layout) == 26);

struct six {
    std::uint8_t a, b, c, d, e, f;
};

struct head {
    le<std::uint32_t> id;
    le<std::uint16_t> w;
};

// h covers offsets 0 to 5 and words starts at 6, so a four-byte block ends inside h, between its
// id and w.
struct twenty_two {
    head h;
    packed_array<le<std::uint16_t>, 8> words;
};
static_assert(sizeof(twenty_two) == 22);

// `b` straddles the end of a 3-byte block.
struct straddle {
    std::uint8_t a;
    le<std::uint32_t> b;
    std::uint8_t c;
};

// Six one-bit flags in four bytes.
struct six_flags {
    bit_field<bool, 1> f0, f1, f2, f3, f4, f5;
};
struct wide_pack {
    bit_pack<six_flags, 4> flags;
    std::uint8_t after;
};
static_assert(sizeof(wide_pack) == 5);

struct seven {
    packed_array<kind, 7> items;
};

} // namespace fx

namespace {

using namespace qor::core;
using qor::testing::recorder;
using qor::testing::traced;
using bytes = std::vector<unsigned char>;
using obj_t = value::object_t;
using arr_t = value::array_t;

value u(unsigned long n) {
    return value(n);
}
value s(char const* t) {
    return value(t);
}

// r is declared before ser, so the event manager exists when ser receives its address and is
// destroyed after ser.
template <class T> struct fixture {
    recorder r;
    settings_serializer<T> ser{&r.events};
};

// A layout block with every member known.
bytes layout_block() {
    // Numbers have their low byte first: 0x34, 0x12 is 0x1234, and 0xFE, 0xFF is -2 as a signed
    // 16-bit value. The reserved bytes and the first gap bit are non-zero.
    return {
        0x34, 0x12,                         // id
        0x05, 0b10110001,                   // ch: mode Five; flags type One, gap 1, on 1, level 2
        0x00, 0x01,       0x05,             // modes
        0xEE, 0xEE,                         // reserved
        10,   0,          0,    1,          // ip
        1,    2,          3,    4, 5, 0xAB, // mac
        0x01, 0b00000000,                   // chans[0]
        0x00, 0b11100101,                   // chans[1]: flags type Five, gap 0, on 1, level 3
        0xFE, 0xFF,                         // offset -2
        0x01,                               // last
    };
}

value channel_tree(char const* mode, char const* type, bool on, unsigned long level) {
    return value(
        obj_t{{"mode", s(mode)},
              {"flag", value(obj_t{{"type", s(type)}, {"on", value(on)}, {"level", u(level)}})}});
}

// The reserved member and the gap bit have no key here. Tests compare whole trees, so an extra key
// in a read fails just as a missing one does.
value layout_tree() {
    return value(obj_t{
        {"id", u(0x1234)},
        {"ch", channel_tree("Five", "One", true, 2)},
        {"modes", value(arr_t{s("None"), s("One"), s("Five")})},
        {"ip", s("10.0.0.1")},
        {"mac", s("01:02:03:04:05:ab")},
        {"chans", value(arr_t{channel_tree("One", "None", false, 0),
                              channel_tree("None", "Five", true, 3)})},
        {"offset", value(-2l)},
        {"last", value(true)},
    });
}

TEST(SettingsSerializer, ReadsEveryMemberKind) {
    fixture<fx::layout> f;
    bytes block = layout_block();
    EXPECT_EQ(f.ser.get(block.data(), block.size()), layout_tree());
    EXPECT_TRUE(f.r.texts.empty());
    f.r.expect_clean();
    EXPECT_EQ(f.ser.get_size(), 26u);
}

TEST(SettingsSerializer, WritesEveryMemberKindAndKeepsReservedBytesAndBits) {
    fixture<fx::layout> f;
    bytes block(sizeof(fx::layout), 0x00);
    block[7] = block[8] = 0x5A;
    EXPECT_TRUE(f.ser.set(layout_tree(), block.data(), block.size()));
    bytes expected = layout_block();
    expected[3] &= ~0x10; // the reserved bit of ch.flag keeps the destination's 0
    expected[7] = expected[8] = 0x5A;
    EXPECT_EQ(block, expected);
    EXPECT_TRUE(f.r.texts.empty());
    f.r.expect_clean();
}

// A member is read when its first byte lies below the length. Length 3 gives a, b and c; at length
// 9 the three bytes past the structure add nothing.
TEST(SettingsSerializer, ShortBlocksYieldOnlyMembersThatBeginInside) {
    struct length_case {
        unsigned length;
        std::vector<std::string> keys;
    };
    std::vector<length_case> const cases{
        {0, {}},
        {3, {"a", "b", "c"}},
        {6, {"a", "b", "c", "d", "e", "f"}},
        {9, {"a", "b", "c", "d", "e", "f"}},
    };
    for (auto const& c : cases) {
        fixture<fx::six> f;
        // At least one byte is allocated because data() on an empty vector may be null; get still
        // receives length 0.
        bytes block(std::max(c.length, 1u), 7);
        value const tree = f.ser.get(block.data(), c.length);
        ASSERT_TRUE(tree.is_object());
        std::vector<std::string> keys;
        for (auto const& [k, v] : tree.get_object()) {
            keys.push_back(k);
            EXPECT_EQ(v, u(7));
        }
        EXPECT_EQ(keys, c.keys) << "length " << c.length;
        f.r.expect_clean();
    }

    // A sub-structure that begins inside is read in full, missing bytes as zero.
    fixture<fx::twenty_two> f;
    // The four bytes fill id. w starts at offset 4, where the block ends, yet appears as 0 because
    // h began inside. words starts at offset 6, outside both the block and h, and is left out.
    bytes block{1, 2, 3, 4};
    EXPECT_EQ(f.ser.get(block.data(), 4),
              value(obj_t{{"h", value(obj_t{{"id", u(0x04030201)}, {"w", u(0)}})}}));
    fixture<fx::straddle> g;
    // b starts at offset 1 with two of its four bytes present, so 0x11, 0x22 gives 0x2211. c
    // starts at offset 5 and is absent.
    bytes three{9, 0x11, 0x22};
    EXPECT_EQ(g.ser.get(three.data(), 3), value(obj_t{{"a", u(9)}, {"b", u(0x2211)}}));
}

TEST(SettingsSerializer, LongBlocksLeaveTheExtraBytesAlone) {
    fixture<fx::layout> f;
    bytes block = layout_block();
    block.insert(block.end(), {0xC1, 0xC2, 0xC3});
    EXPECT_EQ(f.ser.get(block.data(), block.size()), layout_tree());
    // The 0x77 filler makes a write past offset 25 visible in the last three bytes.
    bytes out(block.size(), 0x77);
    EXPECT_TRUE(f.ser.set(layout_tree(), out.data(), out.size()));
    EXPECT_EQ(bytes(out.end() - 3, out.end()), (bytes{0x77, 0x77, 0x77}));
    f.r.expect_clean();
}

// Short blocks live in exact-size heap buffers, so a write at or beyond the
// length trips AddressSanitizer. A short write must give exactly the first
// bytes of the same write into a full block.
template <class T> void check_short_writes(value const& tree, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    // The full write and each short write start from these same bytes, so whatever set leaves
    // alone also matches in the comparison.
    auto const initial = qor::testing::make_random_block<T>(rng).bytes;
    fixture<T> full;
    bytes whole = initial;
    bool const whole_ok = full.ser.set(tree, whole.data(), whole.size());
    for (unsigned len = 0; len <= sizeof(T); ++len) {
        SCOPED_TRACE("length " + std::to_string(len));
        fixture<T> f;
        auto heap = std::make_unique<unsigned char[]>(len);
        std::copy(initial.begin(), initial.begin() + len, heap.get());
        bool const ok = f.ser.set(tree, heap.get(), len);
        EXPECT_EQ(bytes(heap.get(), heap.get() + len), bytes(whole.begin(), whole.begin() + len));
        // Results are compared only at full length, since a shorter block may end before a member
        // that the full write rejects.
        if (len == sizeof(T)) {
            EXPECT_EQ(ok, whole_ok);
        }
        (void)f.ser.get(heap.get(), len);
        f.r.expect_clean();
    }
}

TEST(SettingsSerializer, ShortWritesNeverTouchBytesAtOrBeyondTheLength) {
    check_short_writes<fx::layout>(layout_tree(), 1);
    check_short_writes<fx::straddle>(value(obj_t{{"a", u(1)}, {"b", u(0xA1B2C3D4)}, {"c", u(3)}}),
                                     2);
    check_short_writes<fx::wide_pack>(
        value(obj_t{{"flags", value(obj_t{{"f5", value(true)}, {"f0", value(true)}})},
                    {"after", u(0x42)}}),
        3);

    fixture<fx::straddle> f;
    auto heap = std::make_unique<unsigned char[]>(3);
    heap[0] = heap[1] = heap[2] = 0;
    // b stores D4 and C3 at offsets 1 and 2, and its other two bytes are dropped. c would start at
    // offset 5, so its key has no effect and the write still succeeds.
    EXPECT_TRUE(f.ser.set(value(obj_t{{"b", u(0xA1B2C3D4)}, {"c", u(3)}}), heap.get(), 3));
    EXPECT_EQ(bytes(heap.get(), heap.get() + 3), (bytes{0, 0xD4, 0xC3}));
}

// One write into a copy of layout_block. An empty after can stand for "unchanged" because a real
// result here has 26 bytes.
struct write_case {
    char const* label;
    value tree;
    bool result;
    std::vector<std::string> events;
    bytes after; // empty: unchanged
};

// Members are written in layout order and the first failure ends the write with false. Earlier
// members stay stored, so false does not mean that the block is unchanged.
TEST(SettingsSerializer, WriteStopsAtTheFirstFailingMember) {
    auto with = [](std::initializer_list<std::pair<char const*, value>> members) {
        obj_t o;
        for (auto const& [k, v] : members)
            o.emplace(k, v);
        return value(std::move(o));
    };
    bytes const base = layout_block();
    auto changed = [&](std::initializer_list<std::pair<std::size_t, unsigned char>> at) {
        bytes b = base;
        for (auto [i, v] : at)
            b[i] = v;
        return b;
    };
    // Several failing cases also set last to false; offset 25 keeping its 1 shows that writing
    // stopped. With the mode Bogus, id has already become 02 01. With "nope" at index 2, offsets 4
    // and 5 have already become 5 and 0. The N/A case repeats the on and level of the base, so an
    // unchanged block shows that both codes were kept.
    std::vector<write_case> const cases{
        {"no known key", with({{"unknown", u(1)}}), true, {}, {}},
        {"reserved key ignored", with({{"qor_core_reserved__3", u(0)}}), true, {}, {}},
        {"second member wrong kind",
         with({{"id", u(0x0102)},
               {"ch", channel_tree("Bogus", "One", true, 2)},
               {"last", value(false)}}),
         false,
         {traced({"Writing ch", "Writing mode"}, "Invalid option: Bogus")},
         changed({{0, 0x02}, {1, 0x01}})},
        {"array of wrong length",
         with({{"modes", value(arr_t{s("One")})}, {"last", value(false)}}),
         false,
         {traced({"Writing modes"}, "Expected array of 3 elements")},
         {}},
        {"array given as text",
         with({{"modes", s("One")}}),
         false,
         {traced({"Writing modes"}, "Expected array of 3 elements")},
         {}},
        {"element fails: earlier elements stay written",
         with({{"modes", value(arr_t{s("Five"), s("None"), s("nope")})}, {"last", value(false)}}),
         false,
         {traced({"Writing modes", "Writing array index 2"}, "Invalid option: nope")},
         changed({{4, 0x05}, {5, 0x00}})},
        {"bad address",
         with({{"ip", s("10.0.0.256")}, {"mac", s("00:00:00:00:00:00")}}),
         false,
         {traced({"Writing ip"}, "Invalid IPv4 address: 10.0.0.256")},
         {}},
        {"integer out of range",
         with({{"id", u(65536)}}),
         false,
         {traced({"Writing id"}, "Expected unsigned integer from 0 to 65535, got 65536")},
         {}},
        {"N/A keeps the code", with({{"ch", channel_tree("N/A", "N/A", true, 2)}}), true, {}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        fixture<fx::layout> f;
        bytes block = base;
        EXPECT_EQ(f.ser.set(c.tree, block.data(), block.size()), c.result);
        EXPECT_EQ(f.r.take(), c.events);
        EXPECT_EQ(block, c.after.empty() ? base : c.after);
        f.r.expect_clean();
    }
}

TEST(SettingsSerializer, BitPackFieldsKeepTheirPositions) {
    // One byte: type bits 0-3, reserved bit 4, on bit 5, level bits 6-7.
    struct pack_case {
        char const* label;
        unsigned char before;
        value flag;
        bool result;
        unsigned char after;
        std::string event;
    };
    auto flag = [](std::initializer_list<std::pair<char const*, value>> members) {
        obj_t o;
        for (auto const& [k, v] : members)
            o.emplace(k, v);
        return value(std::move(o));
    };
    // A field's position does not depend on which keys are present. From 0b00011111, on false
    // clears bit 5 and level 1 puts 01 in bits 6 and 7, giving 0b01011111. When level 4 is
    // refused, type None has already been stored, so the byte ends as 0 rather than its original
    // 1.
    std::vector<pack_case> const cases{
        {"all fields", 0x00, flag({{"type", s("Five")}, {"on", value(true)}, {"level", u(3)}}),
         true, 0b11100101, ""},
        {"first key absent: the others still land on bits 5 and 6-7", 0b00011111,
         flag({{"on", value(false)}, {"level", u(1)}}), true, 0b01011111, ""},
        {"reserved bit kept", 0b00010000, flag({{"type", s("One")}}), true, 0b00010001, ""},
        {"N/A keeps the field's bits", 0b00001111, flag({{"type", s("N/A")}, {"level", u(2)}}),
         true, 0b10001111, ""},
        {"bool stores 1 or 0", 0x00, flag({{"on", u(7)}}), true, 0b00100000, ""},
        {"value wider than the field is refused", 0b00000001,
         flag({{"type", s("None")}, {"level", u(4)}}), false, 0b00000000,
         "Expected unsigned integer from 0 to 3, got 4"},
        {"code wider than the field is refused", 0b00000001, flag({{"type", s("Wide")}}), false,
         0b00000001, "Option Wide does not fit in 4 bits"},
        {"unknown name is refused", 0b11000001, flag({{"type", s("Two")}, {"level", u(0)}}), false,
         0b11000001, "Invalid option: Two"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        fixture<fx::channel> f;
        // The tree has no mode key, so the first byte must stay 0x01.
        bytes block{0x01, c.before};
        value const tree(obj_t{{"flag", c.flag}});
        EXPECT_EQ(f.ser.set(tree, block.data(), 2), c.result);
        EXPECT_EQ(int(block[1]), int(c.after));
        EXPECT_EQ(block[0], 0x01);
        // An empty event means that no message is expected. Otherwise the message text picks the
        // inner frame: the range error contains "unsigned" and belongs to level, while the option
        // errors belong to type. A case that fails in another field needs this choice extended.
        auto const expected =
            c.event.empty()
                ? std::vector<std::string>{}
                : std::vector<std::string>{traced(
                      {"Writing flag",
                       std::string("Writing ") +
                           (c.event.find("unsigned") != std::string::npos ? "level" : "type")},
                      c.event)};
        EXPECT_EQ(f.r.take(), expected);
        f.r.expect_clean();
    }

    // Reading: an unnamed code is "N/A" with its event; the reserved bit is ignored.
    fixture<fx::channel> f;
    // The low bits 1001 are code 9, which has no name. Bit 5 sets on and bits 6-7 give level 1.
    // Bit 4 is the gap and does not reach the tree.
    bytes block{0x00, 0b01111001};
    EXPECT_EQ(
        f.ser.get(block.data(), 2),
        value(obj_t{
            {"mode", s("None")},
            {"flag", value(obj_t{{"type", s("N/A")}, {"on", value(true)}, {"level", u(1)}})}}));
    EXPECT_EQ(f.r.take(), (std::vector<std::string>{
                              traced({"Reading flag", "Reading type"}, "Invalid option: 9")}));

    // A pack wider than its fields: six flags in four bytes.
    fixture<fx::wide_pack> w;
    // The first byte sets bits 0 and 5, so f0 and f5 are true. The three 0xFF bytes belong to the
    // pack but to no flag, and after follows them at offset 4.
    bytes wide{0b00100001, 0xFF, 0xFF, 0xFF, 0x33};
    value const t = w.ser.get(wide.data(), 5);
    EXPECT_EQ(t.get("flags").get_object().size(), 6u);
    EXPECT_EQ(t.get("flags").get("f5"), value(true));
    EXPECT_EQ(t.get("flags").get("f4"), value(false));
    EXPECT_EQ(t.get("after"), u(0x33));
    EXPECT_EQ((settings_serializer<bit_pack<fx::six_flags, 4>>(nullptr).get_size()), 6u);
}

// An unnamed code does not stop a read. Each one gives its own message, in layout order, with
// frames running from the outer member inwards. modes[1] still holds One, so index 1 is missing
// from the list.
TEST(SettingsSerializer, FramesNameThePathInOrder) {
    fixture<fx::layout> f;
    bytes block = layout_block();
    block[2] = 9;            // ch.mode
    block[4] = block[6] = 9; // modes[0], modes[2]
    block[22] = 0b11100111;  // chans[1].flag.type 7
    (void)f.ser.get(block.data(), block.size());
    EXPECT_EQ(f.r.take(),
              (std::vector<std::string>{
                  traced({"Reading ch", "Reading mode"}, "Invalid option: 9"),
                  traced({"Reading modes", "Reading array index 0"}, "Invalid option: 9"),
                  traced({"Reading modes", "Reading array index 2"}, "Invalid option: 9"),
                  traced({"Reading chans", "Reading array index 1", "Reading flag", "Reading type"},
                         "Invalid option: 7"),
              }));
    f.r.expect_clean();

    // Each element of a seven-element array is written under its own index.
    for (std::size_t bad = 0; bad < 7; ++bad) {
        fixture<fx::seven> g;
        arr_t items(7, s("One"));
        items[bad] = s("x");
        bytes b(7, 0);
        EXPECT_FALSE(g.ser.set(value(obj_t{{"items", value(items)}}), b.data(), 7));
        EXPECT_EQ(g.r.take(), (std::vector<std::string>{traced(
                                  {"Writing items", "Writing array index " + std::to_string(bad)},
                                  "Invalid option: x")}));
        // Elements before the bad one hold 1, the code of One; the bad one and those after it keep
        // their initial 0.
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_EQ(b[i], i < bad ? 1 : 0) << "element " << i;
        g.r.expect_clean();
    }
}

// A tree of the wrong shape is handled differently from a bad value: set throws instead of
// returning false. expect_clean runs after the catch, so it sees the state left once the exception
// has unwound the nested writes.
TEST(SettingsSerializer, WrongShapedTreeThrowsAndLeavesTheTraceClean) {
    struct throw_case {
        char const* label;
        value tree;
    };
    std::vector<throw_case> const cases{
        {"tree not an object", u(1)},
        {"sub-structure not an object", value(obj_t{{"id", u(7)}, {"ch", u(1)}})},
        {"bit pack not an object",
         value(obj_t{{"ch", value(obj_t{{"mode", s("One")}, {"flag", s("x")}})}})},
        {"array element not an object",
         value(obj_t{{"chans", value(arr_t{channel_tree("One", "One", true, 1), u(3)})}})},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        fixture<fx::layout> f;
        bytes block = layout_block();
        try {
            f.ser.set(c.tree, block.data(), block.size());
            ADD_FAILURE() << "no exception";
        } catch (std::runtime_error const& e) {
            EXPECT_STREQ(e.what(), "qor::core::value error: Attempted to get non object value");
        }
        f.r.expect_clean();
    }
    // Nothing lies inside a zero length, so nothing is looked up.
    fixture<fx::layout> f;
    // The vector has one byte to give a usable pointer, while the length passed is 0. At full
    // length the same tree, u(1), throws, as the first case above shows.
    bytes block(1);
    EXPECT_TRUE(f.ser.set(u(1), block.data(), 0));
}

// Reads one random block and writes its tree over a different random block, so copied bits can be
// told from kept ones. The source's owned mask says which bits of each byte must come from the
// source; the rest must stay as they were in the destination.
template <class T> void check_round_trips(std::uint64_t seed) {
    // One generator serves all rounds, so the blocks vary while a failure can be repeated from the
    // same seed.
    std::mt19937_64 rng(seed);
    for (int round = 0; round < 50; ++round) {
        auto const src = qor::testing::make_random_block<T>(rng);
        auto dst = qor::testing::make_random_block<T>(rng).bytes;
        auto const dst_before = dst;
        fixture<T> f;
        bytes read = src.bytes;
        value const tree = f.ser.get(read.data(), read.size());
        ASSERT_TRUE(f.ser.set(tree, dst.data(), dst.size()));
        // An unnamed code would read as N/A with a message, and writing N/A keeps the
        // destination's code, so the comparison below needs blocks that hold only named codes.
        EXPECT_TRUE(f.r.texts.empty());
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            // With a mask of 0xEF, for instance, bit 4 must keep the destination's value and the
            // other seven bits must equal the source.
            unsigned const m = src.owned[i];
            ASSERT_EQ(dst[i] & m, src.bytes[i] & m) << "byte " << i;
            ASSERT_EQ(dst[i] & ~m & 0xFF, dst_before[i] & ~m & 0xFF)
                << "reserved bits of byte " << i;
        }
        EXPECT_EQ(f.ser.get(dst.data(), dst.size()), tree);
        f.r.expect_clean();
    }
}

TEST(SettingsSerializer, RandomBlocksRoundTrip) {
    check_round_trips<fx::layout>(11);
    check_round_trips<fx::wide_pack>(12);
    check_round_trips<fx::twenty_two>(13);
}

} // namespace
