#pragma once

#include "qorzen/base/chip_info.h"
#include "qorzen/device/bootloader_pipeline.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorzen {

// One phase of a fixed update pipeline, as a model's row names it.
struct PipelinePhase {
    int type; // a BootloaderPhase type
    uint8_t chip = 0;
    BootloaderCommunication protocol = BootloaderCommunication::VEL;
    bool authenticate = true;
    bool encrypt = true;
    int64_t milliseconds = 0;

    static PipelinePhase EnterBootloader() { return {BootloaderPhase::EnterBootloader}; }
    static PipelinePhase Reconnect() { return {BootloaderPhase::Reconnect}; }
    static PipelinePhase Wait(int64_t ms) {
        return {BootloaderPhase::Wait, 0, BootloaderCommunication::VEL, true, true, ms};
    }
    static PipelinePhase EnterApplication(uint8_t chip) {
        return {BootloaderPhase::EnterApplication, chip};
    }
    static PipelinePhase Finalize(uint8_t chip) { return {BootloaderPhase::Finalize, chip}; }
    static PipelinePhase Flash(uint8_t chip, BootloaderCommunication protocol, bool authenticate,
                               bool encrypt) {
        return {BootloaderPhase::Flash, chip, protocol, authenticate, encrypt};
    }
};

// The update pipeline of a model whose firmware does not vary; no phases
// for one whose pipeline depends on the device.
struct FixedPipeline {
    bool alwaysFlash = false;
    std::vector<PipelinePhase> phases;

    BootloaderPipeline build() const;
};

// The models' chip tables and update pipelines. Tables are built once and
// never change, so references into them stay valid for the whole process.
class FirmwareTables {
public:
    // One chip version as the device reported it, in report order.
    struct ReportedChip {
        ChipID id{};
        std::string name;
        uint8_t major = 0;
        uint8_t minor = 0;
    };

    // The USB ZCHIP parts and SFP modules of the VEL-Brontal family.
    static const std::vector<ChipInfo>& BrontalTail();

    // Tables that do not depend on a variant, from the model's row; empty
    // for any other class.
    static const std::vector<ChipInfo>& ChipsFor(std::string_view className);
    static const std::vector<ChipInfo>& ONYX2Chips(bool sg4Core);
    static const std::vector<ChipInfo>& VELBrontal2Chips(bool canBuild);
    // Empty unless the wireless stack version is one the firmware knows.
    static const std::vector<ChipInfo>& VELwBMSChips(uint32_t wilVersion);

    // Pipelines that do not depend on the device, from the model's row;
    // empty for any other class.
    static BootloaderPipeline FixedPipelineFor(std::string_view className);
    // coreVariant 0 standard, 1 SG4. An undetermined variant (2) gives an
    // empty pipeline: without its Core phase an update would report success
    // with the core left unflashed.
    static BootloaderPipeline ONYX2Pipeline(int coreVariant);
    static BootloaderPipeline VELBrontalPipeline(const std::vector<ReportedChip>& reports,
                                                 bool supportsComponentVersions, bool rawEthernet);
    static BootloaderPipeline VELBrontal2Pipeline(const std::vector<ReportedChip>& reports);
};

} // namespace qorzen
