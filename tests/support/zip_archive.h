#pragma once

// Zip archives for tests, written with minizip's zip.h at test time and
// handed back as bytes.

#include "temp_dir.h"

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

} // namespace qorzen::sim
