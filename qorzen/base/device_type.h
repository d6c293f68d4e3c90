#pragma once

#include <cstdint>

namespace qorzen {

// A device model's 32-bit type code, kept in each device record.
class DeviceType {
public:
    // Codes from 64 up are single bits.
    enum Enum : uint32_t {
        Unknown = 0,
        OPAL = 1,
        ZenECU_AVB = 2,
        VELPellmax = 3,
        DW_TBUS = 4,
        VELPell2 = 5,
        VELDorn = 6,
        Tollbus4_1 = 7,
        ONYX = 8,
        VELFisk = 9,
        Tollbus4_2EL = 10,
        VELIO2Relaybox = 11,
        ZenECU12 = 12,
        ZenOBD2LCClip = 13,
        VELPellDuo = 14,
        ONYX3 = 15,
        Tollbus3 = 16,
        VELHolm = 17,
        Tollbus4Industrial = 18,
        VELBrontal = 19,
        TEAL2 = 20,
        Lanclip = 22,
        VELA2B = 23,
        VELMarl = 24,
        VELMarlXL = 30,
        VELTessel2 = 33,
        VELwBMS = 34,
        VELPell3 = 35,
        VELLark2 = 36,
        ONYX3FlexRay = 37,
        ZentraSpan = 38,
        VELLark3 = 39,
        VELPellT1S = 40,
        VELBrontal2 = 41,
        ONYX3T1SLIN = 42,
        ONYX3T1SSENT = 43,
        VELNook = 44,
        TEAL = 0x40,
        ZenECU = 0x80,
        QEVB = 0x100,
        Tassel = 0x200,
        ZenOBD2PRO = 0x400,
        ZenECUChipUART = 0x800,
        QUARTZ = 0x1000,
        ZENAnalog = 0x4000,
        VT_OBD = 0x8000,
        JADE = 0x40000,
        VELKite = 0x80000,
        Tollbus4_4 = 0x200000,
        Tollbus4_2 = 0x400000,
        Tapwand = 0x800000,
        EthernetEvaluationBoard = 0x1000000,
        TollbusRF = 0x2000000,
        ONYX2 = 0x4000000,
        Loom = 0x8000000,
        VELTessel = 0x10000000,
        VELKite2 = 0x20000000,
        Glimbus = 0x40000000,
        ZenOBD2SIM = 0x80000000,
    };

    // Never null; "Unknown Zentra" for codes without a name. Pure.
    static const char* GetGenericProductName(Enum type);

    constexpr DeviceType(Enum value = Unknown) : value(value) {}
    constexpr Enum getDeviceType() const { return value; }
    constexpr operator Enum() const { return value; }

private:
    Enum value;
};

} // namespace qorzen
