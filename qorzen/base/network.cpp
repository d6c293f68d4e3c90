/*
 * Works out what a 16-bit network id means: its bus type, its display name, its number in the
 * script engine and the virtual network it belongs to. The rows of netIdInfo are spread at compile
 * time into arrays indexed by id, so a lookup is a bounds check and a read. GetVnetAgnosticNetid
 * turns the id of a virtual-network copy into its base id, which the type and name lookups then
 * use where needed. setValue brings these parts together for one Network object. The tables are
 * constant, so the static functions depend on their arguments alone.
 */
#include "qorzen/base/network.h"

#include <array>

namespace qorzen {

namespace {

// The highest id in netIdInfo, and so the last index of the Lookup arrays. A row with a higher id
// needs this raised too; otherwise makeLookup would write past an array, which the compiler
// rejects in a constant expression.
constexpr uint16_t lastNamedId = 570;

// One row of the source table. The order of rows does not matter, as makeLookup places each by its
// id; of two rows with the same id, the later would win without a warning.
struct NetIDInfo {
    uint16_t id;
    Network::Type type;
    const char* name;
    int16_t runelet; // -1: the script engine has no number for it
};

// Every id that has a name or a script-engine number; the rest of 0..570 is
// unnamed and of type Other.
constexpr NetIDInfo netIdInfo[] = {
    {0, Network::Type::Internal, "Zentra", 4},
    {1, Network::Type::CAN, "DW CAN 01", 0},
    {2, Network::Type::CAN, "DW CAN 08", 1},
    {3, Network::Type::SWCAN, "SW CAN 01", 7},
    {4, Network::Type::LSFTCAN, "LSFT CAN 01", 6},
    {5, Network::Type::Other, "FordSCP", -1},
    {6, Network::Type::Other, "J1708", 13},
    {7, Network::Type::Other, "Aux", -1},
    {8, Network::Type::Other, "J1850 VPW", 10},
    {9, Network::Type::ISO9141, "ISO 9141 01", 16},
    {10, Network::Type::Internal, "Disk Data", -1},
    {11, Network::Type::Internal, "Main51", -1},
    {12, Network::Type::Internal, "TEAL", -1},
    {13, Network::Type::Other, "SCI", -1},
    {14, Network::Type::ISO9141, "ISO 9141 02", 17},
    {15, Network::Type::Other, "ISO 14230", -1},
    {16, Network::Type::LIN, "LIN 01", 2},
    {17, Network::Type::AutomotiveEthernet, "AE 01", 36},
    {18, Network::Type::AutomotiveEthernet, "AE 02", 37},
    {19, Network::Type::AutomotiveEthernet, "AE 03", 38},
    {20, Network::Type::Other, "TEAL_EXT_MEMORYREAD", -1},
    {21, Network::Type::Internal, "TEAL_INT_MEMORYREAD", -1},
    {22, Network::Type::Other, "TEAL_DFLASH_READ", -1},
    {23, Network::Type::Internal, "ZenMemorySDRead", -1},
    {24, Network::Type::Other, "CAN_ERRBITS", -1},
    {25, Network::Type::Internal, "ZenMemoryWriteDone", -1},
    {26, Network::Type::Other, "TEAL_WAVE_CAN1_LOGICAL", -1},
    {27, Network::Type::Other, "TEAL_WAVE_CAN2_LOGICAL", -1},
    {28, Network::Type::Other, "TEAL_WAVE_LIN1_LOGICAL", -1},
    {29, Network::Type::Other, "TEAL_WAVE_LIN2_LOGICAL", -1},
    {30, Network::Type::Other, "TEAL_WAVE_LIN1_ANALOG", -1},
    {31, Network::Type::Other, "TEAL_WAVE_LIN2_ANALOG", -1},
    {32, Network::Type::Other, "TEAL_WAVE_MISC_ANALOG", -1},
    {33, Network::Type::Other, "TEAL_WAVE_MISCDIO2_LOGICAL", -1},
    {34, Network::Type::Other, "TEAL_NETWORK_COM_ENABLE_EX", -1},
    {35, Network::Type::Other, "TEAL_ZENTRA_NETWORK", -1},
    {36, Network::Type::Other, "TEAL_READ_BAUD_SETTINGS", -1},
    {37, Network::Type::Internal, "TEAL_OLDFORMAT", -1},
    {38, Network::Type::Other, "TEAL_SCOPE_CAPTURE", -1},
    {39, Network::Type::Other, "TEAL_HARDWARE_EXCEP", -1},
    {40, Network::Type::Internal, "TEAL_GET_RTC", -1},
    {41, Network::Type::ISO9141, "ISO 9141 03", 18},
    {42, Network::Type::CAN, "DW CAN 02", 5},
    {44, Network::Type::CAN, "DW CAN 03", 8},
    {45, Network::Type::AutomotiveEthernet, "AE 04", 39},
    {46, Network::Type::AutomotiveEthernet, "AE 05", 40},
    {47, Network::Type::ISO9141, "ISO 9141 04", 19},
    {48, Network::Type::LIN, "LIN 02", 3},
    {49, Network::Type::LIN, "LIN 03", 11},
    {50, Network::Type::LIN, "LIN 04", 12},
    {52, Network::Type::Internal, "App Error", -1},
    {53, Network::Type::Other, "CGI", 9},
    {54, Network::Type::Internal, "Reset Status", -1},
    {55, Network::Type::Other, "FB Status", -1},
    {56, Network::Type::Other, "App Signal Status", -1},
    {57, Network::Type::Other, "Read Datalink Cm Tx Msg", -1},
    {58, Network::Type::Other, "Read Datalink Cm Rx Msg", -1},
    {59, Network::Type::Other, "Logging Overflow", -1},
    {60, Network::Type::Internal, "Read Settings", -1},
    {61, Network::Type::CAN, "DW CAN 04", 14},
    {62, Network::Type::CAN, "DW CAN 05", 15},
    {63, Network::Type::Other, "RS232", -1},
    {64, Network::Type::Other, "UART 01", 21},
    {65, Network::Type::Other, "UART 02", 22},
    {66, Network::Type::Other, "UART 03", -1},
    {67, Network::Type::Other, "UART 04", -1},
    {68, Network::Type::SWCAN, "SW CAN 02", 27},
    {69, Network::Type::Ethernet, "Ethernet DAQ", 28},
    {70, Network::Type::Internal, "Data To Host", -1},
    {71, Network::Type::Other, "TextAPI To Host", -1},
    {72, Network::Type::SPI, "SPI 01", 72},
    {73, Network::Type::AutomotiveEthernet, "AE 06", 41},
    {74, Network::Type::Other, "Teal VBat", -1},
    {75, Network::Type::AutomotiveEthernet, "AE 07", 42},
    {76, Network::Type::AutomotiveEthernet, "AE 08", 43},
    {77, Network::Type::AutomotiveEthernet, "AE 09", 44},
    {78, Network::Type::AutomotiveEthernet, "AE 10", 45},
    {79, Network::Type::AutomotiveEthernet, "AE 11", 46},
    {80, Network::Type::FlexRay, "FlexRay 01A", 20},
    {81, Network::Type::FlexRay, "FlexRay 01B", 26},
    {82, Network::Type::FlexRay, "FlexRay 02A", 30},
    {83, Network::Type::FlexRay, "FlexRay 02B", 31},
    {84, Network::Type::LIN, "LIN 05", 23},
    {85, Network::Type::FlexRay, "FlexRay 01", 50},
    {86, Network::Type::FlexRay, "FlexRay 02", 51},
    {87, Network::Type::AutomotiveEthernet, "AE 12", 47},
    {88, Network::Type::I2C, "I2C 01", 53},
    {90, Network::Type::MOST, "MOST 25", 24},
    {91, Network::Type::MOST, "MOST 50", 25},
    {92, Network::Type::MOST, "MOST 150", -1},
    {93, Network::Type::Ethernet, "Ethernet 01", 29},
    {94, Network::Type::Other, "GMFSA", -1},
    {95, Network::Type::Other, "TCP", 48},
    {96, Network::Type::CAN, "DW CAN 06", 32},
    {97, Network::Type::CAN, "DW CAN 07", 33},
    {98, Network::Type::LIN, "LIN 06", 34},
    {99, Network::Type::LSFTCAN, "LSFT CAN 02", 35},
    {187, Network::Type::Internal, "Logical Disk Information", -1},
    {221, Network::Type::Internal, "Airtap Command", -1},
    {224, Network::Type::Internal, "Script Status", -1},
    {239, Network::Type::Internal, "Ethernet PHY Register Control", -1},
    {240, Network::Type::Internal, "Extended Command", -1},
    {242, Network::Type::Internal, "Extended Data", -1},
    {243, Network::Type::Internal, "FlexRay Control", -1},
    {244, Network::Type::Internal, "Runelet PreLoad", -1},
    {512, Network::Type::Other, "HW COM Latency Test", -1},
    {513, Network::Type::Internal, "Device Status", -1},
    {514, Network::Type::Other, "UDP", 49},
    {516, Network::Type::Other, "Forwarded Message", 52},
    {517, Network::Type::I2C, "I2C 02", 54},
    {518, Network::Type::I2C, "I2C 03", 55},
    {519, Network::Type::I2C, "I2C 04", 56},
    {520, Network::Type::Ethernet, "Ethernet 02", 57},
    {521, Network::Type::Ethernet, "Ethernet TX Wrap", -1},
    {522, Network::Type::A2B, "A2B 01", 58},
    {523, Network::Type::A2B, "A2B 02", 59},
    {524, Network::Type::Ethernet, "Ethernet 03", 60},
    {532, Network::Type::Other, "WBMS 01", 61},
    {534, Network::Type::CAN, "DW CAN 09", 62},
    {535, Network::Type::CAN, "DW CAN 10", 63},
    {536, Network::Type::CAN, "DW CAN 11", 64},
    {537, Network::Type::CAN, "DW CAN 12", 65},
    {538, Network::Type::CAN, "DW CAN 13", 66},
    {539, Network::Type::CAN, "DW CAN 14", 67},
    {540, Network::Type::CAN, "DW CAN 15", 68},
    {541, Network::Type::CAN, "DW CAN 16", 69},
    {542, Network::Type::LIN, "LIN 07", 70},
    {543, Network::Type::LIN, "LIN 08", 71},
    {544, Network::Type::SPI, "SPI 02", 73},
    {545, Network::Type::MDIO, "MDIO 01", 75},
    {546, Network::Type::MDIO, "MDIO 02", 76},
    {547, Network::Type::MDIO, "MDIO 03", 77},
    {548, Network::Type::MDIO, "MDIO 04", 78},
    {549, Network::Type::MDIO, "MDIO 05", 79},
    {550, Network::Type::MDIO, "MDIO 06", 80},
    {551, Network::Type::MDIO, "MDIO 07", 81},
    {552, Network::Type::MDIO, "MDIO 08", 82},
    {553, Network::Type::AutomotiveEthernet, "AE 13", 83},
    {554, Network::Type::AutomotiveEthernet, "AE 14", 84},
    {555, Network::Type::AutomotiveEthernet, "AE 15", 85},
    {556, Network::Type::AutomotiveEthernet, "AE 16", 86},
    {557, Network::Type::SPI, "SPI 03", 87},
    {558, Network::Type::SPI, "SPI 04", 88},
    {559, Network::Type::SPI, "SPI 05", 89},
    {560, Network::Type::SPI, "SPI 06", 90},
    {561, Network::Type::SPI, "SPI 07", 91},
    {562, Network::Type::SPI, "SPI 08", 92},
    {563, Network::Type::LIN, "LIN 09", 93},
    {564, Network::Type::LIN, "LIN 10", 94},
    {565, Network::Type::LIN, "LIN 11", 95},
    {566, Network::Type::LIN, "LIN 12", 96},
    {567, Network::Type::LIN, "LIN 13", 97},
    {568, Network::Type::LIN, "LIN 14", 98},
    {569, Network::Type::LIN, "LIN 15", 99},
    {570, Network::Type::LIN, "LIN 16", 100},
};

// The facts of netIdInfo indexed by id. Each array has 571 entries, gaps such as 43 included,
// which trades some space for lookups without a search.
struct Lookup {
    std::array<Network::Type, lastNamedId + 1> type{};
    std::array<const char*, lastNamedId + 1> name{};
    std::array<int16_t, lastNamedId + 1> runelet{};
};

constexpr Lookup makeLookup() {
    Lookup l;
    // Zeroed arrays would mislead for ids without a row: type 0 is Invalid, and script-engine
    // number 0 belongs to DW CAN 01. The gaps therefore get Other and -1 before the rows are
    // written over them.
    l.type.fill(Network::Type::Other);
    l.name.fill(nullptr);
    l.runelet.fill(-1);
    for (const auto& info : netIdInfo) {
        l.type[info.id] = info.type;
        l.name[info.id] = info.name;
        l.runelet[info.id] = info.runelet;
    }
    return l;
}

// Being constexpr, the arrays are complete before any code runs, so static objects elsewhere can
// use the lookups while they are being constructed.
constexpr Lookup lookup = makeLookup();

// Base ids of the virtual-network copies 101 + i and 201 + i.
constexpr uint16_t vnetTable[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                  14, 15, 16, 41, 42, 44, 47, 48, 49, 50, 0,  53, 88,
                                  72, 80, 90, 91, 92, 61, 62, 63, 64, 65, 66, 67, 68,
                                  81, 82, 83, 84, 93, 69, 52, 96, 97, 98, 99};
// Ids 101 to 150 and 201 to 250 index the table with no further check, so it must keep exactly 50
// entries.
static_assert(sizeof(vnetTable) / sizeof(vnetTable[0]) == 50);

// The type of an id taken as it stands, with no virtual-network mapping. The two reserved ids are
// caught first, or they would come out as Other like the rest above 570. NetID::Any therefore
// gives Type::Invalid, not Type::Any.
Network::Type plainType(uint16_t id) {
    if (id == 0xFFFE || id == 0xFFFF)
        return Network::Type::Invalid;
    return id <= lastNamedId ? lookup.type[id] : Network::Type::Other;
}

} // namespace

// Tests the ranges from the bottom up. 0 to 99 are base ids; 100 to 150 and 200 to 250 are compact
// copies, mapped through vnetTable; 0x1200 to 0x31FF are two blocks of 4,096 ids, mapped by an
// offset. An id in none of these comes back unchanged with index 0, so index 0 alone does not say
// that an id is below 100.
std::pair<uint8_t, Network::NetID> Network::GetVnetAgnosticNetid(uint16_t id) {
    // NetID has a fixed uint16_t base, so casting a number without an enumerator, such as 43, is
    // well defined.
    auto net = [](uint16_t v) {
        return static_cast<NetID>(v);
    };
    if (id <= 99)
        return {0, net(id)};
    if (id == 100)
        return {1, NetID::Device};
    // Ids up to 100 have returned by now, so id - 101 cannot go below 0. For 118 this reads entry
    // 17, which is 42, DW CAN 02; 218 gives the same network with index 2.
    if (id <= 150)
        return {1, net(vnetTable[id - 101])};
    if (id == 200)
        return {2, NetID::Device};
    if (id >= 201 && id <= 250)
        return {2, net(vnetTable[id - 201])};
    // The offset blocks reach ids that vnetTable lacks: 0x1416 - 0x1200 = 0x216, or 534, DW CAN
    // 09. In the second block the same network is 0x2416.
    if (id >= 0x1200 && id <= 0x21FF)
        return {1, net(id - 0x1200)};
    if (id >= 0x2200 && id <= 0x31FF)
        return {2, net(id - 0x2200)};
    // Taken by 151 to 199, 251 to 0x11FF and 0x3200 up, so 513 stays DeviceStatus, and Any and
    // Invalid stay themselves.
    return {0, net(id)};
}

// The flag decides how an id in a copy range is read: 118 is CAN when mapped to 42 first, but
// Other when taken as it stands, since it has no row.
Network::Type Network::GetTypeOfNetID(NetID id, bool vnetAware) {
    if (vnetAware)
        id = GetVnetAgnosticNetid(id).second;
    return plainType(static_cast<uint16_t>(id));
}

// Does no virtual-network mapping: 101 gives nothing, although its base id 1 has number 0. To get
// the number for a copy, pass its base id.
std::optional<Network::Runelet> Network::GetRuneletNetworkFromNetID(NetID id) {
    auto v = static_cast<uint16_t>(id);
    // The range test has to come first, as it keeps the array read in bounds.
    if (v > lastNamedId || lookup.runelet[v] < 0)
        return std::nullopt;
    // The highest number in the table is 100, so narrowing from int16_t to uint8_t loses nothing.
    return static_cast<Runelet>(lookup.runelet[v]);
}

const char* Network::NetIDDisplayName(NetID id) {
    // An id with a name of its own keeps it: the device channels inside the
    // second virtual network's range (221, 224, 239, ...) are not copies.
    auto own = static_cast<uint16_t>(id);
    if (own <= lastNamedId && lookup.name[own] != nullptr)
        return lookup.name[own];
    // A copy takes the name of its base network, and the index does not show: 118 and 218 both
    // read "DW CAN 02".
    auto agnostic = static_cast<uint16_t>(GetVnetAgnosticNetid(own).second);
    // The range is tested again because the base id can still be large: 0x21FF maps to 0xFFF, far
    // past the arrays.
    if (agnostic <= lastNamedId && lookup.name[agnostic] != nullptr)
        return lookup.name[agnostic];
    return "Invalid Network";
}

// Sets all four fields together, since type, index and base id are derived from the id and the
// flag; changing one alone would leave them at odds.
void Network::setValue(NetID id, bool vnetAware) {
    netId = id;
    type = GetTypeOfNetID(id, vnetAware);
    if (vnetAware) {
        auto [index, agnostic] = GetVnetAgnosticNetid(id);
        vnetIndex = index;
        agnosticNetId = agnostic;
    } else {
        // Without the split even an id in a copy range counts as its own base id: 118 stays 118
        // with index 0.
        vnetIndex = 0;
        agnosticNetId = id;
    }
}

} // namespace qorzen
