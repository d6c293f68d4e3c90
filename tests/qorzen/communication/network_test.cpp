/*
 * Checks the lookups of Network that turn a numeric id into a type, a base id with its virtual
 * network index, a display name and a script engine number. The expected answers are spelled out
 * here in tables and small helpers that do not call the lookups under test. The large tests walk
 * the whole 16-bit range, so ids that no table lists are checked for their fallback as well. Some
 * short tables of hand-worked cases back up the walks where virtual copies and ordinary ids
 * overlap. The tests share only constant data and can run in any order.
 */
#include "qorzen/base/network.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

using qorzen::Network;
using NetID = Network::NetID;
using Type = Network::Type;

namespace {

// Casts whatever number it gets, so the loops can also ask about ids that have no enumerator.
NetID id(unsigned v) {
    return static_cast<NetID>(v);
}

// Closed ranges of ids, written as the device documentation lists them.
struct Range {
    // Both ends belong to the range: {10, 12} stands for three ids and {0, 0} for one.
    unsigned first, last;
};

// Flattens the lists into one entry per id. Ids in no list are left out of the map, and the
// callers take a missing entry to mean Other, or Invalid for the top two ids.
std::map<unsigned, Type> expectedTypes() {
    const std::vector<std::pair<Type, std::vector<Range>>> lists = {
        {Type::Internal,
         {{0, 0},
          {10, 12},
          {21, 21},
          {23, 23},
          {25, 25},
          {37, 37},
          {40, 40},
          {52, 52},
          {54, 54},
          {60, 60},
          {70, 70},
          {187, 187},
          {221, 221},
          {224, 224},
          {239, 240},
          {242, 244},
          {513, 513}}},
        {Type::CAN, {{1, 2}, {42, 42}, {44, 44}, {61, 62}, {96, 97}, {534, 541}}},
        {Type::LIN, {{16, 16}, {48, 50}, {84, 84}, {98, 98}, {542, 543}, {563, 570}}},
        {Type::FlexRay, {{80, 83}, {85, 86}}},
        {Type::MOST, {{90, 92}}},
        {Type::Ethernet, {{69, 69}, {93, 93}, {520, 521}, {524, 524}}},
        {Type::LSFTCAN, {{4, 4}, {99, 99}}},
        {Type::SWCAN, {{3, 3}, {68, 68}}},
        {Type::ISO9141, {{9, 9}, {14, 14}, {41, 41}, {47, 47}}},
        {Type::I2C, {{88, 88}, {517, 519}}},
        {Type::A2B, {{522, 523}}},
        {Type::SPI, {{72, 72}, {544, 544}, {557, 562}}},
        {Type::MDIO, {{545, 552}}},
        {Type::AutomotiveEthernet, {{17, 19}, {45, 46}, {73, 73}, {75, 79}, {87, 87}, {553, 556}}},
    };
    std::map<unsigned, Type> types;
    for (const auto& [type, ranges] : lists)
        for (const auto& r : ranges)
            for (unsigned v = r.first; v <= r.last; ++v) {
                // An id in two lists would silently take the type of the later one, so overlaps
                // are reported before the entry is written.
                EXPECT_EQ(types.count(v), 0u) << "listed twice: " << v;
                types[v] = type;
            }
    return types;
}

// "prefix NN" for consecutive ids numbered from `from`.
void numbered(std::map<unsigned, std::string>& names, const std::string& prefix,
              std::vector<unsigned> ids, int from = 1) {
    // The order of the ids decides the numbers, not their size: with {3, 68}, id 3 gets 01 and id
    // 68 gets 02. A family whose numbering jumps between ids needs the ids in name order, or
    // several calls with their own start.
    for (unsigned v : ids) {
        char num[8];
        // Padded to two digits, so 8 becomes "08" and 16 stays "16".
        std::snprintf(num, sizeof num, "%02d", from++);
        names[v] = prefix + num;
    }
}

// Includes the last id: span(545, 552) gives eight ids, in rising order as numbered() needs them.
std::vector<unsigned> span(unsigned first, unsigned last) {
    std::vector<unsigned> out;
    for (unsigned v = first; v <= last; ++v)
        out.push_back(v);
    return out;
}

// The first list is taken by value, so the result is built in a copy and the order is a, then b.
std::vector<unsigned> join(std::vector<unsigned> a, const std::vector<unsigned>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The names that follow no plain numbering are written out first; the numbered families are added
// after them. An id given in both places would end up with the later name and make the map
// smaller, which the size check in the display name test would show.
std::map<unsigned, std::string> expectedNames() {
    std::map<unsigned, std::string> n = {
        {0, "Zentra"},
        {10, "Disk Data"},
        {11, "Main51"},
        {12, "TEAL"},
        {21, "TEAL_INT_MEMORYREAD"},
        {23, "ZenMemorySDRead"},
        {25, "ZenMemoryWriteDone"},
        {37, "TEAL_OLDFORMAT"},
        {40, "TEAL_GET_RTC"},
        {52, "App Error"},
        {54, "Reset Status"},
        {60, "Read Settings"},
        {70, "Data To Host"},
        {187, "Logical Disk Information"},
        {221, "Airtap Command"},
        {224, "Script Status"},
        {239, "Ethernet PHY Register Control"},
        {240, "Extended Command"},
        {242, "Extended Data"},
        {243, "FlexRay Control"},
        {244, "Runelet PreLoad"},
        {513, "Device Status"},
        {80, "FlexRay 01A"},
        {81, "FlexRay 01B"},
        {82, "FlexRay 02A"},
        {83, "FlexRay 02B"},
        {85, "FlexRay 01"},
        {86, "FlexRay 02"},
        {90, "MOST 25"},
        {91, "MOST 50"},
        {92, "MOST 150"},
        {69, "Ethernet DAQ"},
        {93, "Ethernet 01"},
        {520, "Ethernet 02"},
        {521, "Ethernet TX Wrap"},
        {524, "Ethernet 03"},
        {5, "FordSCP"},
        {6, "J1708"},
        {7, "Aux"},
        {8, "J1850 VPW"},
        {13, "SCI"},
        {15, "ISO 14230"},
        {20, "TEAL_EXT_MEMORYREAD"},
        {22, "TEAL_DFLASH_READ"},
        {24, "CAN_ERRBITS"},
        {26, "TEAL_WAVE_CAN1_LOGICAL"},
        {27, "TEAL_WAVE_CAN2_LOGICAL"},
        {28, "TEAL_WAVE_LIN1_LOGICAL"},
        {29, "TEAL_WAVE_LIN2_LOGICAL"},
        {30, "TEAL_WAVE_LIN1_ANALOG"},
        {31, "TEAL_WAVE_LIN2_ANALOG"},
        {32, "TEAL_WAVE_MISC_ANALOG"},
        {33, "TEAL_WAVE_MISCDIO2_LOGICAL"},
        {34, "TEAL_NETWORK_COM_ENABLE_EX"},
        {35, "TEAL_ZENTRA_NETWORK"},
        {36, "TEAL_READ_BAUD_SETTINGS"},
        {38, "TEAL_SCOPE_CAPTURE"},
        {39, "TEAL_HARDWARE_EXCEP"},
        {53, "CGI"},
        {55, "FB Status"},
        {56, "App Signal Status"},
        {57, "Read Datalink Cm Tx Msg"},
        {58, "Read Datalink Cm Rx Msg"},
        {59, "Logging Overflow"},
        {63, "RS232"},
        {64, "UART 01"},
        {65, "UART 02"},
        {66, "UART 03"},
        {67, "UART 04"},
        {71, "TextAPI To Host"},
        {74, "Teal VBat"},
        {94, "GMFSA"},
        {95, "TCP"},
        {512, "HW COM Latency Test"},
        {514, "UDP"},
        {516, "Forwarded Message"},
        {532, "WBMS 01"},
    };
    // The CAN numbers do not follow the ids, so it takes three calls. Id 1 is 01, the six ids from
    // 42 to 97 are 02 to 07, then id 2 is 08 and 534 to 541 are 09 to 16.
    numbered(n, "DW CAN ", {1}, 1);
    numbered(n, "DW CAN ", {42, 44, 61, 62, 96, 97}, 2);
    numbered(n, "DW CAN ", join({2}, span(534, 541)), 8);
    numbered(n, "SW CAN ", {3, 68});
    numbered(n, "LSFT CAN ", {4, 99});
    numbered(n, "ISO 9141 ", {9, 14, 41, 47});
    // The eight single ids take 01 to 08, so 563 starts at 09 and 570 ends at 16.
    numbered(n, "LIN ", join({16, 48, 49, 50, 84, 98, 542, 543}, span(563, 570)));
    // Twelve scattered ids come first, which makes 87 number 12 and 553 to 556 numbers 13 to 16.
    numbered(n, "AE ", join({17, 18, 19, 45, 46, 73, 75, 76, 77, 78, 79, 87}, span(553, 556)));
    numbered(n, "I2C ", {88, 517, 518, 519});
    numbered(n, "A2B ", {522, 523});
    numbered(n, "SPI ", join({72, 544}, span(557, 562)));
    numbered(n, "MDIO ", span(545, 552));
    return n;
}

// Base ids for the two compact blocks of virtual copies, indexed by the distance from 101 or 201.
// The position matters and the values are not sorted: entry 20 is 48, so both 121 and 221 are
// copies of id 48.
const unsigned vnetTable[50] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 41,
                                42, 44, 47, 48, 49, 50, 0,  53, 88, 72, 80, 90, 91, 92, 61, 62, 63,
                                64, 65, 66, 67, 68, 81, 82, 83, 84, 93, 69, 52, 96, 97, 98, 99};

// The expected agnostic id, independent of the code under test.
std::pair<uint8_t, unsigned> agnostic(unsigned v) {
    // 100 and 200 stand just before their blocks and resolve to base id 0, outside the table.
    if (v == 100)
        return {1, 0};
    // The block has exactly as many ids as the table has entries: 150 - 101 = 49 is the last index
    // and gives 99.
    if (v >= 101 && v <= 150)
        return {1, vnetTable[v - 101]};
    if (v == 200)
        return {2, 0};
    if (v >= 201 && v <= 250)
        return {2, vnetTable[v - 201]};
    // The wide ranges need no table, as the base is the plain offset: 0x1201 gives 1. Each covers
    // 4096 ids, and the second begins right after the first ends.
    if (v >= 0x1200 && v <= 0x21FF)
        return {1, v - 0x1200};
    if (v >= 0x2200 && v <= 0x31FF)
        return {2, v - 0x2200};
    // Everything else is its own base with index 0, including the gaps from 151 to 199 and from
    // 251 up to 0x11FF.
    return {0, v};
}

} // namespace

