#pragma once
// Firmware extract files for tests, fuzz seeds and benchmarks: chip records
// behind a header whose CRC is computed with zlib, independently of the code
// under test. Faults are made by editing the bytes afterwards (`seal`
// recomputes the CRC of edited bytes).

#include "core/fw_version.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qor::testing {

class extract_file {
public:
    explicit extract_file(core::fw_version version = {}, bool beta = false);

    // A record for the image of that name (its key is the name's djb2 hash).
    extract_file& chip(std::string const& image_name, core::fw_version version,
                       std::vector<std::uint8_t> image);
    // A record by key, whose stated length may differ from the bytes given.
    extract_file& record(std::uint32_t key, core::fw_version version, std::uint32_t length,
                         std::vector<std::uint8_t> const& image);
    // Bytes after the records.
    extract_file& append(std::vector<std::uint8_t> const& tail);

    // The file with a correct CRC.
    std::vector<std::uint8_t> bytes() const;
    // Writes `bytes()` (creating missing folders); false when it cannot.
    bool write(std::filesystem::path const& path) const;

    // Recomputes the CRC of bytes edited after `bytes()`.
    static void seal(std::vector<std::uint8_t>& file);
    static bool write(std::filesystem::path const& path, std::vector<std::uint8_t> const& file);

private:
    std::vector<std::uint8_t> content;
};

} // namespace qor::testing
