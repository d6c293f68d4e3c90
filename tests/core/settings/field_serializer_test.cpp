/*
 * Checks the conversion of single members between raw bytes and values, one member type at a time,
 * without a record around them. Each table row goes through a local check_reads or check_writes,
 * which calls field_serializer directly on a byte buffer and compares the value or the bytes and
 * the events recorded. The types in fx give the enumeration tests codes with known gaps, a
 * duplicate, two-byte storage and a negative. The last test measures allocations through global
 * counters, so the order of its steps matters.
 */
#include "core/settings/field_serializer.h"
#include "tests/core/settings/recorder.h"
#include "tests/support/counted_new.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace fx {

using namespace qor::core;

// Code 5 is listed twice: its name is the first row's, both names give 5.
enum class mode8 : std::uint8_t { off = 0, on = 1, five = 5 };
// Codes 2 to 4 and everything above 5 are left without a name, which the tests need for their N/A
// cases.
inline enum_map<mode8> const mode8_mp{
    {mode8::off, "Off"}, {mode8::on, "On"}, {mode8::five, "Five"}, {mode8::five, "Also five"}};
// The argument is unnamed because its type alone picks the map. The function stands in the
// namespace of its enumeration, so argument-dependent lookup finds it from any other namespace.
inline enum_map<mode8> const& enum_map_for(mode8) noexcept {
    return mode8_mp;
}

// A name longer than a string keeps without its own buffer.
enum class long_named : std::uint8_t { port = 3 };
// The name has 24 characters, more than the 15 or 22 that the common standard libraries keep
// inside a string, so copying it into one would show up as an allocation.
inline enum_map<long_named> const long_named_mp{{long_named::port, "External (isoSPI) port B"}};
inline enum_map<long_named> const& enum_map_for(long_named) noexcept {
    return long_named_mp;
}

// The two bytes of the code differ, so a swapped byte order cannot pass: stored low byte first it
// is 02 01.
enum class mode16 : std::uint16_t { wide = 0x0102 };
inline enum_map<mode16> const mode16_mp{{mode16::wide, "Wide"}};
inline enum_map<mode16> const& enum_map_for(mode16) noexcept {
    return mode16_mp;
}

// The negative code needs the sign kept both in lookup and in messages. Read as unsigned, FF FF FF
// FF would be 4294967295 and find no name.
enum class signed32 : std::int32_t { minus_one = -1, seven = 7 };
inline enum_map<signed32> const signed32_mp{{signed32::minus_one, "Minus one"},
                                            {signed32::seven, "Seven"}};
inline enum_map<signed32> const& enum_map_for(signed32) noexcept {
    return signed32_mp;
}

} // namespace fx

namespace {

using namespace qor::core;
using qor::testing::recorder;
using bytes = std::vector<unsigned char>;

// With obj(), a value that is neither text nor number, for the rows that must be refused by kind.
value arr() {
    return value(value::array_t{value(1ul)});
}
value obj() {
    return value(value::object_t{});
}

// An empty `event` marks the row as accepted. When it is filled, `after` is not looked at, which
// is why refused rows leave it as {}.
struct write_case {
    value input;
    bytes after;       // the member's bytes when the write is accepted
    std::string event; // the one event when it is refused
};

// Every write starts from `initial`; a refused one must leave it as it was.
template <class M> void check_writes(bytes const& initial, std::vector<write_case> const& cases) {
    // The buffer is handed on as an M, so a row of the wrong size has to stop here before set
    // could write past its end.
    ASSERT_EQ(initial.size(), sizeof(M));
    for (auto const& c : cases) {
        // Only scalars are turned into text for the trace; arrays, objects, nil and invalid values
        // get a fixed label instead.
        SCOPED_TRACE("input " + (c.input.is_array() || c.input.is_object() || !c.input.valid() ||
                                         c.input.is_nil()
                                     ? std::string("(not a scalar)")
                                     : c.input.conv<std::string>()));
        recorder r;
        // A fresh copy for each row, so that one row's result cannot hide a failure in the next.
        bytes block = initial;
        bool const ok =
            field_serializer<M>::set(c.input, reinterpret_cast<M*>(block.data()), &r.events);
        if (c.event.empty()) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(block, c.after);
            EXPECT_TRUE(r.texts.empty());
        } else {
            // A refusal has three parts: false is returned, no byte has changed, and exactly one
            // event with this text was recorded.
            EXPECT_FALSE(ok);
            EXPECT_EQ(block, initial);
            EXPECT_EQ(r.texts, std::vector<std::string>{c.event});
        }
    }
}

