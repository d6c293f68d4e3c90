#pragma once

// A disk image holding one FAT volume, made at test time with mkfs.fat,
// mtools and sfdisk, in a folder of its own that goes with the object.

#include "sim/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qorzen::sim {

class FatImage {
public:
    struct Options {
        int fatBits = 16; // 12, 16 or 32
        unsigned sectorsPerCluster = 4;
        uint64_t sizeMiB = 16;
        // The sector where the one MBR partition (type 0x0C) starts; 0: the
        // volume starts at sector 0, without a partition table.
        uint32_t partitionStart = 0;
    };

    explicit FatImage(const Options& options);

    // False when a tool failed; the image is then not to be used.
    bool ok() const { return made; }
    // Copies a file into the root directory, in the order of the calls (so
    // deleting one in between fragments what follows).
    bool add(const std::string& name, const std::vector<uint8_t>& bytes);
    bool remove(const std::string& name);

    const std::filesystem::path& path() const { return image; }
    // What a disk of this image answers: the bytes there, fewer at its end.
    std::optional<uint64_t> read(uint64_t position, uint8_t* into, uint64_t amount) const;
    std::vector<uint8_t> bytes(uint64_t position, size_t amount) const;

private:
    // The mtools drive of the volume, with the partition's byte offset.
    std::string drive() const;
    bool run(const std::string& command) const;

    qor::testing::temp_dir folder{"pd-fat"};
    std::filesystem::path image;
    Options options;
    bool made = false;
};

} // namespace qorzen::sim
