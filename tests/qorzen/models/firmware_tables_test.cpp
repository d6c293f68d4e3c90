/*
 * Pins the firmware update tables by turning pipelines and chip lists into text and comparing it
 * with expected strings. One render overload writes a pipeline's phases in order, the other writes
 * one line per chip, so a changed value or a changed order shows up as a text difference. Results
 * looked up by class name are checked against literal tables; those that depend on a variant, on
 * reported chip versions or on a stack version are checked case by case.
 */
#include "qorzen/models/firmware_tables.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

using namespace qorzen;

namespace {

// Uses the enumerator's numeric value as an index, so the names must follow the order of
// BootloaderCommunication, and a value beyond the six names must not be passed in.
const char* protocolName(BootloaderCommunication c) {
    static const char* names[] = {"VEL",       "TEAL",         "TEALCore",
                                  "VELPeriph", "VELMultiChip", "Application"};
    return names[static_cast<uint32_t>(c)];
}

const char* yn(bool b) {
    return b ? "yes" : "no";
}

// The pipeline in the notation the firmware team writes them in.
std::string render(const BootloaderPipeline& p) {
    std::ostringstream out;
    const char* sep = "";
    for (const auto& phase : p.phases) {
        out << sep;
        sep = ", ";
        // getType decides which class each static_cast below may name; the cast is unchecked, so a
        // phase must report the type of its own class.
        switch (phase->getType()) {
        case BootloaderPhase::Flash: {
            // Written as chip, protocol, authenticate, encrypt: Flash(58, TEAL, no, yes) is chip
            // 58 over TEAL, not authenticated but encrypted.
            auto& f = static_cast<const FlashPhase&>(*phase);
            out << "Flash(" << int(f.chip) << ", " << protocolName(f.communication) << ", "
                << yn(f.authenticate) << ", " << yn(f.encrypt) << ")";
            break;
        }
        case BootloaderPhase::Finalize:
            out << "Finalize(" << int(static_cast<const FinalizePhase&>(*phase).chip) << ")";
            break;
        case BootloaderPhase::Reconnect:
            out << "Reconnect";
            break;
        case BootloaderPhase::EnterBootloader:
            out << "EnterBootloader";
            break;
        case BootloaderPhase::Wait:
            // count() drops the unit, so 3000 in an expected string is a number of ticks of the
            // duration type.
            out << "Wait(" << static_cast<const WaitPhase&>(*phase).duration.count() << ")";
            break;
        case BootloaderPhase::EnterApplication:
            out << "EnterApplication("
                << int(static_cast<const EnterApplicationPhase&>(*phase).chip) << ")";
            break;
        default:
            // An unhandled phase type still leaves a mark in the text, so the comparison fails
            // instead of passing over it.
            out << "?" << phase->getType();
        }
    }
    // Only AlwaysFlash set to true is written; with it false, or for other keys, the text stays
    // the same. The key is tested first, so std::get<bool> is not applied to settings that may
    // hold another type.
    for (const auto& [key, value] : p.settings)
        if (key == BootloaderSetting::AlwaysFlash && std::get<bool>(value))
            out << " | AlwaysFlash";
    return out.str();
}

// One line per chip: id, has-app-version, name, image, index, kind[, parts].
std::string render(const std::vector<ChipInfo>& chips) {
    std::ostringstream out;
    for (const ChipInfo& c : chips) {
        out << int(c.id) << " " << yn(c.hasAppVersion) << " " << c.name << " " << c.imageName << " "
            << c.appVersionIndex << " " << c.imageKind;
        for (const char* part : c.imageParts)
            out << " +" << part;
        // The newline ends each line, the last included, so expected blocks can be joined with +
        // and an empty list renders as an empty string.
        out << "\n";
    }
    return out.str();
}

// className goes to FixedPipelineFor and expected is the rendered result, where phase order
// counts: VELNook reconnects before it waits, while VELHolm does not wait at all. In the rows with
// AlwaysFlash, the flashed chips are finalized in the same order once all flashing is done, and
// only then is EnterApplication issued, for the first chip.
struct PipelineCase {
    const char* className;
    const char* expected;
};

// clang-format off
const PipelineCase fixedPipelines[] = {
        {"Tollbus4_1",
         "EnterBootloader, Flash(62, TEAL, yes, yes), EnterApplication(62), Wait(3000), Reconnect"},
        {"Tollbus4_2",
         "EnterBootloader, Flash(63, TEAL, yes, yes), EnterApplication(63), Wait(3000), Reconnect"},
        {"Tollbus4_2EL",
         "EnterBootloader, Flash(30, TEAL, yes, yes), EnterApplication(30), Wait(3000), Reconnect"},
        {"Tollbus4_4",
         "EnterBootloader, Flash(30, TEAL, yes, yes), Flash(31, TEAL, yes, yes), Flash(64, TEALCore, yes, yes), EnterApplication(30), Wait(3000), Reconnect"},
        {"Tollbus4Industrial",
         "EnterBootloader, Flash(85, TEAL, yes, yes), EnterApplication(85), Wait(3000), Reconnect"},
        {"Glimbus",
         "EnterBootloader, Flash(58, TEAL, no, yes), Flash(52, TEAL, no, yes), EnterApplication(52), Wait(3000), Reconnect"},
        {"VELHolm",
         "EnterBootloader, Flash(84, TEAL, yes, yes), EnterApplication(84), Reconnect"},
        {"VELMarl",
         "EnterBootloader, Flash(92, TEAL, yes, yes), EnterApplication(92), Reconnect"},
        {"VELMarlXL",
         "EnterBootloader, Flash(92, TEAL, yes, yes), EnterApplication(92), Reconnect"},
        {"VELPell2ZL",
         "EnterBootloader, Flash(107, TEAL, yes, yes), EnterApplication(107), Wait(3000), Reconnect"},
        {"VELPell3",
         "EnterBootloader, Flash(113, TEAL, yes, yes), EnterApplication(113), Wait(3000), Reconnect"},
        {"VELNook",
         "EnterBootloader, Flash(135, TEAL, yes, yes), EnterApplication(135), Reconnect, Wait(3000)"},
        {"VELwBMS",
         "EnterBootloader, Flash(106, TEAL, yes, yes), EnterApplication(106), Wait(3000), Reconnect"},
        {"VELPell2",
         "EnterBootloader, Flash(71, VEL, yes, yes), EnterApplication(71), Wait(3000), Reconnect"},
        {"VELPellT1S",
         "EnterBootloader, Flash(130, VEL, yes, yes), EnterApplication(130), Wait(3000), Reconnect"},
        {"VELLark2",
         "EnterBootloader, Flash(114, VEL, yes, yes), EnterApplication(114), Wait(3000), Reconnect"},
        {"VELLark3",
         "EnterBootloader, Flash(125, VEL, yes, yes), EnterApplication(125), Wait(5000), Reconnect"},
        {"VELTessel",
         "EnterBootloader, Flash(45, VEL, yes, yes), EnterApplication(45), Reconnect, Wait(3000)"},
        {"VELTessel2",
         "EnterBootloader, Flash(102, VEL, yes, yes), EnterApplication(102), Reconnect, Flash(123, VELPeriph, yes, yes)"},
        {"VELA2B",
         "EnterBootloader, Flash(93, VEL, yes, yes), EnterApplication(93), Wait(3000)"},
        {"VELKite2",
         "EnterBootloader, Flash(51, VEL, no, yes), EnterApplication(51), Wait(3000)"},
        {"ZentraSpan",
         "Flash(121, Application, yes, no), Flash(126, Application, no, no), Finalize(121), Finalize(126), EnterApplication(121), Reconnect | AlwaysFlash"},
        {"ZentraONYX3",
         "EnterBootloader, Flash(82, Application, yes, no), Flash(91, Application, no, yes), Flash(109, Application, no, no), Flash(111, Application, no, no), Finalize(82), Finalize(91), Finalize(109), Finalize(111), EnterApplication(82), Reconnect | AlwaysFlash"},
        {"ZentraONYX3FlexRay",
         "EnterBootloader, Flash(82, Application, yes, no), Flash(91, Application, no, yes), Flash(109, Application, no, no), Flash(118, Application, no, no), Flash(115, Application, no, no), Finalize(82), Finalize(91), Finalize(109), Finalize(118), Finalize(115), EnterApplication(82), Reconnect | AlwaysFlash"},
        {"ZentraONYX3T1SLIN",
         "EnterBootloader, Flash(82, Application, yes, no), Flash(91, Application, no, yes), Flash(109, Application, no, no), Flash(129, Application, no, no), Finalize(82), Finalize(91), Finalize(109), Finalize(129), EnterApplication(82), Reconnect | AlwaysFlash"},
        {"ZentraTEAL2",
         "EnterBootloader, Flash(82, Application, yes, no), Flash(91, Application, no, yes), Flash(109, Application, no, no), Finalize(82), Finalize(91), Finalize(109), EnterApplication(82), Reconnect | AlwaysFlash"},
};
// clang-format on

TEST(FirmwareTables, FixedPipelines) {
    for (const auto& c : fixedPipelines) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(render(FirmwareTables::FixedPipelineFor(c.className)), c.expected);
        // Built fresh per call: equal content, separate phase objects.
        auto a = FirmwareTables::FixedPipelineFor(c.className);
        auto b = FirmwareTables::FixedPipelineFor(c.className);
        EXPECT_EQ(render(a), render(b));
        // Compares the pointers, not the phases behind them. front() needs a non-empty list, so a
        // class without a fixed pipeline belongs in the loop below and not in fixedPipelines.
        EXPECT_NE(a.phases.front(), b.phases.front());
    }
    for (const char* none :
         {"ZentraONYX", "ZentraQUARTZ", "ZentraJADE", "VELDorn", "VELFisk", "VELPellDuo",
          "VELPellmax", "Lanclip", "Tollbus3", "zenOBD2PRO", "zenOBD2SIM"}) {
        EXPECT_TRUE(FirmwareTables::FixedPipelineFor(none).phases.empty()) << none;
        EXPECT_TRUE(FirmwareTables::ChipsFor(none).empty()) << none;
    }
}

