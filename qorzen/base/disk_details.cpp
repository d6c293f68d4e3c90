/*
 * Converts a disk layout to and from the fixed device form. Both directions share the offsets
 * below: a 16-byte head, then twelve 14-byte entries, 16 + 12 * 14 = 184. Whether a disk is
 * enabled is kept apart from its entry, as bit i of the mask in the head.
 */
#include "qorzen/base/disk_details.h"

#include "qorzen/base/wire.h"

#include <algorithm>

namespace qorzen {

namespace {

constexpr size_t EnableMaskAt = 2;
constexpr size_t FullFormatAt = 14;
constexpr size_t FirstDiskAt = 16;
constexpr size_t DiskEntrySize = 14;

} // namespace

std::vector<uint8_t> DiskDetails::Encode(const DiskDetails& details) {
    // Zeroed, so entries without a disk decode as absent ones.
    std::vector<uint8_t> out(EncodedSize, 0);
    out[0] = details.layout;
    out[1] = 1;
    const size_t count = std::min(details.disks.size(), MaxDisks);
    uint32_t mask = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto& disk = details.disks[i];
        if (disk.enabled)
            mask |= 1u << i;
        // Disk 2 starts at 16 + 14 * 2 = 44, with its flags at 44, sector count at 46 and sector
        // size at 54.
        const size_t at = FirstDiskAt + DiskEntrySize * i;
        wire::setU16(out, at,
                     static_cast<uint16_t>((disk.present ? 1 : 0) | (disk.initialized ? 2 : 0)));
        wire::setU32(out, at + 2, static_cast<uint32_t>(disk.sectors));
        wire::setU32(out, at + 6, static_cast<uint32_t>(disk.sectors >> 32));
        wire::setU32(out, at + 10, disk.bytesPerSector);
    }
    wire::setU32(out, EnableMaskAt, mask);
    wire::setU16(out, FullFormatAt, details.fullFormat ? 1 : 0);
    return out;
}

std::shared_ptr<DiskDetails> DiskDetails::Decode(const std::vector<uint8_t>& bytes,
                                                 size_t diskCount, const ReportFunction& report) {
    // Checked once up front, so that no read below passes the end of the buffer.
    if (bytes.size() < EncodedSize) {
        if (report)
            report(APIEvent::Type::BufferInsufficient, APIEvent::Severity::Error);
        return nullptr;
    }
    auto details = std::make_shared<DiskDetails>();
    details->layout = bytes[0];
    details->fullFormat = bytes[FullFormatAt] & 1;
    const uint32_t mask = wire::u32(bytes, EnableMaskAt);
    // Encode writes no disk count, so the caller has to supply it.
    const size_t count = std::min(diskCount, MaxDisks);
    details->disks.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = FirstDiskAt + DiskEntrySize * i;
        auto& disk = details->disks[i];
        const uint16_t flags = wire::u16(bytes, at);
        disk.present = flags & 1;
        disk.initialized = flags & 2;
        disk.enabled = (mask >> i) & 1;
        disk.sectors = wire::u64(bytes, at + 2);
        disk.bytesPerSector = wire::u32(bytes, at + 10);
    }
    return details;
}

} // namespace qorzen
