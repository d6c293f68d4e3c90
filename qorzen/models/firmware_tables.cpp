#include "qorzen/models/firmware_tables.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace qorzen {

namespace {

using C = ChipID;

// Rows shared by several tables.
const ChipInfo onyx3Z{C::ONYX3_ZCHIP, true, "ZCHIP", "onyx3_zchip_kxf", 0, 0, {}};
const ChipInfo onyx3S{C::ONYX3_SCHIP, true, "SCHIP", "onyx3_schip_kxf", 1, 0, {}};
const ChipInfo onyx3Linux{
    C::ONYX3_LinuxFlash, true, "Linux Flash", "onyx3_lnx_flash_kxf", 2, 0, {}};
const ChipInfo onyx2M{C::ONYX2_MCHIP, true, "MCHIP", "onyx2_mchip_kxf", 0, 0, {}};
const ChipInfo onyx2Z{C::ONYX2_ZCHIP, true, "ZCHIP", "onyx2_zchip_kxf", 1, 0, {}};

// The USB ZCHIP parts and SFP modules of the VEL-Brontal family.
std::vector<ChipInfo> brontalTail() {
    return {
        {C::VELBrontal_USB_ZCHIP, true, "USB ZCHIP", "VELBrontal_USBz_SW_bin", 2, 1, {}},
        {C::VELBrontal_USB_ZCHIP_Z7010,
         false,
         "USB ZCHIP",
         "VELBrontal_USBz_Z7010_SW_bin",
         2,
         1,
         {}},
        {C::VELBrontal_USB_ZCHIP_Z7007s,
         false,
         "USB ZCHIP",
         "VELBrontal_USBz_Z7007s_SW_bin",
         2,
         1,
         {}},
        {C::SFP_TARN, true, "SFP-TARN", "sfp_tarn_a2_mchip_kxf", 3, 0, {}},
        {C::SFP_BRISK, true, "SFP-BRISK", "sfp_brisk_b2_mchip_kxf", 3, 0, {}},
        {C::SFP_DUNE, true, "SFP-DUNE", "sfp_module_dune_kxf", 3, 0, {}},
        {C::SFP_CRAG, true, "SFP-CRAG", "sfp_module_crag_kxf", 3, 0, {}},
        {C::SFP_ESK, true, "SFP-ESK", "sfp_module_esker_kxf", 3, 0, {}},
    };
}

std::vector<ChipInfo> withTail(ChipInfo first, const std::vector<ChipInfo>& tail) {
    std::vector<ChipInfo> table{std::move(first)};
    table.insert(table.end(), tail.begin(), tail.end());
    return table;
}

struct NamedTable {
    const char* className;
    std::vector<ChipInfo> chips;
};

const std::vector<NamedTable>& fixedTables() {
    static const std::vector<NamedTable> tables = {
        {"VELTessel2",
         {{C::VELTessel2_ZCHIP,
           true,
           "ZCHIP",
           "VELTessel2_SW_bin_p1",
           0,
           1,
           {"VELTessel2_SW_bin_p1", "VELTessel2_SW_bin_p2"}},
          {C::VELTessel2_MCHIP, true, "MCHIP", "tessel2_sysmon_kxf", 1, 0, {}}}},
        {"Glimbus",
         {{C::Glimbus_MCHIP, false, "MCHIP", "glimbus_mchip_kxf", 0, 0, {}},
          {C::Glimbus_ExtFlash, false, "Ext. Flash", "glimbus_ext_flash_kxf", 0, 0, {}}}},
        {"ZentraSpan",
         {{C::ZentraSpan_ZCHIP, true, "ZCHIP", "zentra_span_zchip_kxf", 0, 0, {}},
          {C::ZentraSpan_LinuxFlash, true, "Linux Flash", "zentra_span_lnx_flash_kxf", 1, 0, {}}}},
        {"ZentraONYX3",
         {onyx3Z,
          onyx3S,
          onyx3Linux,
          {C::ONYX3_XPM01_ZCHIP, true, "XPM-01-Z", "xpm_01_8dw_zchip_kxf", 3, 0, {}}}},
        {"ZentraONYX3FlexRay",
         {onyx3Z,
          onyx3S,
          onyx3Linux,
          {C::ONYX3FlexRay_XPM02_ZCHIP, true, "XPM-02-Z", "xpm_02_fr_zchip_kxf", 3, 0, {}},
          {C::ONYX3FlexRay_XPM02_FCHIP, true, "XPM-02-F", "xpm_02_fr_fchip_kxf", 4, 0, {}}}},
        {"ZentraONYX3T1SLIN",
         {onyx3Z,
          onyx3S,
          onyx3Linux,
          {C::ONYX3T1SLIN_XPM04_ZCHIP, true, "XPM-04-Z", "xpm_04_t1s_lin_zchip_kxf", 3, 0, {}}}},
        {"ZentraTEAL2", {onyx3Z, onyx3S, onyx3Linux}},
        {"VELA2B",
         {{C::VELA2B_ZCHIP, true, "ZCHIP", "VELA2B_SW_bin", 0, 1, {}},
          {C::VELA2B_ZCHIP_REVB, false, "ZCHIP", "VELA2B_REVB_SW_bin", 0, 1, {}}}},
        {"VELLark2", {{C::VELLark2_ZCHIP, true, "ZCHIP", "VELLark_SW_bin", 0, 1, {}}}},
        {"VELLark3", {{C::VELLark3_ZCHIP, true, "ZCHIP", "VELLark3_SW_bin", 0, 1, {}}}},
        {"VELPellT1S", {{C::VELPellT1S_ZCHIP, true, "ZCHIP", "VELPellT1S_SW_bin", 1, 1, {}}}},
        {"VELMarl", {{C::VELMarl_MCHIP, true, "MCHIP", "marl_mchip_kxf", 0, 0, {}}}},
        {"VELMarlXL",
         {{C::VELMarlXL_MCHIP, true, "MCHIP", "marl_mchip_kxf", 0, 0, {}},
          {C::VELMarl_MCHIP, true, "MCHIP", "marl_mchip_kxf", 0, 0, {}}}},
        {"VELTessel",
         {{C::VELTessel_ZCHIP, true, "ZCHIP", "VELTessel_SG2_SW_bin", 0, 1, {}},
          {C::VELTessel_ZCHIP_FFG, false, "ZCHIP", "VELTessel_SG2_FFG_SW_bin", 0, 1, {}}}},
        {"VELBrontal",
         [] {
             std::vector<ChipInfo> table = {
                 {C::VELBrontal_ZCHIP, true, "ZCHIP", "VELBrontal_SW_bin", 1, 1, {}},
                 {C::VELBrontal_ZCHIP_FFG, false, "ZCHIP", "VELBrontal_FFG_SW_bin", 1, 1, {}},
             };
             for (const ChipInfo& chip : brontalTail())
                 table.push_back(chip);
             return table;
         }()},
        {"VELHolm", {{C::VELHolm_MCHIP, true, "MCHIP", "holm_mchip_kxf", 1, 0, {}}}},
        {"VELPell2",
         {{C::VELPell2_ZCHIP, true, "ZCHIP", "VELPell2_SW_bin", 0, 1, {}},
          {C::VELPell2_ZCHIP_Z7010, false, "ZCHIP", "VELPell2_Z7010_SW_bin", 0, 1, {}}}},
        {"VELPell2ZL", {{C::VELPell2ZL_MCHIP, true, "MCHIP", "velpell2_zl_mchip_kxf", 0, 0, {}}}},
        {"VELPell3", {{C::VELPell3_MCHIP, true, "MCHIP", "velpell3_mchip_kxf", 0, 0, {}}}},
        {"VELNook", {{C::VELNook_MCHIP, true, "MCHIP", "velnook_mchip_kxf", 0, 0, {}}}},
        {"VELKite2", {{C::VELKite2_ZCHIP, true, "ZCHIP", "VELKite2_SW_bin", 0, 1, {}}}},
        {"Tollbus4_1", {{C::Tollbus41_MCHIP, true, "MCHIP", "tbus41_mchip_kxf", 0, 0, {}}}},
        {"Tollbus4_2", {{C::Tollbus42_MCHIP, true, "MCHIP", "tbus42_mchip_kxf", 0, 0, {}}}},
        {"Tollbus4_2EL",
         {{C::Tollbus42EL_MCHIP, true, "MCHIP", "tbus44_mchip_kxf", 0, 0, {}},
          {C::Tollbus44_MCHIP, true, "MCHIP", "tbus44_mchip_kxf", 0, 0, {}}}},
        {"Tollbus4_4",
         {{C::Tollbus44_MCHIP, true, "MCHIP", "tbus44_mchip_kxf", 0, 0, {}},
          {C::Tollbus44_SCHIP, true, "SCHIP", "tbus44_schip_kxf", 1, 0, {}},
          {C::Tollbus44_Core, true, "Core", "tbus44_core_kxf", 2, 0, {}}}},
        {"Tollbus4Industrial",
         {{C::Tollbus4Industrial_MCHIP, true, "MCHIP", "tbus4_ind_mchip_kxf", 0, 0, {}}}},
    };
    return tables;
}

const std::vector<ChipInfo> noChips;

// Phase rows of the fixed pipelines, turned into phase objects by one builder.
enum Protocol : uint32_t { VEL, TEAL, TEALCore, VELPeriph, VELMultiChip, Application };

struct PhaseRow {
    int type;
    uint8_t chip = 0;
    uint32_t protocol = 0;
    bool authenticate = true;
    bool encrypt = true;
    int64_t milliseconds = 0;
};

PhaseRow enterBootloader() {
    return {BootloaderPhase::EnterBootloader};
}
PhaseRow reconnect() {
    return {BootloaderPhase::Reconnect};
}
PhaseRow wait(int64_t ms) {
    return {BootloaderPhase::Wait, 0, 0, true, true, ms};
}
PhaseRow enterApplication(uint8_t chip) {
    return {BootloaderPhase::EnterApplication, chip};
}
PhaseRow finalize(uint8_t chip) {
    return {BootloaderPhase::Finalize, chip};
}
PhaseRow flash(uint8_t chip, uint32_t protocol, bool authenticate, bool encrypt) {
    return {BootloaderPhase::Flash, chip, protocol, authenticate, encrypt};
}

struct PipelineRow {
    const char* className;
    bool alwaysFlash;
    std::vector<PhaseRow> phases;
};

// clang-format off
const std::vector<PipelineRow>& fixedPipelines() {
    static const std::vector<PipelineRow> rows = {
        {"Tollbus4_1", false,
         {enterBootloader(), flash(62, TEAL, true, true), enterApplication(62), wait(3000), reconnect()}},
        {"Tollbus4_2", false,
         {enterBootloader(), flash(63, TEAL, true, true), enterApplication(63), wait(3000), reconnect()}},
        {"Tollbus4_2EL", false,
         {enterBootloader(), flash(30, TEAL, true, true), enterApplication(30), wait(3000), reconnect()}},
        {"Tollbus4_4", false,
         {enterBootloader(), flash(30, TEAL, true, true), flash(31, TEAL, true, true), flash(64, TEALCore, true, true), enterApplication(30), wait(3000), reconnect()}},
        {"Tollbus4Industrial", false,
         {enterBootloader(), flash(85, TEAL, true, true), enterApplication(85), wait(3000), reconnect()}},
        {"Glimbus", false,
         {enterBootloader(), flash(58, TEAL, false, true), flash(52, TEAL, false, true), enterApplication(52), wait(3000), reconnect()}},
        {"VELHolm", false,
         {enterBootloader(), flash(84, TEAL, true, true), enterApplication(84), reconnect()}},
        {"VELMarl", false,
         {enterBootloader(), flash(92, TEAL, true, true), enterApplication(92), reconnect()}},
        {"VELMarlXL", false,
         {enterBootloader(), flash(92, TEAL, true, true), enterApplication(92), reconnect()}},
        {"VELPell2ZL", false,
         {enterBootloader(), flash(107, TEAL, true, true), enterApplication(107), wait(3000), reconnect()}},
        {"VELPell3", false,
         {enterBootloader(), flash(113, TEAL, true, true), enterApplication(113), wait(3000), reconnect()}},
        {"VELNook", false,
         {enterBootloader(), flash(135, TEAL, true, true), enterApplication(135), reconnect(), wait(3000)}},
        {"VELwBMS", false,
         {enterBootloader(), flash(106, TEAL, true, true), enterApplication(106), wait(3000), reconnect()}},
        {"VELPell2", false,
         {enterBootloader(), flash(71, VEL, true, true), enterApplication(71), wait(3000), reconnect()}},
        {"VELPellT1S", false,
         {enterBootloader(), flash(130, VEL, true, true), enterApplication(130), wait(3000), reconnect()}},
        {"VELLark2", false,
         {enterBootloader(), flash(114, VEL, true, true), enterApplication(114), wait(3000), reconnect()}},
        {"VELLark3", false,
         {enterBootloader(), flash(125, VEL, true, true), enterApplication(125), wait(5000), reconnect()}},
        {"VELTessel", false,
         {enterBootloader(), flash(45, VEL, true, true), enterApplication(45), reconnect(), wait(3000)}},
        {"VELTessel2", false,
         {enterBootloader(), flash(102, VEL, true, true), enterApplication(102), reconnect(), flash(123, VELPeriph, true, true)}},
        {"VELA2B", false,
         {enterBootloader(), flash(93, VEL, true, true), enterApplication(93), wait(3000)}},
        {"VELKite2", false,
         {enterBootloader(), flash(51, VEL, false, true), enterApplication(51), wait(3000)}},
        {"ZentraSpan", true,
         {flash(121, Application, true, false), flash(126, Application, false, false), finalize(121), finalize(126), enterApplication(121), reconnect()}},
        {"ZentraONYX3", true,
         {enterBootloader(), flash(82, Application, true, false), flash(91, Application, false, true), flash(109, Application, false, false), flash(111, Application, false, false), finalize(82), finalize(91), finalize(109), finalize(111), enterApplication(82), reconnect()}},
        {"ZentraONYX3FlexRay", true,
         {enterBootloader(), flash(82, Application, true, false), flash(91, Application, false, true), flash(109, Application, false, false), flash(118, Application, false, false), flash(115, Application, false, false), finalize(82), finalize(91), finalize(109), finalize(118), finalize(115), enterApplication(82), reconnect()}},
        {"ZentraONYX3T1SLIN", true,
         {enterBootloader(), flash(82, Application, true, false), flash(91, Application, false, true), flash(109, Application, false, false), flash(129, Application, false, false), finalize(82), finalize(91), finalize(109), finalize(129), enterApplication(82), reconnect()}},
        {"ZentraTEAL2", true,
         {enterBootloader(), flash(82, Application, true, false), flash(91, Application, false, true), flash(109, Application, false, false), finalize(82), finalize(91), finalize(109), enterApplication(82), reconnect()}},
    };
    return rows;
}
// clang-format on

BootloaderPipeline build(const PipelineRow& row) {
    BootloaderPipeline pipeline;
    for (const PhaseRow& phase : row.phases) {
        const auto chip = static_cast<ChipID>(phase.chip);
        switch (phase.type) {
        case BootloaderPhase::Flash:
            pipeline.add<FlashPhase>(chip, static_cast<BootloaderCommunication>(phase.protocol),
                                     phase.authenticate, phase.encrypt);
            break;
        case BootloaderPhase::Finalize:
            pipeline.add<FinalizePhase>(chip);
            break;
        case BootloaderPhase::Reconnect:
            pipeline.add<ReconnectPhase>();
            break;
        case BootloaderPhase::EnterBootloader:
            pipeline.add<EnterBootloaderPhase>();
            break;
        case BootloaderPhase::Wait:
            pipeline.add<WaitPhase>(std::chrono::milliseconds(phase.milliseconds));
            break;
        case BootloaderPhase::EnterApplication:
            pipeline.add<EnterApplicationPhase>(chip);
            break;
        }
    }
    if (row.alwaysFlash)
        pipeline.settings.emplace(BootloaderSetting::AlwaysFlash, true);
    return pipeline;
}

const FirmwareTables::ReportedChip*
firstNamed(const std::vector<FirmwareTables::ReportedChip>& reports, std::string_view name) {
    for (const auto& report : reports)
        if (report.name == name)
            return &report;
    return nullptr;
}

// Every reported chip through the multi-chip protocol, authenticating once,
// then start the application on the main chip.
BootloaderPipeline multiChip(const std::vector<FirmwareTables::ReportedChip>& reports,
                             ChipID applicationChip) {
    BootloaderPipeline pipeline;
    bool first = true;
    for (const auto& report : reports) {
        pipeline.add<FlashPhase>(report.id, BootloaderCommunication::VELMultiChip, first, true);
        first = false;
    }
    pipeline.add<EnterApplicationPhase>(applicationChip)
        .add<WaitPhase>(std::chrono::milliseconds(3000))
        .add<ReconnectPhase>();
    return pipeline;
}

} // namespace