TEST(FirmwareTables, ONYX2PipelineNeedsItsVariant) {
    // The argument changes the second flash only: 0 flashes chip 41 and 1 flashes chip 105, the
    // two Core chips that ONYX2Chips lists.
    EXPECT_EQ(render(FirmwareTables::ONYX2Pipeline(0)),
              "EnterBootloader, Flash(39, TEAL, yes, yes), Flash(41, TEALCore, no, no), "
              "Flash(43, TEAL, no, no), EnterApplication(39), Reconnect");
    EXPECT_EQ(render(FirmwareTables::ONYX2Pipeline(1)),
              "EnterBootloader, Flash(39, TEAL, yes, yes), Flash(105, TEALCore, no, no), "
              "Flash(43, TEAL, no, no), EnterApplication(39), Reconnect");
    // Undetermined: no pipeline at all rather than one that skips the core.
    EXPECT_TRUE(FirmwareTables::ONYX2Pipeline(2).phases.empty());
}

TEST(FirmwareTables, BrontalPipelinesFollowTheReports) {
    using R = FirmwareTables::ReportedChip;
    const auto z = [](uint8_t major, uint8_t minor) {
        return R{ChipID::VELBrontal_ZCHIP, "ZCHIP", major, minor};
    };
    // 14.0 and 13.9 stand on either side of the version limit for the USB ZCHIP; 16.1 and 16.0 do
    // the same for the ZCHIP.
    const R usb14{ChipID::VELBrontal_USB_ZCHIP, "USB ZCHIP", 14, 0};
    const R usb139{ChipID::VELBrontal_USB_ZCHIP, "USB ZCHIP", 13, 9};
    const R sfp{ChipID::SFP_TARN, "SFP-TARN", 1, 0};
    const std::string singleUsb =
        "Flash(88, VEL, yes, yes), EnterApplication(88), Wait(3000), Reconnect";
    const std::string singleZ =
        "Flash(89, VEL, yes, yes), EnterApplication(89), Wait(3000), Reconnect";
    // The multi-chip pipeline needs components to be true and a report that is new enough.
    // Otherwise rawEthernet picks a single-chip fallback: chip 89 when true, chip 88 when false.
    // So ZCHIP 17.0 with components false gives 89 or 88 by rawEthernet alone, and an empty report
    // list with both flags true gives 89.
    struct Case {
        std::vector<R> reports;
        bool components;
        bool rawEthernet;
        std::string expected;
    } cases[] = {
        {{z(16, 0)}, true, false, singleUsb},
        {{z(16, 1)},
         true,
         false,
         "Flash(89, VELMultiChip, yes, yes), EnterApplication(89), Wait(3000), Reconnect"},
        {{usb14},
         true,
         false,
         "Flash(88, VELMultiChip, yes, yes), EnterApplication(88), Wait(3000), Reconnect"},
        {{usb139}, true, false, singleUsb},
        {{z(17, 0), usb14, sfp},
         true,
         false,
         "Flash(89, VELMultiChip, yes, yes), Flash(88, VELMultiChip, no, yes), "
         "Flash(97, VELMultiChip, no, yes), EnterApplication(89), Wait(3000), Reconnect"},
        {{z(17, 0)}, false, true, singleZ},
        {{z(17, 0)}, false, false, singleUsb},
        {{}, true, true, singleZ},
    };
    // With three reports the flashes run 89, 88, 97; only the first is authenticated, and
    // EnterApplication names that same chip.
    for (const auto& c : cases)
        EXPECT_EQ(
            render(FirmwareTables::VELBrontalPipeline(c.reports, c.components, c.rawEthernet)),
            c.expected);

    // An SFP report on its own gives no phases at all, whereas VELBrontalPipeline falls back to
    // one chip even for an empty list.
    EXPECT_TRUE(FirmwareTables::VELBrontal2Pipeline({sfp}).phases.empty());
    // USB ZCHIP 13.9 is flashed here over VELMultiChip, though VELBrontalPipeline does not accept
    // the same report for that.
    EXPECT_EQ(render(FirmwareTables::VELBrontal2Pipeline(
                  {R{ChipID::VELBrontal2_ZCHIP, "ZCHIP", 1, 0}, usb139})),
              "Flash(131, VELMultiChip, yes, yes), Flash(88, VELMultiChip, no, yes), "
              "EnterApplication(131), Wait(3000), Reconnect");
    // Without a ZCHIP report the USB ZCHIP comes first, so it is now the authenticated one and the
    // one that enters its application.
    EXPECT_EQ(render(FirmwareTables::VELBrontal2Pipeline({usb139})),
              "Flash(88, VELMultiChip, yes, yes), EnterApplication(88), Wait(3000), Reconnect");
}

