#pragma once

#include "core/firmware/fw_repo.h"
#include "core/fw_version.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qor::core {

// The first 13 bytes of a firmware extract file, as stored (little-endian).
#pragma pack(push, 1)
struct fw_extract_header {
    std::uint8_t magic[2];  // "FW"
    std::uint8_t unused[2]; // covered by the CRC only
    std::uint8_t crc[4];    // CRC-32 of the file with these four bytes zero
    std::uint8_t build;
    std::uint8_t patch;
    std::uint8_t minor;
    std::uint8_t major;
    std::uint8_t type; // 0 release, 1 beta

    // The package version with its build type.
    fw_version version() const;
};
#pragma pack(pop)
static_assert(sizeof(fw_extract_header) == 13);

// One device kind's firmware package: chip images keyed by the djb2 hash of
// their image names, each with its chip version, behind a CRC-checked header.
class fw_extract : public fw_repo {
public:
    struct chip_binary {
        std::vector<std::uint8_t> image;
        fw_version version;
    };

    // The longest file the format can describe.
    static constexpr std::uint64_t max_size = 0xFFFFFFFF;

    // Bytes read of the file so far and its length; false stops the load.
    using load_progress = std::function<bool(std::uint64_t, std::uint64_t)>;

    // Reads and checks the whole file; false for a missing, short, damaged or
    // malformed file (or one longer than max_size), leaving no images held.
    // `progress` is told as the file is read, and a load it stops fails.
    bool load(std::filesystem::path const& path, load_progress const& progress = {});
    // At least one chip image is held: a header-only package is no firmware.
    explicit operator bool() const { return !chips.empty(); }

    bool get_fw(std::string const& image_name, std::vector<std::uint8_t>& image) const override;
    bool get_chip_version(std::string const& image_name, fw_version& version) const override;
    fw_version const& get_version() const override { return version; }

    // The header begins "FW"; the CRC and the records are not examined.
    static bool is_fw_extract(std::filesystem::path const& path, fw_extract_header* header);
    // The chip versions (with the header's build type), the first record of
    // a key winning, without reading the images; empty for any structural
    // fault. Neither the magic nor the CRC is checked. `progress` is told
    // now and then how far the walk got; a walk it stops gives empty.
    static std::unordered_map<std::uint32_t, fw_version>
    get_chip_versions(std::filesystem::path const& path, load_progress const& progress = {});

private:
    std::unordered_map<std::uint32_t, chip_binary> chips;
    fw_version version;
};

} // namespace qor::core
