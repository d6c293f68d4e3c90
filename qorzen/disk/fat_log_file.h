#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace qorzen::Disk {

// Reads `amount` bytes at byte `position` of a disk; the bytes read, or no
// value when the disk does not answer.
using ReadFunction =
    std::function<std::optional<uint64_t>(uint64_t position, uint8_t* into, uint64_t amount)>;

// The byte position, in the coordinates of `read`, of the first data byte of
// "0:\LOG_DATA.BRX" in the FAT12/16/32 volume at the start of the disk or in
// the first FAT partition of its MBR table. The log is read as one run from
// there, so a file that is empty or not one contiguous run of clusters over
// its size gives no value, as do a missing volume or file and a failed read.
// Raises no event. A lookup keeps its state to itself, so lookups of
// several devices may run at once.
std::optional<uint64_t> FindBRXInFAT(const ReadFunction& read);

} // namespace qorzen::Disk