TEST(NetworkTables, EveryIdHasTheListedPlainType) {
    const auto types = expectedTypes();
    for (unsigned v = 0; v <= 0xFFFF; ++v) {
        Type expected = Type::Other;
        if (auto it = types.find(v); it != types.end())
            expected = it->second;
        // The two highest ids are in no list, and unlike other unlisted ids they must give Invalid
        // and not Other.
        if (v == 0xFFFE || v == 0xFFFF)
            expected = Type::Invalid;
        ASSERT_EQ(Network::GetTypeOfNetID(id(v), false), expected) << v;
    }
    // Any is a filter wildcard only.
    for (unsigned v = 0; v <= 0xFFFF; ++v)
        ASSERT_NE(Network::GetTypeOfNetID(id(v), true), Type::Any) << v;
}

TEST(NetworkTables, VirtualNetworkCopiesResolveToTheirBaseId) {
    const auto types = expectedTypes();
    for (unsigned v = 0; v <= 0xFFFF; ++v) {
        // An own calculation of index and base, so that a wrong table entry in Network cannot
        // confirm itself.
        auto [index, base] = agnostic(v);
        auto got = Network::GetVnetAgnosticNetid(static_cast<uint16_t>(v));
        ASSERT_EQ(got.first, index) << v;
        ASSERT_EQ(static_cast<unsigned>(got.second), base) << v;

        Type expected = v >= 0xFFFE ? Type::Invalid : Type::Other;
        // The search is for the base and not for v. Id 221 is listed as Internal, but its base 48
        // makes the expected type LIN.
        if (auto it = types.find(base); it != types.end())
            expected = it->second;
        ASSERT_EQ(Network::GetTypeOfNetID(id(v), true), expected) << v;

        // Without a second argument the constructor resolves virtual copies, yet getNetID() must
        // still return the id as it was given.
        Network aware(id(v));
        ASSERT_EQ(aware.getNetID(), id(v));
        ASSERT_EQ(aware.getType(), expected);
        ASSERT_EQ(aware.getVnetIndex(), index);
        ASSERT_EQ(static_cast<unsigned>(aware.getVnetAgnosticNetid()), base);

        // With false nothing is resolved: id 101 keeps index 0 and is its own base, although the
        // object above gives index 1 and base 1.
        Network plain(id(v), false);
        ASSERT_EQ(plain.getType(), Network::GetTypeOfNetID(id(v), false));
        ASSERT_EQ(plain.getVnetIndex(), 0);
        ASSERT_EQ(plain.getVnetAgnosticNetid(), id(v));
    }
}

