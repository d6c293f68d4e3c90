#pragma once

#include <cstdint>
#include <vector>

namespace qorzen {

namespace Disk {
// Where a script or a logical-disk access goes.
enum class MemoryType : uint8_t { Flash = 0, SD = 1 };
} // namespace Disk

// One physical disk of a device's disk configuration.
struct DiskInfo {
    bool present = false;
    bool initialized = false;
    bool formatted = false; // the disk's bit in the configuration's disk mask
    uint64_t sectors = 0;
    uint32_t bytesPerSector = 0;
};

// A device's disk configuration: layout, format options (the device keeps
// bit 0) and its disks in order.
struct DiskDetails {
    uint8_t layout = 0;
    uint8_t options = 0;
    std::vector<DiskInfo> disks;
};

} // namespace qorzen