const std::vector<ChipInfo>& FirmwareTables::ChipsFor(std::string_view className) {
    for (const NamedTable& table : fixedTables())
        if (className == table.className)
            return table.chips;
    return noChips;
}

const std::vector<ChipInfo>& FirmwareTables::ONYX2Chips(bool sg4Core) {
    static const std::vector<ChipInfo> chips = {
        onyx2M, onyx2Z, {C::ONYX2_Core, true, "Core", "onyx2_core", 2, 0, {}}};
    static const std::vector<ChipInfo> chipsSG4 = {
        onyx2M, onyx2Z, {C::ONYX2_Core_SG4, true, "Core", "onyx2_core_sg4", 2, 0, {}}};
    return sg4Core ? chipsSG4 : chips;
}

const std::vector<ChipInfo>& FirmwareTables::VELBrontal2Chips(bool canBuild) {
    static const std::vector<ChipInfo> linChips =
        withTail({C::VELBrontal2_ZCHIP, true, "ZCHIP", "VELBrontal2_T1S_LIN_SW_bin", 1, 1, {}},
                 brontalTail());
    static const std::vector<ChipInfo> t1sChips =
        withTail({C::VELBrontal2_ZCHIP, true, "ZCHIP", "VELBrontal2_T1S_CAN_SW_bin", 1, 1, {}},
                 brontalTail());
    return canBuild ? t1sChips : linChips;
}

