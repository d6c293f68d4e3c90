// The log file's position in FAT volumes made by mkfs.fat and mtools, with
// and without a partition table, and the volumes that give none.

#include "qorzen/disk/fat_log_file.h"
#include "sim/fat_image.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qorzen::Disk {
namespace {

using sim::FatImage;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

ReadFunction ReaderOf(const FatImage& image) {
    return [&image](uint64_t position, uint8_t* into, uint64_t amount) {
        return image.read(position, into, amount);
    };
}

TEST(FatLogFile, FindsTheFilesFirstByteInEveryFatType) {
    const struct {
        const char* name;
        FatImage::Options options;
    } cases[] = {
        {"FAT12, 8 sectors a cluster", {12, 8, 2, 0}},
        {"FAT12 in a partition at sector 63", {12, 1, 2, 63}},
        {"FAT16, 4 sectors a cluster", {16, 4, 16, 0}},
        {"FAT16, 64 sectors a cluster", {16, 64, 160, 0}},
        {"FAT16 in a partition at sector 2048", {16, 2, 24, 2048}},
        {"FAT32 in a partition at sector 2048", {32, 1, 40, 2048}},
        {"FAT32, 8 sectors a cluster", {32, 8, 300, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FatImage image(c.options);
        ASSERT_TRUE(image.ok());
        const size_t cluster = c.options.sectorsPerCluster * 512;
        // Another file first, so the log does not start at cluster 2.
        ASSERT_TRUE(image.add("OTHER.TXT", Pattern(cluster + 1, 0x40)));
        const auto log = Pattern(3 * cluster + 100, 0x11);
        ASSERT_TRUE(image.add("LOG_DATA.BRX", log));

        const auto position = FindBRXInFAT(ReaderOf(image));
        ASSERT_TRUE(position);
        EXPECT_EQ(*position % 512, 0u);
        if (c.options.partitionStart) {
            EXPECT_GT(*position, uint64_t{c.options.partitionStart} * 512);
        }
        // The clusters follow each other: the whole file is one run there.
        EXPECT_EQ(image.bytes(*position, log.size()), log);
    }
}

TEST(FatLogFile, GivesNoPositionWithoutAUsableFile) {
    const auto log = Pattern(3 * 2048 + 5, 0x22);
    const struct {
        const char* name;
        std::vector<std::pair<std::string, size_t>> files; // size 0: removed
    } cases[] = {
        {"no log file", {{"OTHER.TXT", 100}, {"LOG_DATA.TXT", 100}}},
        {"an empty log file", {{"LOG_DATA.BRX", 0}}},
        // A hole of two clusters before another file: the log's first two
        // clusters go there, the rest after the other file.
        {"a fragmented log file", {{"HOLE.BIN", 4096}, {"OTHER.TXT", 2048}, {"HOLE.BIN", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FatImage image({16, 4, 16, 0});
        ASSERT_TRUE(image.ok());
        bool fragmented = false;
        for (const auto& [name, size] : c.files) {
            if (name == "HOLE.BIN" && size == 0) {
                ASSERT_TRUE(image.remove(name));
                fragmented = true;
            } else {
                ASSERT_TRUE(image.add(name, size ? Pattern(size, 1) : std::vector<uint8_t>{}));
            }
        }
        if (fragmented) {
            ASSERT_TRUE(image.add("LOG_DATA.BRX", log));
        }
        EXPECT_FALSE(FindBRXInFAT(ReaderOf(image)));
    }
}

TEST(FatLogFile, ADiskThatIsNoVolumeOrDoesNotAnswerGivesNoPosition) {
    FatImage image({32, 1, 40, 2048});
    ASSERT_TRUE(image.ok());
    ASSERT_TRUE(image.add("LOG_DATA.BRX", Pattern(1000, 3)));
    const auto blank = [](uint64_t, uint8_t* into, uint64_t amount) -> std::optional<uint64_t> {
        std::memset(into, 0, amount);
        return amount;
    };
    const auto silent = [](uint64_t, uint8_t*, uint64_t) -> std::optional<uint64_t> {
        return std::nullopt;
    };
    const auto shortReads = [&image](uint64_t position, uint8_t* into, uint64_t amount) {
        return image.read(position, into, amount).value_or(1) - 1;
    };
    // The partition table is there but its volume is cut off.
    const auto tableOnly = [&image](uint64_t position, uint8_t* into,
                                    uint64_t amount) -> std::optional<uint64_t> {
        if (position > 0)
            return std::nullopt;
        return image.read(position, into, amount);
    };
    EXPECT_FALSE(FindBRXInFAT(blank));
    EXPECT_FALSE(FindBRXInFAT(silent));
    EXPECT_FALSE(FindBRXInFAT(shortReads));
    EXPECT_FALSE(FindBRXInFAT(tableOnly));
    EXPECT_FALSE(FindBRXInFAT({}));
    EXPECT_TRUE(FindBRXInFAT(ReaderOf(image)));
}

// A hand-made FAT16 volume: 64 sectors a cluster, data area at sector
// 8192, the log at cluster 3.
TEST(FatLogFile, ThePositionFollowsTheVolumesLayout) {
    std::vector<uint8_t> disk(8192 * 512 + 4 * 64 * 512, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        disk[at] = static_cast<uint8_t>(v);
        disk[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, static_cast<uint16_t>(v));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    };
    disk[0] = 0xEB;
    put16(11, 512);
    disk[13] = 64;
    put16(14, 8192 - 2 * 20 - 32); // reserved: the rest before FATs and root
    disk[16] = 2;
    put16(17, 512); // 32 root sectors
    put32(32, 8192 + 64 * 5000);
    put16(22, 20);
    disk[510] = 0x55;
    disk[511] = 0xAA;
    const size_t root = (8192 - 32) * 512;
    std::memcpy(&disk[root], "LOG_DATABRX", 11);
    put16(root + 26, 3);
    put32(root + 28, 100);
    const auto read = [&disk](uint64_t position, uint8_t* into,
                              uint64_t amount) -> std::optional<uint64_t> {
        if (position + amount > disk.size())
            return std::nullopt;
        std::memcpy(into, &disk[position], amount);
        return amount;
    };
    EXPECT_EQ(FindBRXInFAT(read), std::optional<uint64_t>(4227072));

    // A first cluster past the volume's clusters has no position.
    put16(root + 26, 6000);
    EXPECT_FALSE(FindBRXInFAT(read));
}

} // namespace
} // namespace qorzen::Disk
