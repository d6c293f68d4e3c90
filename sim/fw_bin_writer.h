#pragma once

// Writes FW.bin bundles for tests: a version text, a name, then the tags as
// given, in order. Nothing is checked, so malformed bundles are easy to make.

#include "qorzen/bootloader/fw_bin.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qorzen::sim {

class FWBinWriter {
public:
    struct Tag {
        uint32_t key = 0;
        uint8_t type = 0;
        std::vector<uint8_t> data;
        std::optional<uint32_t> declaredLength; // unset: the data's length
    };

    explicit FWBinWriter(std::string version = "1.2.3.4", std::string name = "bundle")
        : versionText(std::move(version)), bundleName(std::move(name)) {}

    FWBinWriter& tag(const std::string& name, std::vector<uint8_t> data, uint8_t type = 0) {
        return raw(Bootloader::FWBin::HashDjb2(name), type, std::move(data));
    }
    // A chip version as the bundle stores it: two one-byte tags.
    FWBinWriter& version(const std::string& majorTag, const std::string& minorTag, uint8_t major,
                         uint8_t minor) {
        return tag(majorTag, {major}).tag(minorTag, {minor});
    }
    // The signature tag; its data are what usually makes a bundle reach
    // its 128 bytes.
    FWBinWriter& signature(size_t length = 128) {
        return raw(Bootloader::FWBin::SignatureHash, Bootloader::FWBin::SignatureType,
                   std::vector<uint8_t>(length, 0x5A));
    }
    FWBinWriter& raw(uint32_t key, uint8_t type, std::vector<uint8_t> data,
                     std::optional<uint32_t> declaredLength = std::nullopt) {
        tags.push_back({key, type, std::move(data), declaredLength});
        return *this;
    }

    // The bytes before the first tag.
    size_t headerSize() const { return 2 + versionText.size() + bundleName.size(); }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        out.push_back(static_cast<uint8_t>(versionText.size()));
        out.insert(out.end(), versionText.begin(), versionText.end());
        out.push_back(static_cast<uint8_t>(bundleName.size()));
        out.insert(out.end(), bundleName.begin(), bundleName.end());
        for (const Tag& t : tags) {
            const uint32_t length = t.declaredLength.value_or(static_cast<uint32_t>(t.data.size()));
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(t.key >> (8 * i)));
            out.push_back(t.type);
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(length >> (8 * i)));
            out.insert(out.end(), t.data.begin(), t.data.end());
        }
        return out;
    }

    static bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }
    bool write(const std::filesystem::path& path) const { return Write(path, bytes()); }

private:
    std::string versionText;
    std::string bundleName;
    std::vector<Tag> tags;
};

} // namespace qorzen::sim
