#pragma once

#include "qorzen/event/api_event.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qorzen {

namespace Disk {
// Where a script or a logical-disk access goes.
enum class MemoryType : uint8_t { Flash = 0, SD = 1 };
} // namespace Disk

// One physical disk of a device's disk layout.
struct DiskInfo {
    bool present = false;
    bool initialized = false;
    bool enabled = false; // the disk takes part in the layout (its bit in the enable mask)
    uint64_t sectors = 0;
    uint32_t bytesPerSector = 0;
};

// A device's disk layout: the layout code (the device's own), whether a
// format is a full one, and its disks in order.
struct DiskDetails {
    // The device form holds twelve disk entries in 184 bytes.
    static constexpr size_t EncodedSize = 184;
    static constexpr size_t MaxDisks = 12;

    uint8_t layout = 0;
    bool fullFormat = false;
    std::vector<DiskInfo> disks;

    // The device form; disks past the twelfth have no room and are left out.
    static std::vector<uint8_t> Encode(const DiskDetails& details);
    // `diskCount` entries, at most twelve; null (0x1002) under 184 bytes.
    static std::shared_ptr<DiskDetails> Decode(const std::vector<uint8_t>& bytes, size_t diskCount,
                                               const ReportFunction& report);
};

} // namespace qorzen
