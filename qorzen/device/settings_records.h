#pragma once

#include <cstdint>

// Records that the typed settings accessors point at inside a settings block.
// They are byte arrays so that a pointer into the block needs no alignment;
// multi-byte fields are little-endian.

// Link modes of an Ethernet PHY. 2..7 are 2 + 2 * speed code + full duplex.
enum EthPhyLinkMode : uint32_t {
    AutoNegotiation = 1,
    Speed10Half = 2,
    Speed10Full = 3,
    Speed100Half = 4,
    Speed100Full = 5,
    Speed1000Half = 6,
    Speed1000Full = 7,
    Speed10000 = 10,
};

// Master/slave role of an automotive-Ethernet PHY.
enum AELinkMode : uint32_t {
    AELinkModeAuto = 0,
    AELinkModeMaster = 1,
    AELinkModeSlave = 2,
};

namespace qorzen {

struct CANSettings {
    uint8_t bytes[12]; // byte 2: bit-rate code
};
struct CANFDSettings {
    uint8_t bytes[10];
};
struct SWCANSettings {
    uint8_t bytes[14]; // byte 2: bit-rate code
};
struct LINSettings {
    uint8_t bytes[10]; // bytes 0-3: bit rate in bit/s
};
struct EthernetSettings {
    uint8_t bytes[16];
};
struct AESettings {
    uint8_t bytes[16];
};
struct GPTPSettings {
    uint8_t bytes[36];
};
struct LinuxSettings {
    uint8_t bytes[8];
};

static_assert(sizeof(CANSettings) == 12 && sizeof(CANFDSettings) == 10 &&
              sizeof(SWCANSettings) == 14 && sizeof(LINSettings) == 10 &&
              sizeof(EthernetSettings) == 16 && sizeof(AESettings) == 16 &&
              sizeof(GPTPSettings) == 36 && sizeof(LinuxSettings) == 8);

// Output voltage codes of the analog-capable miscellaneous I/O pins.
enum class MiscIOAnalogVoltage : uint8_t {
    V0 = 0,
    V1 = 1,
    V2 = 2,
    V3 = 3,
    V4 = 4,
    V5 = 5,
};

} // namespace qorzen
