#pragma once

#include "qorzen/base/chip_info.h"
#include "qorzen/device/bootloader_pipeline.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorzen {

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

    // Tables that do not depend on a variant; empty for any other class.
    static const std::vector<ChipInfo>& ChipsFor(std::string_view className);
    static const std::vector<ChipInfo>& ONYX2Chips(bool sg4Core);
    static const std::vector<ChipInfo>& VELBrontal2Chips(bool canBuild);
    // Empty unless the wireless stack version is one the firmware knows.
    static const std::vector<ChipInfo>& VELwBMSChips(uint32_t wilVersion);

    // Pipelines that do not depend on the device; empty for any other class.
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