const std::vector<ChipInfo>& FirmwareTables::VELwBMSChips(uint32_t wilVersion) {
    struct Stack {
        uint32_t version;
        std::vector<ChipInfo> chips;
    };
    auto row = [](const char* image) {
        return std::vector<ChipInfo>{{C::VELwBMS_MCHIP, true, "MCHIP", image, 0, 0, {}}};
    };
    static const std::vector<Stack> stacks = {
        {0x0101000C, row("vel_bms_mchip_WIL_1_1_kxf")},
        {0x02000058, row("vel_bms_mchip_WIL_2_0_kxf")},
        {0x0200091A, row("vel_bms_mchip_WIL_2_0_9_26_kxf")},
        {0x02010047, row("vel_bms_mchip_WIL_2_1_kxf")},
        {0x0202000F, row("vel_bms_mchip_WIL_2_2_kxf")},
        {0x0203020B, row("vel_bms_mchip_WIL_2_3_kxf")},
        {0x03010009, row("vel_bms_mchip_WIL_3_1_0_9_kxf")},
        {0x03020000, row("vel_bms_mchip_WIL_3_2_0_kxf")},
        {0x0303001B, row("vel_bms_mchip_WIL_3_3_0_27_kxf")},
    };
    for (const Stack& stack : stacks)
        if (stack.version == wilVersion)
            return stack.chips;
    return noChips;
}