TEST(NetworkTables, DeviceChannelsInsideTheSecondVirtualRange) {
    struct Case {
        // The type without and with resolving. Ids such as 221 and 240 have a listed type of their
        // own and also lie among the copies from 201 to 250, so the two answers differ.
        unsigned id;
        Type plain, aware;
        unsigned base;
    } cases[] = {
        {221, Type::Internal, Type::LIN, 48},      {224, Type::Internal, Type::Internal, 0},
        {239, Type::Internal, Type::SWCAN, 68},    {240, Type::Internal, Type::FlexRay, 81},
        {242, Type::Internal, Type::FlexRay, 83},  {243, Type::Internal, Type::LIN, 84},
        {244, Type::Internal, Type::Ethernet, 93}, {124, Type::Other, Type::Internal, 0},
        {0x1201, Type::Other, Type::CAN, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Network::GetTypeOfNetID(id(c.id), false), c.plain);
        EXPECT_EQ(Network::GetTypeOfNetID(id(c.id), true), c.aware);
        Network n;
        // Starts from a default object, whose id is Invalid, so setValue() has to renew index and
        // base along with the id.
        n.setValue(id(c.id), true);
        // The condition holds for this table only: its ids are either 124, between 221 and 244, or
        // 0x1201. The middle group belongs to the second virtual network, the other two to the
        // first.
        EXPECT_EQ(n.getVnetIndex(), c.id < 0x1200 && c.id > 200 ? 2 : 1);
        EXPECT_EQ(static_cast<unsigned>(n.getVnetAgnosticNetid()), c.base);
    }
}

