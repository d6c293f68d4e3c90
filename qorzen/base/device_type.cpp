#include "qorzen/base/device_type.h"

namespace qorzen {

const char* DeviceType::GetGenericProductName(Enum type) {
    switch (type) {
    case Unknown:
        return "Unknown";
    case OPAL:
        return "Zentra OPAL";
    case ZenECU_AVB:
        return "zenECU AVB/TSN";
    case VELPellmax:
        return "VEL-Pellmax";
    case DW_TBUS:
        return "DW_TBUS";
    case VELPell2:
        return "VEL-Pell 2";
    case VELDorn:
        return "VEL-Dorn";
    case Tollbus4_1:
        return "Tollbus 4-1";
    case ONYX:
        return "Zentra ONYX";
    case VELFisk:
        return "VEL-Fisk";
    case Tollbus4_2EL:
        return "Tollbus 4-2EL";
    case VELIO2Relaybox:
        return "VEL-IO2 Relaybox";
    case ZenECU12:
        return "zenECU 12";
    case ZenOBD2LCClip:
        return "zenOBD2 LC CLIP";
    case VELPellDuo:
        return "VEL-Pell Duo";
    case ONYX3:
        return "Zentra ONYX 3";
    case Tollbus3:
        return "Tollbus 3";
    case VELHolm:
        return "VEL-Holm";
    case Tollbus4Industrial:
        return "Tollbus 4 Industrial";
    case VELBrontal:
        return "VEL-Brontal";
    case TEAL2:
        return "Zentra TEAL 2";
    case Lanclip:
        return "Lanclip";
    case VELA2B:
        return "VEL-A2B";
    case VELMarl:
        return "VEL-Marl";
    case VELMarlXL:
        return "VEL-MarlXL";
    case VELTessel2:
        return "VEL-Tessel 2";
    case VELwBMS:
        return "VEL-wBMS";
    case VELPell3:
        return "VEL-Pell 3";
    case VELLark2:
        return "VEL-Lark 2";
    case ONYX3FlexRay:
        return "Zentra ONYX3 FlexRay";
    case ZentraSpan:
        return "Zentra Span";
    case VELLark3:
        return "VEL-Lark 3";
    case VELPellT1S:
        return "VEL-Pell T1S";
    case VELBrontal2:
        return "VEL-Brontal 2";
    case ONYX3T1SLIN:
        return "Zentra ONYX3 T1S/LIN";
    case ONYX3T1SSENT:
        return "Zentra ONYX3 T1S/SENT";
    case VELNook:
        return "VEL-Nook";
    case TEAL:
        return "Zentra TEAL";
    case ZenECU:
        return "zenECU";
    case QEVB:
        return "QEVB";
    case Tassel:
        return "Tassel";
    case ZenOBD2PRO:
        return "zenOBD2 PRO";
    case ZenECUChipUART:
        return "zenECU Chip UART";
    case QUARTZ:
        return "Zentra QUARTZ";
    case ZENAnalog:
        return "ZENAnalog";
    case VT_OBD:
        return "VT_OBD";
    case JADE:
        return "Zentra JADE";
    case VELKite:
        return "VEL-Kite";
    case Tollbus4_4:
        return "Tollbus 4-4";
    case Tollbus4_2:
        return "Tollbus 4-2";
    case Tapwand:
        return "Tapwand";
    case EthernetEvaluationBoard:
        return "Quorvane Ethernet Evaluation Board";
    case TollbusRF:
        return "Tollbus.rf";
    case ONYX2:
        return "Zentra ONYX 2";
    case Loom:
        return "Zentra Loom";
    case VELTessel:
        return "VEL-Tessel";
    case VELKite2:
        return "VEL-Kite 2";
    case Glimbus:
        return "Glimbus";
    case ZenOBD2SIM:
        return "zenOBD2 SIM";
    }
    return "Unknown Zentra";
}

} // namespace qorzen