// Shared start of four chip tables below; rows that belong to one class are appended after it, so
// their index continues at 3.
const std::string onyx3Common = "82 yes ZCHIP onyx3_zchip_kxf 0 0\n"
                                "91 yes SCHIP onyx3_schip_kxf 1 0\n"
                                "109 yes Linux Flash onyx3_lnx_flash_kxf 2 0\n";
// Shared end of the VELBrontal and VELBrontal2 tables. The version index is not unique: chips 88,
// 108 and 110 share 2, with only 88 marked as having an app version, and the five SFP chips share
// 3.
const std::string brontalTail = "88 yes USB ZCHIP VELBrontal_USBz_SW_bin 2 1\n"
                                "108 no USB ZCHIP VELBrontal_USBz_Z7010_SW_bin 2 1\n"
                                "110 no USB ZCHIP VELBrontal_USBz_Z7007s_SW_bin 2 1\n"
                                "97 yes SFP-TARN sfp_tarn_a2_mchip_kxf 3 0\n"
                                "122 yes SFP-BRISK sfp_brisk_b2_mchip_kxf 3 0\n"
                                "127 yes SFP-DUNE sfp_module_dune_kxf 3 0\n"
                                "124 yes SFP-CRAG sfp_module_crag_kxf 3 0\n"
                                "132 yes SFP-ESK sfp_module_esker_kxf 3 0\n";

