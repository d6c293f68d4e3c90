#pragma once

#include "qorzen/bootloader/bootloader.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qorzen::Bootloader {

// A FW.bin bundle: a version text, a name, then tags (key, type, length,
// data) keyed by the djb2 hash of their names. Loading checks the structure
// once and indexes the tags; images are read from the file on demand.
class FWBin : public FWRepo {
public:
    // The key of the signature tag, which every bundle holds with type 3.
    static constexpr uint32_t SignatureHash = 0;
    static constexpr uint8_t SignatureType = 3;
    // The last bytes of a bundle are never read as body.
    static constexpr std::streamoff TrailerSize = 128;

    struct TagData {
        uint8_t type = 0;
        std::streamoff offset = 0; // of the tag's first data byte
        uint32_t length = 0;

        // Seeks to the tag and reads it whole. A tag that runs past the end
        // of the file fails before `data` is resized.
        bool read(std::ifstream& file, std::vector<uint8_t>& data) const;
    };

    // The tags holding a chip image's major and minor number; both null
    // when the image has no row.
    struct VersionTags {
        const char* major = nullptr;
        const char* minor = nullptr;
    };

    FWBin() = default;

    // Opens and checks the bundle; called once per object.
    bool load(const std::string& path);

    // The data of the tag named `name`; the signature cannot be fetched.
    // Safe from several threads: reads share one stream position.
    bool readTag(const std::string& name, std::vector<uint8_t>& data) const;

    bool getFW(const std::string& imageName, std::vector<uint8_t>& image) const override;
    std::optional<DeviceAppVersion> getChipVersion(const std::string& imageName) const override;
    const FirmwareSourceVersion& getVersion() const override { return version; }
    const std::string& getName() const { return name; }

    static VersionTags GetVersionTags(const std::string& imageName);
    static uint32_t HashDjb2(const std::string& text);

private:
    bool readTags();
    bool readBody();

    mutable std::ifstream file;
    mutable std::mutex fileLock;
    FirmwareSourceVersion version;
    std::string name;
    std::map<uint32_t, TagData> tags;
};

} // namespace qorzen::Bootloader
