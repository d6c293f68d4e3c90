/*
 * Finds where the log file's data begins on a raw FAT disk and checks that its clusters form a
 * single run. FindBRXInFAT takes one FatVolume through a fixed order: mount fills in the geometry,
 * findInRoot looks up the directory entry, isContiguous walks the FAT, and sectorOf turns the
 * first cluster into a sector. The geometry is valid only after mount has succeeded. Disk access
 * goes through readSector, which keeps the last sector read, and a failed read ends the lookup
 * without a value.
 */
#include "qorzen/disk/fat_log_file.h"

#include "qorzen/base/wire.h"

#include <array>
#include <cstring>

namespace qorzen::Disk {

namespace {

constexpr uint64_t SectorSize = 512;
// The short name of LOG_DATA.BRX as a directory entry holds it.
constexpr char LogFileName[] = "LOG_DATABRX";
constexpr uint8_t AttrVolumeLabel = 0x08;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrLongName = 0x0F;
constexpr uint8_t EntryFree = 0xE5;
constexpr size_t EntrySize = 32;
// No directory holds more entries; a longer chain loops.
constexpr uint64_t MaxDirectorySectors = 65536 * EntrySize / SectorSize;

// Partition types of FAT volumes in an MBR table.
bool IsFatPartitionType(uint8_t type) {
    switch (type) {
    case 0x01: // FAT12
    case 0x04: // FAT16 below 32 MiB
    case 0x06: // FAT16
    case 0x0B: // FAT32 (CHS)
    case 0x0C: // FAT32 (LBA)
    case 0x0E: // FAT16 (LBA)
        return true;
    default:
        return false;
    }
}

using Sector = std::array<uint8_t, SectorSize>;

enum class FatType : uint8_t { Fat12, Fat16, Fat32 };

struct FileEntry {
    uint32_t firstCluster = 0;
    uint32_t size = 0;
};

// A read-only view of one FAT volume: what a lookup of one file in the root
// directory needs, every read checked and every cluster number bounded.
class FatVolume {
public:
    explicit FatVolume(const ReadFunction& read) : read(read) {}

    // Finds the volume at sector 0 or in the first FAT partition of the MBR.
    bool mount() {
        Sector first;
        if (!readSector(0, first))
            return false;
        // An unpartitioned disk has its boot sector here. An MBR can begin with a jump byte too;
        // then only the geometry checks in parseBootSector can tell it apart.
        if (parseBootSector(0, first))
            return true;
        if (first[510] != 0x55 || first[511] != 0xAA)
            return false;
        for (size_t entry = 0; entry < 4; ++entry) {
            // The 16-byte table entries lie at 446, 462, 478 and 494 and end right before the
            // signature at 510. Byte 4 of an entry is the type, bytes 8 to 11 are the start
            // sector.
            const size_t at = 446 + 16 * entry;
            const uint32_t start = wire::u32(first, at + 8);
            if (!IsFatPartitionType(first[at + 4]) || start == 0)
                continue;
            Sector boot;
            // The first FAT partition decides: if it cannot be read or parsed, later entries are
            // not tried.
            if (!readSector(start, boot))
                return false;
            return parseBootSector(start, boot);
        }
        return false;
    }

    std::optional<FileEntry> findInRoot(const char (&shortName)[12]) {
        if (type != FatType::Fat32) {
            for (uint32_t s = 0; s < rootSectors; ++s) {
                auto found = searchSector(rootStart + s, shortName);
                if (!found || found->done)
                    return found ? found->file : std::nullopt;
            }
            return std::nullopt;
        }
        // The FAT32 root is a cluster chain.
        uint32_t cluster = rootCluster;
        // The count limits the walk to 4096 sectors, so a chain that links back to itself still
        // ends. The end-of-chain mark has no test of its own: it lies beyond the data clusters of
        // a regular volume, so the check below stops on it.
        for (uint64_t walked = 0; walked < MaxDirectorySectors; walked += sectorsPerCluster) {
            if (!isDataCluster(cluster))
                return std::nullopt;
            for (uint32_t s = 0; s < sectorsPerCluster; ++s) {
                auto found = searchSector(sectorOf(cluster) + s, shortName);
                if (!found || found->done)
                    return found ? found->file : std::nullopt;
            }
            const auto next = fatEntry(cluster);
            if (!next)
                return std::nullopt;
            cluster = *next;
        }
        return std::nullopt;
    }

