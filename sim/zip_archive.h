#pragma once

// Zip archives for tests, written with minizip's zip.h at test time and
// handed back as bytes.

#include "sim/temp_dir.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <minizip/zip.h>
#include <string>
#include <utility>
#include <vector>

namespace qorzen::sim {

struct ZipEntry {
    std::string name;
    std::vector<uint8_t> data;
};

// `stored` writes the entries uncompressed, so a flipped data byte shows
// only in the CRC.
inline std::vector<uint8_t> ZipArchive(const std::vector<ZipEntry>& entries, bool stored = false) {
    qor::testing::temp_dir dir("pd-zip");
    const std::string path = (dir / "archive.zip").string();
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return {};
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION,
                                  0) != ZIP_OK ||
            (!entry.data.empty() &&
             zipWriteInFileInZip(zip, entry.data.data(),
                                 static_cast<unsigned>(entry.data.size())) != ZIP_OK) ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            zipClose(zip, nullptr);
            return {};
        }
    }
    if (zipClose(zip, nullptr) != ZIP_OK)
        return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One entry holding `data`.
inline std::vector<uint8_t> ZipOf(const std::vector<uint8_t>& data) {
    return ZipArchive({{"image.bin", data}});
}

// An archive of about 2 MiB of random bytes whose entry declares `declared`
// bytes, as many as its compressed bytes could hold at deflate's best ratio;
// it inflates its 2 MiB and ends early, or with `broken` does not inflate
// at all (its first block has a type deflate does not know).
inline std::vector<uint8_t> ZipDeclaring(uint32_t declared, bool broken) {
    std::vector<uint8_t> junk(2u << 20);
    uint32_t state = 79;
    for (auto& byte : junk) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    std::vector<uint8_t> zip = ZipOf(junk);
    auto const find = [&zip](uint32_t signature) {
        for (size_t i = 0; i + 4 <= zip.size(); ++i)
            if ((zip[i] | zip[i + 1] << 8 | zip[i + 2] << 16 | uint32_t{zip[i + 3]} << 24) ==
                signature)
                return i;
        return zip.size();
    };
    auto const put = [&zip](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4 && at + i < zip.size(); ++i)
            zip[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    size_t const local = find(0x04034b50);
    if (local + 30 > zip.size())
        return {};
    put(find(0x02014b50) + 24, declared);
    put(local + 22, declared);
    if (broken)
        zip[local + 30 + (zip[local + 26] | zip[local + 27] << 8) +
            (zip[local + 28] | zip[local + 29] << 8)] |= 0x06;
    return zip;
}

} // namespace qorzen::sim
