/*
 * Names the 16-bit network ids and the bus types, and keeps an id together with what is derived
 * from it. A Network works out its type, virtual-network index and base id once, when it is built
 * or given a new id through setValue, and the getters only hand them back. The static functions
 * answer such questions for a bare id, without an object. The vnetAware flag steers the derivation
 * but is not stored, so two objects with the same id can differ in type and index and still
 * compare equal.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace qorzen {

// A network id with its bus kind and its virtual-network split.
class Network {
public:
    // An enumerator only gives an id its name in code. Type, display name and script-engine number
    // come from its row in netIdInfo, so a new low id without a row would be Other and shown as
    // "Invalid Network". Copies such as 101 have no enumerator, but the uint16_t base can hold
    // them all the same.
    enum class NetID : uint16_t {
        Device = 0, // command and status network of a device
        DWCAN_01 = 1,
        DWCAN_08 = 2,
        SWCAN_01 = 3,
        LSFTCAN_01 = 4,
        FordSCP = 5,
        J1708 = 6,
        Aux = 7,
        J1850VPW = 8,
        ISO9141_01 = 9,
        DiskData = 10,
        Main51 = 11, // replies to one-byte commands
        TEAL = 12,
        SCI = 13,
        ISO9141_02 = 14,
        ISO14230 = 15,
        LIN_01 = 16,
        AE_01 = 17,
        AE_02 = 18,
        AE_03 = 19,
        TEALExtMemoryRead = 20,
        TEALIntMemoryRead = 21,
        TEALDFlashRead = 22,
        ZenMemorySDRead = 23,
        CANErrBits = 24,
        ZenMemoryWriteDone = 25,
        TEALWaveCAN1Logical = 26,
        TEALWaveCAN2Logical = 27,
        TEALWaveLIN1Logical = 28,
        TEALWaveLIN2Logical = 29,
        TEALWaveLIN1Analog = 30,
        TEALWaveLIN2Analog = 31,
        TEALWaveMiscAnalog = 32,
        TEALWaveMiscDIO2Logical = 33,
        TEALNetworkComEnableEx = 34,
        TEALZentraNetwork = 35,
        TEALReadBaudSettings = 36,
        TEALOldFormat = 37,
        TEALScopeCapture = 38,
        TEALHardwareExcep = 39,
        TEALGetRTC = 40,
        ISO9141_03 = 41,
        DWCAN_02 = 42,
        DWCAN_03 = 44,
        AE_04 = 45,
        AE_05 = 46,
        ISO9141_04 = 47,
        LIN_02 = 48,
        LIN_03 = 49,
        LIN_04 = 50,
        AppError = 52,
        CGI = 53,
        ResetStatus = 54,
        FBStatus = 55,
        AppSignalStatus = 56,
        ReadDatalinkCmTxMsg = 57,
        ReadDatalinkCmRxMsg = 58,
        LoggingOverflow = 59,
        ReadSettings = 60,
        DWCAN_04 = 61,
        DWCAN_05 = 62,
        RS232 = 63,
        UART_01 = 64,
        UART_02 = 65,
        UART_03 = 66,
        UART_04 = 67,
        SWCAN_02 = 68,
        EthernetDAQ = 69,
        DataToHost = 70,
        TextAPIToHost = 71,
        SPI_01 = 72,
        AE_06 = 73,
        TealVBat = 74,
        AE_07 = 75,
        AE_08 = 76,
        AE_09 = 77,
        AE_10 = 78,
        AE_11 = 79,
        FlexRay_01A = 80,
        FlexRay_01B = 81,
        FlexRay_02A = 82,
        FlexRay_02B = 83,
        LIN_05 = 84,
        FlexRay_01 = 85,
        FlexRay_02 = 86,
        AE_12 = 87,
        I2C_01 = 88,
        MOST_25 = 90,
        MOST_50 = 91,
        MOST_150 = 92,
        Ethernet_01 = 93,
        GMFSA = 94,
        TCP = 95,
        DWCAN_06 = 96,
        DWCAN_07 = 97,
        LIN_06 = 98,
        LSFTCAN_02 = 99,
        LogicalDiskInfo = 187,
        AirtapCommand = 221,
        ScriptStatus = 224,
        EthPhyControl = 239,
        ExtendedCommand = 240,
        ExtendedData = 242,
        FlexRayControl = 243,
        RuneletPreLoad = 244,
        HWComLatencyTest = 512,
        DeviceStatus = 513,
        UDP = 514,
        ForwardedMessage = 516,
        I2C_02 = 517,
        I2C_03 = 518,
        I2C_04 = 519,
        Ethernet_02 = 520,
        EthernetTxWrap = 521,
        A2B_01 = 522,
        A2B_02 = 523,
        Ethernet_03 = 524,
        WBMS_01 = 532,
        DWCAN_09 = 534,
        DWCAN_10 = 535,
        DWCAN_11 = 536,
        DWCAN_12 = 537,
        DWCAN_13 = 538,
        DWCAN_14 = 539,
        DWCAN_15 = 540,
        DWCAN_16 = 541,
        LIN_07 = 542,
        LIN_08 = 543,
        SPI_02 = 544,
        MDIO_01 = 545,
        MDIO_02 = 546,
        MDIO_03 = 547,
        MDIO_04 = 548,
        MDIO_05 = 549,
        MDIO_06 = 550,
        MDIO_07 = 551,
        MDIO_08 = 552,
        AE_13 = 553,
        AE_14 = 554,
        AE_15 = 555,
        AE_16 = 556,
        SPI_03 = 557,
        SPI_04 = 558,
        SPI_05 = 559,
        SPI_06 = 560,
        SPI_07 = 561,
        SPI_08 = 562,
        LIN_09 = 563,
        LIN_10 = 564,
        LIN_11 = 565,
        LIN_12 = 566,
        LIN_13 = 567,
        LIN_14 = 568,
        LIN_15 = 569,
        LIN_16 = 570,
        Any = 0xFFFE, // filters only
        Invalid = 0xFFFF,
    };

    enum class Type : uint8_t {
        Invalid = 0,
        Internal = 1, // device-level channels
        CAN = 2,
        LIN = 3,
        FlexRay = 4,
        MOST = 5,
        Ethernet = 6,
        LSFTCAN = 7,
        SWCAN = 8,
        ISO9141 = 9,
        I2C = 10,
        A2B = 11,
        SPI = 12,
        MDIO = 13,
        AutomotiveEthernet = 14,
        Any = 0xFE, // filters only, never produced by the mapping
        Other = 0xFF,
    };

    // The on-board script engine's own network numbering.
    using Runelet = uint8_t;

    // (virtual-network index, id without the virtual-network offset)
    static std::pair<uint8_t, NetID> GetVnetAgnosticNetid(uint16_t id);
    // The cast picks the uint16_t overload, which does the work; without it this function would
    // call itself.
    static std::pair<uint8_t, NetID> GetVnetAgnosticNetid(NetID id) {
        return GetVnetAgnosticNetid(static_cast<uint16_t>(id));
    }
    static Type GetTypeOfNetID(NetID id, bool vnetAware = true);
    // Empty when the id has no number. 0 is a real result, for DW CAN 01, so test the optional and
    // not the number in it.
    static std::optional<Runelet> GetRuneletNetworkFromNetID(NetID id);
    // Never null; "Invalid Network" for ids without a name.
    static const char* NetIDDisplayName(NetID id);

    // Invalid passes through the mapping unchanged, so a default Network has Invalid as id, base
    // id and type, and index 0.
    Network() { setValue(NetID::Invalid, true); }
    // Not explicit, so a bare NetID converts to a Network where one is expected, with the
    // virtual-network split on.
    Network(NetID id, bool vnetAware = true) { setValue(id, vnetAware); }

    void setValue(NetID id, bool vnetAware = true);

    NetID getNetID() const { return netId; }
    Type getType() const { return type; }
    // The same as getNetID() unless the id lies in a copy range and was set with vnetAware on.
    NetID getVnetAgnosticNetid() const { return agnosticNetId; }
    // 1 or 2 for a copy, else 0: 101 gives 1 and 201 gives 2, both with base id 1.
    uint8_t getVnetIndex() const { return vnetIndex; }

    // Networks are the same when their ids are.
    friend bool operator==(const Network& a, const Network& b) { return a.netId == b.netId; }

private:
    // The id as given, with its virtual-network offset. Equality looks at this field alone, so 1
    // and 101 differ although they share a base id.
    NetID netId = NetID::Invalid;
    Type type = Type::Invalid;
    NetID agnosticNetId = NetID::Invalid;
    uint8_t vnetIndex = 0;
};

} // namespace qorzen