TEST(NetworkTables, DisplayNamesOwnNameFirstThenTheBaseIdsName) {
    const auto names = expectedNames();
    // A name that was lost, or written over because two lists share an id, changes this count.
    EXPECT_EQ(names.size(), 155u);
    for (unsigned v = 0; v <= 0xFFFF; ++v) {
        std::string expected = "Invalid Network";
        // The own name wins over that of the base: 221 is "Airtap Command", though its base 48 is
        // "LIN 02". The base is asked only when the id has no name, as with 101, which becomes "DW
        // CAN 01".
        if (auto own = names.find(v); own != names.end())
            expected = own->second;
        else if (auto base = names.find(agnostic(v).second); base != names.end())
            expected = base->second;
        ASSERT_EQ(Network::NetIDDisplayName(id(v)), expected) << v;
    }
    // Worked out by hand and independent of agnostic(). For 217 the offset is 16, the table entry
    // there is 41, and 41 is the third ISO 9141 id. Ids 43, 151 and 600 have neither a name nor a
    // base that has one.
    struct Case {
        unsigned id;
        const char* name;
    } cases[] = {
        {101, "DW CAN 01"},        {124, "Zentra"},
        {150, "LSFT CAN 02"},      {217, "ISO 9141 03"},
        {0x1201, "DW CAN 01"},     {0x2200 + 570, "LIN 16"},
        {221, "Airtap Command"},   {224, "Script Status"},
        {240, "Extended Command"}, {243, "FlexRay Control"},
        {43, "Invalid Network"},   {600, "Invalid Network"},
        {151, "Invalid Network"},  {0xFFFF, "Invalid Network"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Network::NetIDDisplayName(id(c.id)), c.name) << c.id;
}

TEST(NetworkTables, ScriptEngineNumbers) {
    std::map<unsigned, unsigned> expected = {
        {0, 4},    {1, 0},    {2, 1},    {3, 7},    {4, 6},    {6, 13},   {8, 10},   {9, 16},
        {14, 17},  {16, 2},   {17, 36},  {18, 37},  {19, 38},  {41, 18},  {42, 5},   {44, 8},
        {45, 39},  {46, 40},  {47, 19},  {48, 3},   {49, 11},  {50, 12},  {53, 9},   {61, 14},
        {62, 15},  {64, 21},  {65, 22},  {68, 27},  {69, 28},  {72, 72},  {73, 41},  {75, 42},
        {76, 43},  {77, 44},  {78, 45},  {79, 46},  {80, 20},  {81, 26},  {82, 30},  {83, 31},
        {84, 23},  {85, 50},  {86, 51},  {87, 47},  {88, 53},  {90, 24},  {91, 25},  {93, 29},
        {95, 48},  {96, 32},  {97, 33},  {98, 34},  {99, 35},  {514, 49}, {516, 52}, {517, 54},
        {518, 55}, {519, 56}, {520, 57}, {522, 58}, {523, 59}, {524, 60}, {532, 61}, {542, 70},
        {543, 71}, {544, 73},
    };
    // Adds a block whose ids and numbers rise together: the first call maps 534 to 62 and 541 to
    // 69, right before the 70 listed for 542.
    auto run = [&](unsigned first, unsigned last, unsigned number) {
        for (unsigned v = first; v <= last; ++v)
            expected[v] = number++;
    };
    run(534, 541, 62);
    run(545, 552, 75);
    run(553, 556, 83);
    run(557, 562, 87);
    run(563, 570, 93);
    // A run that hit an id already in the table would overwrite it and leave fewer than 100
    // entries.
    ASSERT_EQ(expected.size(), 100u); // 0 to 100 except 74

    for (unsigned v = 0; v <= 0xFFFF; ++v) {
        // Virtual copies are not resolved here: 101 is a copy of id 1, which has a number, but 101
        // itself must give none.
        auto got = Network::GetRuneletNetworkFromNetID(id(v));
        if (auto it = expected.find(v); it != expected.end()) {
            // Has to come before the value is read, and ends the test if there is none.
            ASSERT_TRUE(got.has_value()) << v;
            ASSERT_EQ(*got, it->second) << v;
        } else {
            // The value is read for the message only when the assertion fails, and then there is
            // one.
            ASSERT_FALSE(got.has_value()) << v << " gave " << int(*got);
        }
    }
}

TEST(Network, DefaultIsInvalidAndEqualityComparesIds) {
    Network none;
    EXPECT_EQ(none.getNetID(), NetID::Invalid);
    EXPECT_EQ(none.getType(), Type::Invalid);
    EXPECT_EQ(none.getVnetAgnosticNetid(), NetID::Invalid);
    EXPECT_EQ(none.getVnetIndex(), 0);
    EXPECT_EQ(Network::GetTypeOfNetID(NetID::Any, true), Type::Invalid);
    // The id just below the two reserved ones is an ordinary unlisted id again.
    EXPECT_EQ(Network::GetTypeOfNetID(id(0xFFFD), true), Type::Other);

    // Whether virtual copies are resolved plays no part in equality.
    EXPECT_EQ(Network(NetID::DWCAN_01), Network(NetID::DWCAN_01, false));
    // 101 resolves to the base id 1, but equality looks at the id itself, so a copy never equals
    // its base.
    EXPECT_FALSE(Network(NetID::DWCAN_01) == Network(id(101)));
    // The named ids carry the numbers other code relies on.
    EXPECT_EQ(static_cast<unsigned>(NetID::Main51), 11u);
    EXPECT_EQ(static_cast<unsigned>(NetID::LIN_16), 570u);
    EXPECT_EQ(static_cast<unsigned>(NetID::ExtendedData), 242u);
    EXPECT_STREQ(Network::NetIDDisplayName(NetID::AE_12), "AE 12");
    EXPECT_STREQ(Network::NetIDDisplayName(NetID::MDIO_08), "MDIO 08");
}