    // Whether the file's clusters follow each other over its whole size.
    bool isContiguous(const FileEntry& file) {
        const uint64_t clusterBytes = uint64_t{sectorsPerCluster} * SectorSize;
        // Rounds up: 10000 bytes in 4096-byte clusters take 3 clusters, so two links are checked.
        // A file of one cluster needs no FAT read, and a size of 0 gives 0 clusters and true,
        // which is why the caller tests the first cluster as well.
        const uint64_t clusters = (uint64_t{file.size} + clusterBytes - 1) / clusterBytes;
        uint32_t cluster = file.firstCluster;
        for (uint64_t i = 1; i < clusters; ++i) {
            const auto next = fatEntry(cluster);
            if (!next || *next != cluster + 1 || !isDataCluster(*next))
                return false;
            cluster = *next;
        }
        return true;
    }

    bool isDataCluster(uint32_t cluster) const {
        return cluster >= 2 && uint64_t{cluster} < uint64_t{clusterCount} + 2;
    }
    uint64_t sectorOf(uint32_t cluster) const {
        // Needs a cluster that isDataCluster accepts, as a smaller number would wrap in the
        // subtraction. With 8 sectors per cluster, cluster 5 starts 24 sectors after dataStart.
        return dataStart + uint64_t{cluster - 2} * sectorsPerCluster;
    }

private:
    // Not done means go on with the next sector, done without a file means that the search is over
    // in vain, and done with a file is the hit. A failed read is told by the absence of the Search
    // itself.
    struct Search {
        bool done = false; // the end of the directory or the file was reached
        std::optional<FileEntry> file;
    };

    bool readSector(uint64_t sector, Sector& into) {
        // Neighbouring FAT entries share a sector, 256 of them with FAT16, so walking a contiguous
        // chain mostly hits this copy. It is replaced only after a full read, so a failed one
        // leaves it matching cachedSector.
        if (haveCached && cachedSector == sector) {
            into = cached;
            return true;
        }
        const auto got = read(sector * SectorSize, into.data(), SectorSize);
        if (!got || *got != SectorSize)
            return false;
        cached = into;
        cachedSector = sector;
        haveCached = true;
        return true;
    }

    // Fills the geometry fields as it goes, so after a false return they may be half set and must
    // not be used.
    bool parseBootSector(uint64_t volumeStart, const Sector& boot) {
        if (boot[510] != 0x55 || boot[511] != 0xAA)
            return false;
        // A jump instruction opens every FAT boot sector.
        if (boot[0] != 0xEB && boot[0] != 0xE9 && boot[0] != 0xE8)
            return false;
        const uint16_t bytesPerSector = wire::u16(boot, 11);
        sectorsPerCluster = boot[13];
        const uint16_t reserved = wire::u16(boot, 14);
        const uint8_t fats = boot[16];
        const uint16_t rootEntries = wire::u16(boot, 17);
        const uint32_t totalSectors =
            wire::u16(boot, 19) ? wire::u16(boot, 19) : wire::u32(boot, 32);
        const uint32_t fatSize = wire::u16(boot, 22) ? wire::u16(boot, 22) : wire::u32(boot, 36);
        if (bytesPerSector != SectorSize || sectorsPerCluster == 0 ||
            (sectorsPerCluster & (sectorsPerCluster - 1)) != 0 || reserved == 0 || fats == 0 ||
            fats > 2 || fatSize == 0 || totalSectors == 0)
            return false;
        rootSectors = (uint32_t{rootEntries} * EntrySize + SectorSize - 1) / SectorSize;
        const uint64_t systemSectors = uint64_t{reserved} + uint64_t{fats} * fatSize + rootSectors;
        if (systemSectors >= totalSectors)
            return false;
        clusterCount = static_cast<uint32_t>((totalSectors - systemSectors) / sectorsPerCluster);
        if (clusterCount == 0)
            return false;
        // With 1 reserved sector, two FATs of 250 sectors and a 32-sector root, 533 sectors come
        // before the data; 500000 sectors at 8 per cluster then leave 62433 clusters, which makes
        // it FAT16.
        type = clusterCount < 4085    ? FatType::Fat12
               : clusterCount < 65525 ? FatType::Fat16
                                      : FatType::Fat32;
        fatStart = volumeStart + reserved;
        rootStart = fatStart + uint64_t{fats} * fatSize;
        dataStart = volumeStart + systemSectors;
        fatSectors = fatSize;
        if (type == FatType::Fat32) {
            if (rootEntries != 0)
                return false;
            rootCluster = wire::u32(boot, 44) & 0x0FFFFFFF;
        } else if (rootEntries == 0) {
            return false;
        }
        return true;
    }