// `event` is empty when the read should report nothing. A read yields a value even when it does
// report, so `expected` is checked in both cases.
struct read_case {
    bytes block;
    value expected;
    std::string event;
};

template <class M> void check_reads(std::vector<read_case> const& cases) {
    for (auto const& c : cases) {
        recorder r;
        bytes block = c.block;
        // A wrong size ends the whole helper, not just this row, since the assertion returns from
        // the function.
        ASSERT_EQ(block.size(), sizeof(M));
        value const v =
            field_serializer<M>::get(reinterpret_cast<M const*>(block.data()), &r.events);
        // The byte is converted to int so that the message shows a number and not a character.
        EXPECT_EQ(v, c.expected) << "from byte " << int(c.block[0]);
        EXPECT_EQ(r.texts,
                  c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    }
}

double const nan = std::numeric_limits<double>::quiet_NaN();

TEST(FieldSerializer, Bool) {
    // Any bit makes the byte true, not just the lowest, hence 0x80.
    check_reads<bool>({{{0}, value(false), ""}, {{1}, value(true), ""}, {{0x80}, value(true), ""}});
    // The start value 0x7F is neither 0 nor 1, so both results prove that a byte was stored.
    // Numbers count as true when they differ from zero: 0.25 must not be truncated to 0 first, and
    // NaN compares unequal to zero. The text "true" is refused; only booleans and numbers are
    // converted.
    check_writes<bool>({0x7F}, {
                                   {value(true), {1}, ""},
                                   {value(false), {0}, ""},
                                   {value(5l), {1}, ""},
                                   {value(0ul), {0}, ""},
                                   {value(0.0), {0}, ""},
                                   {value(0.25), {1}, ""},
                                   {value(nan), {1}, ""},
                                   {value("true"), {}, "Expected bool"},
                                   {value(), {}, "Expected bool"},
                                   {arr(), {}, "Expected bool"},
                               });
}

TEST(FieldSerializer, UnsignedIntegers) {
    // 200 lies above 127, so a read through a signed byte would give -56.
    check_reads<std::uint8_t>({{{200}, value(200ul), ""}});
    check_reads<le<std::uint32_t>>({{{0x78, 0x56, 0x34, 0x12}, value(0x12345678ul), ""}});
    // Fractions are cut off, so 3.9 stores 3, but the range is checked before the cut: -0.5 is
    // refused although it would truncate to 0. Values of a wrong kind get the short message, as
    // there is no number to show. A boolean is accepted here, unlike for signed members.
    check_writes<std::uint8_t>(
        {9}, {
                 {value(3.9), {3}, ""},
                 {value(true), {1}, ""},
                 {value(255ul), {255}, ""},
                 {value(255l), {255}, ""},
                 {value(300ul), {}, "Expected unsigned integer from 0 to 255, got 300"},
                 {value(-1l), {}, "Expected unsigned integer from 0 to 255, got -1"},
                 {value(-0.5), {}, "Expected unsigned integer from 0 to 255, got -0.500000"},
                 {value(256.0), {}, "Expected unsigned integer from 0 to 255, got 256.000000"},
                 {value("1"), {}, "Expected unsigned integer"},
                 {obj(), {}, "Expected unsigned integer"},
             });
    // 65535.5 lies above the largest value, yet it truncates to 65535 and is accepted; 65536 is
    // the first number refused. 0x1234 is stored low byte first.
    check_writes<le<std::uint16_t>>(
        {0xAA, 0xBB},
        {
            {value(0x1234ul), {0x34, 0x12}, ""},
            {value(65535.5), {0xFF, 0xFF}, ""},
            {value(65536ul), {}, "Expected unsigned integer from 0 to 65535, got 65536"},
        });
    // The double 2^64 is one above the largest value. Converted to double, that largest value
    // rounds up to 2^64 as well, so a comparison with it does not tell the two apart.
    check_writes<le<std::uint64_t>>(
        bytes(8, 0x11), {
                            {value(~0ul), bytes(8, 0xFF), ""},
                            {value(18446744073709551616.0),
                             {},
                             "Expected unsigned integer from 0 to 18446744073709551615, got "
                             "18446744073709551616.000000"},
                        });
}

TEST(FieldSerializer, SignedIntegers) {
    // FE FF is 0xFFFE, which is -2 in two's complement, and FF 7F is the upper end of the range.
    check_reads<le<std::int16_t>>(
        {{{0xFE, 0xFF}, value(-2l), ""}, {{0xFF, 0x7F}, value(32767l), ""}});
    check_reads<std::int8_t>({{{0x80}, value(-128l), ""}});
    // 65535 shares its bit pattern with -1 but is refused for its value, not wrapped. An unsigned
    // 12 is fine because it fits. 32767.9 is cut to 32767, while -32769.0 is a full step below the
    // range.
    check_writes<le<std::int16_t>>(
        {0x01, 0x02},
        {
            {value(-2l), {0xFE, 0xFF}, ""},
            {value(-32768l), {0x00, 0x80}, ""},
            {value(32767.9), {0xFF, 0x7F}, ""},
            {value(12ul), {0x0C, 0x00}, ""},
            {value(65535ul), {}, "Expected signed integer from -32768 to 32767, got 65535"},
            {value(-32769.0),
             {},
             "Expected signed integer from -32768 to 32767, got -32769.000000"},
            {value(true), {}, "Expected signed integer"},
            {value("-1"), {}, "Expected signed integer"},
        });
    // Both sides of the edge: -128 is stored as 0x80, and 128, which has the same bits in one
    // byte, is refused.
    check_writes<std::int8_t>(
        {0}, {
                 {value(-128l), {0x80}, ""},
                 {value(128l), {}, "Expected signed integer from -128 to 127, got 128"},
             });
}

TEST(FieldSerializer, Enumerations) {
    check_reads<fx::mode8>({
        {{0}, value("Off"), ""},
        {{5}, value("Five"), ""}, // first name wins
        {{7}, value("N/A"), "Invalid option: 7"},
    });
    // 04 03 is 0x0304, which is 772, so the message proves the byte order for codes without a name
    // too.
    check_reads<le<fx::mode16>>(
        {{{0x02, 0x01}, value("Wide"), ""}, {{0x04, 0x03}, value("N/A"), "Invalid option: 772"}});
    check_reads<le<fx::signed32>>({{{0xFF, 0xFF, 0xFF, 0xFF}, value("Minus one"), ""},
                                   {{0xFB, 0xFF, 0xFF, 0xFF}, value("N/A"), "Invalid option: -5"}});
    // Text must equal a name exactly, with case and blanks. Whole numbers are accepted only if
    // they fit the member and have no name: 7 is stored, 1 is refused because it is called On, and
    // 256 does not fit one byte. Doubles and booleans are refused even when their value would fit.
    // The start byte 9 has no name, so N/A has something to preserve.
    check_writes<fx::mode8>({9}, {
                                     {value("On"), {1}, ""},
                                     {value("Also five"), {5}, ""},
                                     {value("N/A"), {9}, ""}, // keeps the unnamed code
                                     {value("on"), {}, "Invalid option: on"},
                                     {value("On "), {}, "Invalid option: On "},
                                     // A named code goes by its name, an
                                     // unnamed one as its number.
                                     {value(1ul), {}, "Invalid option: 1"},
                                     {value(7ul), {7}, ""},
                                     {value(7l), {7}, ""},
                                     {value(256ul), {}, "Invalid option: 256"},
                                     {value(-1l), {}, "Invalid option: -1"},
                                     {value(true), {}, "Invalid option: true"},
                                     {value(1.0), {}, "Invalid option: 1.000000"},
                                     {value(7.0), {}, "Invalid option: 7.000000"},
                                     {value("7"), {}, "Invalid option: 7"},
                                     {arr(), {}, "Expected string"},
                                     {value(), {}, "Expected string"},
                                 });
    // With two bytes the limit moves: 65535 is the last unnamed code that fits.
    check_writes<le<fx::mode16>>({0, 0}, {{value("Wide"), {0x02, 0x01}, ""},
                                          {value(65535ul), {0xFF, 0xFF}, ""},
                                          {value(65536ul), {}, "Invalid option: 65536"}});
    // -5 has no name and is stored as a number. -1 would fit as well but is called Minus one, so
    // it must be given by name.
    check_writes<le<fx::signed32>>({0, 0, 0, 0}, {{value(-5l), {0xFB, 0xFF, 0xFF, 0xFF}, ""},
                                                  {value(-1l), {}, "Invalid option: -1"}});
}

TEST(FieldSerializer, Ipv4Address) {
    check_reads<ipv4_address>(
        {{{192, 168, 1, 10}, value("192.168.1.10"), ""}, {{0, 0, 0, 0}, value("0.0.0.0"), ""}});
    // Four different non-zero bytes, so an address written in part before its error was found
    // would show.
    bytes const initial{9, 8, 7, 6};
    // Leading zeros do not mean octal: 010 is 10. A part may have up to three digits, so 00 is
    // accepted, while 0004 is refused in the list below.
    std::vector<write_case> cases{
        {value("10.0.0.1"), {10, 0, 0, 1}, ""},
        {value("255.255.255.255"), {255, 255, 255, 255}, ""},
        {value("010.001.0.00"), {10, 1, 0, 0}, ""},
        {arr(), {}, "Expected string"},
    };
    for (char const* bad :
         {"1.2.3.4.5", "1..2.3", ".1.2.3", "1.2.3.", "1.2.3.x", "256.1.1.1", "1.2.3.300", "10.1",
          "", "1.2.3.4 ", " 1.2.3.4", "1.2.3.0004", "7", "-1.2.3.4", "1,2,3,4"})
        cases.push_back({value(bad), {}, std::string("Invalid IPv4 address: ") + bad});
    // A number is judged by its text and fails as an address, whereas an array fails earlier with
    // "Expected string".
    cases.push_back({value(7ul), {}, "Invalid IPv4 address: 7"});
    check_writes<ipv4_address>(initial, cases);
    // Decoding on its own must not hand out the parts read before the error: the first byte is 0,
    // not the 1 that the text starts with.
    EXPECT_EQ(transcoder<ipv4_address>::decode("1.2.3.4.5").bytes[0], 0);
    EXPECT_EQ(transcoder<ipv4_address>::encode(transcoder<ipv4_address>::decode("172.16.0.254")),
              "172.16.0.254");
}

TEST(FieldSerializer, MacAddress) {
    // Reading gives lower case digits and keeps the leading zero of each byte.
    check_reads<mac_address>(
        {{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, value("00:1a:2b:3c:4d:5e"), ""}});
    bytes const initial{1, 2, 3, 4, 5, 6};
    std::vector<write_case> cases{
        {value("00:1A:2B:3C:4D:5E"), {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, ""},
        {value("ff:ee:dd:cc:bb:aa"), {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}, ""},
        {obj(), {}, "Expected string"},
    };
    // The entries fail for different reasons: separators, length or digits. "0:1a:2b:3c:4d:5e:"
    // has the right 17 characters with the colons in the wrong places, so a check of the length
    // alone would let it pass.
    for (char const* bad : {"00-1A-2B-3C-4D-5E", "00:1a:2b:3c:4d:5", "00:1a:2b:3c:4d:5g",
                            "00:1a:2b:3c:4d:5e:", "001a2b3c4d5e", "0:1a:2b:3c:4d:5e:", ""})
        cases.push_back({value(bad), {}, std::string("Invalid MAC address: ") + bad});
    check_writes<mac_address>(initial, cases);
}

// Text members are read from the value's own text: setting one allocates
// nothing, however long its text.
TEST(FieldSerializer, TextMembersAreSetWithoutAllocating) {
    // The values and targets are made before counting starts, because building a value from text
    // may itself allocate.
    value const mac("00:1A:2B:3C:4D:5E");
    value const address("255.255.255.255");
    value const name("External (isoSPI) port B");
    mac_address m{};
    ipv4_address a{};
    fx::long_named e{};
    // The counter is cleared before counting is switched on, so allocations made earlier cannot
    // leak into the result.
    counted_new::allocations = 0;
    counted_new::counting = true;
    // The && chain stops at the first failure, so a true result means all three ran. No event list
    // is passed, and thus no message is stored during the count.
    bool const set = field_serializer<mac_address>::set(mac, &m, nullptr) &&
                     field_serializer<ipv4_address>::set(address, &a, nullptr) &&
                     field_serializer<fx::long_named>::set(name, &e, nullptr);
    // Counting ends before the first EXPECT, since the test library may allocate on its own.
    counted_new::counting = false;
    EXPECT_TRUE(set);
    EXPECT_EQ(counted_new::allocations.load(), 0);
    // The last byte and the code show that the members were really set, as a set that did nothing
    // would not allocate either.
    EXPECT_EQ(m.bytes[5], 0x5E);
    EXPECT_EQ(e, fx::long_named::port);
}

} // namespace