BootloaderPipeline FirmwareTables::FixedPipelineFor(std::string_view className) {
    for (const PipelineRow& row : fixedPipelines())
        if (className == row.className)
            return build(row);
    return {};
}

BootloaderPipeline FirmwareTables::ONYX2Pipeline(int coreVariant) {
    if (coreVariant != 0 && coreVariant != 1)
        return {};
    BootloaderPipeline pipeline;
    pipeline.add<EnterBootloaderPhase>()
        .add<FlashPhase>(C::ONYX2_MCHIP, BootloaderCommunication::TEAL, true, true)
        .add<FlashPhase>(coreVariant == 1 ? C::ONYX2_Core_SG4 : C::ONYX2_Core,
                         BootloaderCommunication::TEALCore, false, false)
        .add<FlashPhase>(C::ONYX2_ZCHIP, BootloaderCommunication::TEAL, false, false)
        .add<EnterApplicationPhase>(C::ONYX2_MCHIP)
        .add<ReconnectPhase>();
    return pipeline;
}

BootloaderPipeline FirmwareTables::VELBrontalPipeline(const std::vector<ReportedChip>& reports,
                                                      bool supportsComponentVersions,
                                                      bool rawEthernet) {
    const ReportedChip* z = firstNamed(reports, "ZCHIP");
    const ReportedChip* usb = firstNamed(reports, "USB ZCHIP");
    bool multi = false;
    if (supportsComponentVersions) {
        if (z)
            multi = z->major > 16 || (z->major == 16 && z->minor != 0);
        else if (usb)
            multi = usb->major > 13;
    }
    if (multi)
        return multiChip(reports, z ? z->id : usb->id);
    const ChipID chip = rawEthernet ? C::VELBrontal_ZCHIP : C::VELBrontal_USB_ZCHIP;
    BootloaderPipeline pipeline;
    pipeline.add<FlashPhase>(chip, BootloaderCommunication::VEL, true, true)
        .add<EnterApplicationPhase>(chip)
        .add<WaitPhase>(std::chrono::milliseconds(3000))
        .add<ReconnectPhase>();
    return pipeline;
}

BootloaderPipeline FirmwareTables::VELBrontal2Pipeline(const std::vector<ReportedChip>& reports) {
    const ReportedChip* z = firstNamed(reports, "ZCHIP");
    const ReportedChip* usb = firstNamed(reports, "USB ZCHIP");
    if (!z && !usb)
        return {};
    return multiChip(reports, z ? z->id : usb->id);
}

} // namespace qorzen