    // The FAT's entry for `cluster`; no value when it lies outside the FAT or
    // cannot be read.
    std::optional<uint32_t> fatEntry(uint32_t cluster) {
        if (!isDataCluster(cluster))
            return std::nullopt;
        uint64_t offset = 0;
        switch (type) {
        case FatType::Fat12:
            // An entry takes one and a half bytes, so two entries share a byte. Cluster 5 starts
            // at byte 7; being odd, it takes the upper 12 of the 16 bits read, while an even one
            // takes the lower 12.
            offset = uint64_t{cluster} + cluster / 2;
            break;
        case FatType::Fat16:
            offset = uint64_t{cluster} * 2;
            break;
        case FatType::Fat32:
            offset = uint64_t{cluster} * 4;
            break;
        }
        const size_t width = type == FatType::Fat32 ? 4 : 2;
        if (offset + width > uint64_t{fatSectors} * SectorSize)
            return std::nullopt;
        uint8_t bytes[4] = {};
        // Read byte by byte because a FAT12 entry may straddle two sectors: cluster 341 occupies
        // bytes 511 and 512.
        for (size_t i = 0; i < width; ++i) {
            Sector sector;
            const uint64_t at = offset + i;
            if (!readSector(fatStart + at / SectorSize, sector))
                return std::nullopt;
            bytes[i] = sector[at % SectorSize];
        }
        const uint32_t raw = wire::u32(bytes, 0);
        switch (type) {
        case FatType::Fat12:
            return (cluster & 1 ? raw >> 4 : raw) & 0x0FFF;
        case FatType::Fat16:
            return raw & 0xFFFF;
        case FatType::Fat32:
            return raw & 0x0FFFFFFF;
        }
        return std::nullopt;
    }

    // One directory sector: no value when it cannot be read.
    std::optional<Search> searchSector(uint64_t sector, const char (&shortName)[12]) {
        Sector bytes;
        if (!readSector(sector, bytes))
            return std::nullopt;
        for (size_t at = 0; at < SectorSize; at += EntrySize) {
            const uint8_t lead = bytes[at];
            // A zero first byte marks this entry and those after it as unused, so the search is
            // over.
            if (lead == 0x00)
                return Search{true, std::nullopt};
            const uint8_t attributes = bytes[at + 11];
            if (lead == EntryFree || (attributes & AttrLongName) == AttrLongName ||
                (attributes & AttrVolumeLabel))
                continue;
            if (std::memcmp(&bytes[at], shortName, 11) != 0)
                continue;
            if (attributes & AttrDirectory)
                return Search{true, std::nullopt};
            FileEntry file;
            file.firstCluster = wire::u16(bytes, at + 26);
            if (type == FatType::Fat32)
                file.firstCluster |= uint32_t{wire::u16(bytes, at + 20)} << 16;
            file.size = wire::u32(bytes, at + 28);
            return Search{true, file};
        }
        return Search{};
    }

    // Held by reference, so the function must outlive the volume.
    const ReadFunction& read;
    FatType type = FatType::Fat12;
    uint32_t sectorsPerCluster = 0;
    uint32_t rootSectors = 0;
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0;
    uint32_t fatSectors = 0;
    uint64_t fatStart = 0;
    uint64_t rootStart = 0;
    uint64_t dataStart = 0;
    Sector cached{};
    uint64_t cachedSector = 0;
    bool haveCached = false;
};

} // namespace

std::optional<uint64_t> FindBRXInFAT(const ReadFunction& read) {
    if (!read)
        return std::nullopt;
    FatVolume volume(read);
    if (!volume.mount())
        return std::nullopt;
    const auto file = volume.findInRoot(LogFileName);
    // An empty file has no cluster: there is no position to give.
    if (!file || !volume.isDataCluster(file->firstCluster) || !volume.isContiguous(*file))
        return std::nullopt;
    // mount added the volume's start sector, so the position counts from the start of the disk,
    // not of the partition.
    return volume.sectorOf(file->firstCluster) * SectorSize;
}

} // namespace qorzen::Disk
