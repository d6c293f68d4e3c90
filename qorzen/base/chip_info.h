#pragma once

#include <cstdint>
#include <vector>

namespace qorzen {

// Ids of every firmware-carrying chip. The bootloader protocols address chips
// by these numbers and component-version records carry them, so the values
// are fixed by the devices.
enum class ChipID : uint8_t {
    Tollbus44_MCHIP = 30,
    Tollbus44_SCHIP = 31,
    ONYX2_MCHIP = 39,
    ONYX2_Core = 41,
    ONYX2_ZCHIP = 43,
    VELTessel_ZCHIP = 45,
    VELKite2_ZCHIP = 51,
    Glimbus_MCHIP = 52,
    Glimbus_ExtFlash = 58,
    Tollbus41_MCHIP = 62,
    Tollbus42_MCHIP = 63,
    Tollbus44_Core = 64,
    Tollbus42EL_MCHIP = 67,
    VELPell2_ZCHIP = 71,
    ONYX3_ZCHIP = 82,
    VELHolm_MCHIP = 84,
    Tollbus4Industrial_MCHIP = 85,
    VELBrontal_USB_ZCHIP = 88,
    VELBrontal_ZCHIP = 89,
    ONYX3_SCHIP = 91,
    VELMarl_MCHIP = 92,
    VELA2B_ZCHIP = 93,
    SFP_TARN = 97,
    VELMarlXL_MCHIP = 100,
    VELTessel2_ZCHIP = 102,
    VELPell2_ZCHIP_Z7010 = 104,
    ONYX2_Core_SG4 = 105,
    VELwBMS_MCHIP = 106,
    VELPell2ZL_MCHIP = 107,
    VELBrontal_USB_ZCHIP_Z7010 = 108,
    ONYX3_LinuxFlash = 109,
    VELBrontal_USB_ZCHIP_Z7007s = 110,
    ONYX3_XPM01_ZCHIP = 111,
    VELTessel_ZCHIP_FFG = 112,
    VELPell3_MCHIP = 113,
    VELLark2_ZCHIP = 114,
    ONYX3FlexRay_XPM02_ZCHIP = 115,
    VELA2B_ZCHIP_REVB = 116,
    VELBrontal_ZCHIP_FFG = 117,
    ONYX3FlexRay_XPM02_FCHIP = 118,
    ZentraSpan_ZCHIP = 121,
    SFP_BRISK = 122,
    VELTessel2_MCHIP = 123,
    SFP_CRAG = 124,
    VELLark3_ZCHIP = 125,
    ZentraSpan_LinuxFlash = 126,
    SFP_DUNE = 127,
    ONYX3T1SLIN_XPM04_ZCHIP = 129,
    VELPellT1S_ZCHIP = 130,
    VELBrontal2_ZCHIP = 131,
    SFP_ESK = 132,
    VELNook_MCHIP = 135,
};

// One row of a model's fixed chip table. The texts are literals: a table row
// never owns them.
struct ChipInfo {
    ChipID id{};
    // The chip whose version the device reports at appVersionIndex; false
    // for the alternative parts of a position.
    bool hasAppVersion = false;
    const char* name = "";
    const char* imageName = "";
    uint64_t appVersionIndex = 0;
    int32_t imageKind = 0; // 1 for programmable-logic images
    std::vector<const char*> imageParts;
};

} // namespace qorzen
