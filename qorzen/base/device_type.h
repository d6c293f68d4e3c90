/*
 * Defines the device type codes once, as a macro list, and wraps them in a small value type.
 * QORZEN_DEVICE_TYPES applies a macro chosen by its user to each row, so the enum here and the
 * name switch in GetGenericProductName grow from the same rows and cannot drift apart. A
 * DeviceType holds one code and converts implicitly from and to Enum, so callers can pass either
 * form, compare the two and switch on them. Nothing checks that a code is in the list; one that is
 * not is kept as it is and only shows up when its name is asked for.
 */
#pragma once

#include <cstdint>

namespace qorzen {

// Every type code: its name, its value and its generic product name. Codes
// from 64 up are single bits.
#define QORZEN_DEVICE_TYPES(X)                                                                     \
    X(Unknown, 0, "Unknown")                                                                       \
    X(OPAL, 1, "Zentra OPAL")                                                                      \
    X(ZenECU_AVB, 2, "zenECU AVB/TSN")                                                             \
    X(VELPellmax, 3, "VEL-Pellmax")                                                                \
    X(DW_TBUS, 4, "DW_TBUS")                                                                       \
    X(VELPell2, 5, "VEL-Pell 2")                                                                   \
    X(VELDorn, 6, "VEL-Dorn")                                                                      \
    X(Tollbus4_1, 7, "Tollbus 4-1")                                                                \
    X(ONYX, 8, "Zentra ONYX")                                                                      \
    X(VELFisk, 9, "VEL-Fisk")                                                                      \
    X(Tollbus4_2EL, 10, "Tollbus 4-2EL")                                                           \
    X(VELIO2Relaybox, 11, "VEL-IO2 Relaybox")                                                      \
    X(ZenECU12, 12, "zenECU 12")                                                                   \
    X(ZenOBD2LCClip, 13, "zenOBD2 LC CLIP")                                                        \
    X(VELPellDuo, 14, "VEL-Pell Duo")                                                              \
    X(ONYX3, 15, "Zentra ONYX 3")                                                                  \
    X(Tollbus3, 16, "Tollbus 3")                                                                   \
    X(VELHolm, 17, "VEL-Holm")                                                                     \
    X(Tollbus4Industrial, 18, "Tollbus 4 Industrial")                                              \
    X(VELBrontal, 19, "VEL-Brontal")                                                               \
    X(TEAL2, 20, "Zentra TEAL 2")                                                                  \
    X(Lanclip, 22, "Lanclip")                                                                      \
    X(VELA2B, 23, "VEL-A2B")                                                                       \
    X(VELMarl, 24, "VEL-Marl")                                                                     \
    X(VELMarlXL, 30, "VEL-MarlXL")                                                                 \
    X(VELTessel2, 33, "VEL-Tessel 2")                                                              \
    X(VELwBMS, 34, "VEL-wBMS")                                                                     \
    X(VELPell3, 35, "VEL-Pell 3")                                                                  \
    X(VELLark2, 36, "VEL-Lark 2")                                                                  \
    X(ONYX3FlexRay, 37, "Zentra ONYX3 FlexRay")                                                    \
    X(ZentraSpan, 38, "Zentra Span")                                                               \
    X(VELLark3, 39, "VEL-Lark 3")                                                                  \
    X(VELPellT1S, 40, "VEL-Pell T1S")                                                              \
    X(VELBrontal2, 41, "VEL-Brontal 2")                                                            \
    X(ONYX3T1SLIN, 42, "Zentra ONYX3 T1S/LIN")                                                     \
    X(ONYX3T1SSENT, 43, "Zentra ONYX3 T1S/SENT")                                                   \
    X(VELNook, 44, "VEL-Nook")                                                                     \
    X(TEAL, 0x40, "Zentra TEAL")                                                                   \
    X(ZenECU, 0x80, "zenECU")                                                                      \
    X(QEVB, 0x100, "QEVB")                                                                         \
    X(Tassel, 0x200, "Tassel")                                                                     \
    X(ZenOBD2PRO, 0x400, "zenOBD2 PRO")                                                            \
    X(ZenECUChipUART, 0x800, "zenECU Chip UART")                                                   \
    X(QUARTZ, 0x1000, "Zentra QUARTZ")                                                             \
    X(ZENAnalog, 0x4000, "ZENAnalog")                                                              \
    X(VT_OBD, 0x8000, "VT_OBD")                                                                    \
    X(JADE, 0x40000, "Zentra JADE")                                                                \
    X(VELKite, 0x80000, "VEL-Kite")                                                                \
    X(Tollbus4_4, 0x200000, "Tollbus 4-4")                                                         \
    X(Tollbus4_2, 0x400000, "Tollbus 4-2")                                                         \
    X(Tapwand, 0x800000, "Tapwand")                                                                \
    X(EthernetEvaluationBoard, 0x1000000, "Quorvane Ethernet Evaluation Board")                    \
    X(TollbusRF, 0x2000000, "Tollbus.rf")                                                          \
    X(ONYX2, 0x4000000, "Zentra ONYX 2")                                                           \
    X(Loom, 0x8000000, "Zentra Loom")                                                              \
    X(VELTessel, 0x10000000, "VEL-Tessel")                                                         \
    X(VELKite2, 0x20000000, "VEL-Kite 2")                                                          \
    X(Glimbus, 0x40000000, "Glimbus")                                                              \
    X(ZenOBD2SIM, 0x80000000, "zenOBD2 SIM")

// A device model's 32-bit type code, kept in each device record.
class DeviceType {
public:
    // clang-format off
    enum Enum : uint32_t {
// Uses the name and value of a row and drops the text, so the QEVB row becomes QEVB = 0x100. The
// trailing comma separates the rows, and C++ allows the one left over after the last.
#define QORZEN_DEVICE_TYPE_ENUM(name, value, text) name = value,
        // The enumerators land in class scope and are read as DeviceType::ONYX. The uint32_t base
        // makes room for the last row, as 0x80000000 does not fit a signed 32-bit integer, and it
        // lets Enum hold unlisted codes after a cast. Two rows with the same value would still
        // compile here, but would break the switch in GetGenericProductName with a duplicate case
        // label.
        QORZEN_DEVICE_TYPES(QORZEN_DEVICE_TYPE_ENUM)
#undef QORZEN_DEVICE_TYPE_ENUM
    };
    // clang-format on

    // Never null; "Unknown Zentra" for codes without a name. Pure.
    static const char* GetGenericProductName(Enum type);

    // Not explicit, so an enumerator can stand where a DeviceType is wanted; a plain integer
    // cannot and must be cast to Enum first. Without an argument the code is Unknown, which is 0.
    // In value(value) the outer name is the member and the inner one the parameter.
    constexpr DeviceType(Enum value = Unknown) : value(value) {}
    // Gives the same result as the conversion below, for places where no conversion would take
    // place by itself, such as a variable declared auto or a deduced template argument.
    constexpr Enum getDeviceType() const {
        return value;
    }
    // Lets a DeviceType go straight into a switch, a comparison with an enumerator or
    // GetGenericProductName. As Enum is unscoped, the value converts further to integers and bool:
    // in an if, Unknown counts as false and every other listed code as true.
    constexpr operator Enum() const {
        return value;
    }

private:
    // Stored exactly as the constructor got it: 21 cast to Enum stays 21 here and is named
    // "Unknown Zentra", while code 0 has a row and is named "Unknown".
    Enum value;
};

} // namespace qorzen