TEST(FirmwareTables, ChipTables) {
    // Row order is part of the check and need not match flash order: Glimbus lists 52 then 58 but
    // flashes 58 first, and ZentraONYX3FlexRay lists 115 before 118 but flashes 118 first. A table
    // may also list more chips than its pipeline flashes: VELMarlXL lists 100 and 92 with the same
    // image and flashes 92. For chip 102 of VELTessel2, the image name is repeated as the first
    // part.
    const std::pair<const char*, std::string> cases[] = {
        {"VELTessel2", "102 yes ZCHIP VELTessel2_SW_bin_p1 0 1 +VELTessel2_SW_bin_p1 "
                       "+VELTessel2_SW_bin_p2\n123 yes MCHIP tessel2_sysmon_kxf 1 0\n"},
        {"Glimbus",
         "52 no MCHIP glimbus_mchip_kxf 0 0\n58 no Ext. Flash glimbus_ext_flash_kxf 0 0\n"},
        {"ZentraSpan", "121 yes ZCHIP zentra_span_zchip_kxf 0 0\n"
                       "126 yes Linux Flash zentra_span_lnx_flash_kxf 1 0\n"},
        {"ZentraONYX3", onyx3Common + "111 yes XPM-01-Z xpm_01_8dw_zchip_kxf 3 0\n"},
        {"ZentraONYX3FlexRay", onyx3Common + "115 yes XPM-02-Z xpm_02_fr_zchip_kxf 3 0\n"
                                             "118 yes XPM-02-F xpm_02_fr_fchip_kxf 4 0\n"},
        {"ZentraONYX3T1SLIN", onyx3Common + "129 yes XPM-04-Z xpm_04_t1s_lin_zchip_kxf 3 0\n"},
        {"ZentraTEAL2", onyx3Common},
        {"VELA2B", "93 yes ZCHIP VELA2B_SW_bin 0 1\n116 no ZCHIP VELA2B_REVB_SW_bin 0 1\n"},
        {"VELLark2", "114 yes ZCHIP VELLark_SW_bin 0 1\n"},
        {"VELLark3", "125 yes ZCHIP VELLark3_SW_bin 0 1\n"},
        {"VELPellT1S", "130 yes ZCHIP VELPellT1S_SW_bin 1 1\n"},
        {"VELMarl", "92 yes MCHIP marl_mchip_kxf 0 0\n"},
        {"VELMarlXL", "100 yes MCHIP marl_mchip_kxf 0 0\n92 yes MCHIP marl_mchip_kxf 0 0\n"},
        {"VELTessel", "45 yes ZCHIP VELTessel_SG2_SW_bin 0 1\n"
                      "112 no ZCHIP VELTessel_SG2_FFG_SW_bin 0 1\n"},
        {"VELBrontal",
         "89 yes ZCHIP VELBrontal_SW_bin 1 1\n117 no ZCHIP VELBrontal_FFG_SW_bin 1 1\n" +
             brontalTail},
        {"VELHolm", "84 yes MCHIP holm_mchip_kxf 1 0\n"},
        {"VELPell2", "71 yes ZCHIP VELPell2_SW_bin 0 1\n104 no ZCHIP VELPell2_Z7010_SW_bin 0 1\n"},
        {"VELPell2ZL", "107 yes MCHIP velpell2_zl_mchip_kxf 0 0\n"},
        {"VELPell3", "113 yes MCHIP velpell3_mchip_kxf 0 0\n"},
        {"VELNook", "135 yes MCHIP velnook_mchip_kxf 0 0\n"},
        {"VELKite2", "51 yes ZCHIP VELKite2_SW_bin 0 1\n"},
        {"Tollbus4_1", "62 yes MCHIP tbus41_mchip_kxf 0 0\n"},
        {"Tollbus4_2", "63 yes MCHIP tbus42_mchip_kxf 0 0\n"},
        {"Tollbus4_2EL", "67 yes MCHIP tbus44_mchip_kxf 0 0\n30 yes MCHIP tbus44_mchip_kxf 0 0\n"},
        {"Tollbus4_4", "30 yes MCHIP tbus44_mchip_kxf 0 0\n31 yes SCHIP tbus44_schip_kxf 1 0\n"
                       "64 yes Core tbus44_core_kxf 2 0\n"},
        {"Tollbus4Industrial", "85 yes MCHIP tbus4_ind_mchip_kxf 0 0\n"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(render(FirmwareTables::ChipsFor(name)), expected) << name;
}

TEST(FirmwareTables, VariantTables) {
    // Chips 39 and 43 are common to both variants; the Core chip is listed last with index 2,
    // although the pipeline flashes it second.
    const std::string onyx2 =
        "39 yes MCHIP onyx2_mchip_kxf 0 0\n43 yes ZCHIP onyx2_zchip_kxf 1 0\n";
    EXPECT_EQ(render(FirmwareTables::ONYX2Chips(false)), onyx2 + "41 yes Core onyx2_core 2 0\n");
    EXPECT_EQ(render(FirmwareTables::ONYX2Chips(true)),
              onyx2 + "105 yes Core onyx2_core_sg4 2 0\n");
    // The flag changes only the image of chip 131, T1S_LIN for false and T1S_CAN for true; its id
    // and index and the tail stay the same.
    EXPECT_EQ(render(FirmwareTables::VELBrontal2Chips(false)),
              "131 yes ZCHIP VELBrontal2_T1S_LIN_SW_bin 1 1\n" + brontalTail);
    EXPECT_EQ(render(FirmwareTables::VELBrontal2Chips(true)),
              "131 yes ZCHIP VELBrontal2_T1S_CAN_SW_bin 1 1\n" + brontalTail);

    const std::pair<uint32_t, const char*> stacks[] = {
        {0x0101000C, "vel_bms_mchip_WIL_1_1_kxf"},      {0x02000058, "vel_bms_mchip_WIL_2_0_kxf"},
        {0x0200091A, "vel_bms_mchip_WIL_2_0_9_26_kxf"}, {0x02010047, "vel_bms_mchip_WIL_2_1_kxf"},
        {0x0202000F, "vel_bms_mchip_WIL_2_2_kxf"},      {0x0203020B, "vel_bms_mchip_WIL_2_3_kxf"},
        {0x03010009, "vel_bms_mchip_WIL_3_1_0_9_kxf"},  {0x03020000, "vel_bms_mchip_WIL_3_2_0_kxf"},
        {0x0303001B, "vel_bms_mchip_WIL_3_3_0_27_kxf"},
    };
    for (const auto& [version, image] : stacks)
        EXPECT_EQ(render(FirmwareTables::VELwBMSChips(version)),
                  std::string("106 yes MCHIP ") + image + " 0 0\n");
    EXPECT_TRUE(FirmwareTables::VELwBMSChips(0).empty());
    EXPECT_TRUE(FirmwareTables::VELwBMSChips(0x0203000B).empty()); // 2.3.0.11
}

} // namespace
