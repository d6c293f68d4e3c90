/*
 * Builds a firmware extract file in memory: the constructor writes the header, and later calls
 * append records in call order. The CRC field stays zero in `content`; bytes() seals a copy, so
 * records can still be added afterwards.
 */
#include "sim/extract_file.h"

#include "core/utils.h"

#include <fstream>
#include <zlib.h>

namespace qor::testing {

namespace {

// Lowest part first: major 1, minor 2, patch 3, build 4 is stored as 04 03 02 01.
void put_version(std::vector<std::uint8_t>& out, core::fw_version v) {
    out.insert(out.end(), {v.build, v.patch, v.minor, v.major});
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t n) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(n >> shift));
}

} // namespace

extract_file::extract_file(core::fw_version version, bool beta) {
    content = {'F', 'W', 0x01, 0x00, 0, 0, 0, 0};
    put_version(content, version);
    content.push_back(beta ? 1 : 0);
}

extract_file& extract_file::chip(std::string const& image_name, core::fw_version version,
                                 std::vector<std::uint8_t> image) {
    auto const length = static_cast<std::uint32_t>(image.size());
    return record(core::hash_djb2(image_name), version, length, image);
}

extract_file& extract_file::record(std::uint32_t key, core::fw_version version,
                                   std::uint32_t length, std::vector<std::uint8_t> const& image) {
    put_u32(content, key);
    put_version(content, version);
    put_u32(content, length);
    content.insert(content.end(), image.begin(), image.end());
    return *this;
}

extract_file& extract_file::append(std::vector<std::uint8_t> const& tail) {
    content.insert(content.end(), tail.begin(), tail.end());
    return *this;
}

std::vector<std::uint8_t> extract_file::bytes() const {
    auto file = content;
    seal(file);
    return file;
}

bool extract_file::write(std::filesystem::path const& path) const {
    return write(path, bytes());
}

void extract_file::seal(std::vector<std::uint8_t>& file) {
    // Too short to hold the CRC field, so the bytes stay as they are.
    if (file.size() < 8)
        return;
    // The CRC covers the whole file with its own four bytes as zeros, so sealing twice gives the
    // same result.
    for (int i = 4; i < 8; ++i)
        file[i] = 0;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB a call; test files stay far below.
    crc = ::crc32(crc, file.data(), static_cast<uInt>(file.size()));
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

bool extract_file::write(std::filesystem::path const& path, std::vector<std::uint8_t> const& file) {
    // The folder error is not looked at: if the folder is missing, the stream fails to open and
    // the result tells.
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // Closing flushes what is buffered, so a late write error still counts in the check below.
    out.close();
    return !out.fail();
}

} // namespace qor::testing
