/*
 * Supplies each model's chip table and its firmware update pipeline. Models with fixed firmware
 * are answered from their catalogue row, found by class name; the others choose between static
 * tables or build phases from a variant or from the chips the device reported. Pipelines are built
 * afresh on each call and returned by value, while tables are returned by reference. An unknown
 * class, stack version or core variant gives an empty result instead of an error.
 */
#include "qorzen/models/firmware_tables.h"

#include "qorzen/models/model_table.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace qorzen {

namespace {

using C = ChipID;

// Rows shared by the ONYX 2 tables.
const ChipInfo onyx2M{C::ONYX2_MCHIP, true, "MCHIP", "onyx2_mchip_kxf", 0, 0, {}};
const ChipInfo onyx2Z{C::ONYX2_ZCHIP, true, "ZCHIP", "onyx2_zchip_kxf", 1, 0, {}};

std::vector<ChipInfo> withTail(ChipInfo first, const std::vector<ChipInfo>& tail) {
    std::vector<ChipInfo> table{std::move(first)};
    table.insert(table.end(), tail.begin(), tail.end());
    return table;
}

// A named object, because the lookups return references and a temporary empty vector would be gone
// before the caller read it.
const std::vector<ChipInfo> noChips;

// The result points into the caller's vector, so it holds only while that vector is unchanged. If
// two reports share a name, the earlier one wins.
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
    // Only the first flash phase authenticates, while each one encrypts: three reports give
    // authenticate true, false, false, in report order.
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

// Replays the row's phases in their order. A phase carries fields its type may not use: Wait reads
// only the milliseconds, Finalize and EnterApplication only the chip, so the defaults of the rest
// have no effect.
BootloaderPipeline FixedPipeline::build() const {
    BootloaderPipeline pipeline;
    for (const PipelinePhase& phase : phases) {
        const auto chip = static_cast<ChipID>(phase.chip);
        switch (phase.type) {
        case BootloaderPhase::Flash:
            pipeline.add<FlashPhase>(chip, phase.protocol, phase.authenticate, phase.encrypt);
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
    if (alwaysFlash)
        pipeline.settings.emplace(BootloaderSetting::AlwaysFlash, true);
    return pipeline;
}

// The three USB ZCHIP rows share a name and differ in id, image and flag, so a lookup by name
// alone cannot tell them apart.
const std::vector<ChipInfo>& FirmwareTables::BrontalTail() {
    static const std::vector<ChipInfo> tail = {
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
    return tail;
}

const std::vector<ChipInfo>& FirmwareTables::ChipsFor(std::string_view className) {
    const ModelInfo* row = ModelInfo::Find(className);
    return row ? row->chips : noChips;
}

// Both tables are built on the first call, whichever is asked for. They differ only in the id and
// image of the Core row.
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
                 BrontalTail());
    static const std::vector<ChipInfo> t1sChips =
        withTail({C::VELBrontal2_ZCHIP, true, "ZCHIP", "VELBrontal2_T1S_CAN_SW_bin", 1, 1, {}},
                 BrontalTail());
    return canBuild ? t1sChips : linChips;
}

// The whole 32-bit version must match; there is no fallback to a neighbouring one. The bytes of
// 0x0200091A read 2, 0, 9, 26, as in its image name, while 0x0200091B would give the empty table.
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
    const ModelInfo* row = ModelInfo::Find(className);
    return row ? row->pipeline.build() : BootloaderPipeline{};
}

BootloaderPipeline FirmwareTables::ONYX2Pipeline(int coreVariant) {
    if (coreVariant != 0 && coreVariant != 1)
        return {};
    // The MCHIP goes first and is the one phase that authenticates and encrypts. The Core phase
    // has its own protocol, and the application starts only after all three flash phases.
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
    // A reported ZCHIP decides alone: version 16.0 keeps the single-chip update, 16.1 and 17.0
    // take the multi-chip one. The USB ZCHIP counts only when no ZCHIP was reported: 13.9 stays
    // single-chip, 14.0 does not.
    bool multi = false;
    if (supportsComponentVersions) {
        if (z)
            multi = z->major > 16 || (z->major == 16 && z->minor != 0);
        else if (usb)
            multi = usb->major > 13;
    }
    // multi can be true only if one of the two chips was found, so usb is not null here when z is.
    if (multi)
        return multiChip(reports, z ? z->id : usb->id);
    // The single-chip update takes its chip from the link in use, not from the reports, so it also
    // works with an empty report list.
    const ChipID chip = rawEthernet ? C::VELBrontal_ZCHIP : C::VELBrontal_USB_ZCHIP;
    BootloaderPipeline pipeline;
    pipeline.add<FlashPhase>(chip, BootloaderCommunication::VEL, true, true)
        .add<EnterApplicationPhase>(chip)
        .add<WaitPhase>(std::chrono::milliseconds(3000))
        .add<ReconnectPhase>();
    return pipeline;
}

// No version is compared here: this family takes the multi-chip update whenever there is a chip to
// start the application on. Without a ZCHIP or USB ZCHIP the pipeline is empty, even if other
// chips were reported.
BootloaderPipeline FirmwareTables::VELBrontal2Pipeline(const std::vector<ReportedChip>& reports) {
    const ReportedChip* z = firstNamed(reports, "ZCHIP");
    const ReportedChip* usb = firstNamed(reports, "USB ZCHIP");
    if (!z && !usb)
        return {};
    return multiChip(reports, z ? z->id : usb->id);
}

} // namespace qorzen
