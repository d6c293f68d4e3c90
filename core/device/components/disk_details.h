#pragma once

#include <cstdint>
#include <vector>

namespace qor::core {

// One physical disk of a device.
struct disk_info {
    bool present = false;
    bool initialized = false;
    bool in_mask = false; // the disk's bit in the layout's disk mask
    std::uint64_t sectors = 0;
    std::uint32_t bytes_per_sector = 0;
};

// A device's disk configuration, as the disk formatter reads and writes it.
struct disk_details {
    std::uint8_t layout = 0;
    std::uint8_t format_options = 0; // the device keeps bit 0 only
    std::vector<disk_info> disks;
};

} // namespace qor::core
