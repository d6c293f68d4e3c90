/*
 * Serves firmware images and their versions by name from a map, behind the bootloader's repository
 * interface, and builds byte vectors in the KXF layout that can be stored as such images. Lookups
 * search the public map at call time, so a change to it shows in the next call.
 */
#pragma once

// A firmware package held in memory: one image and version per image name.

#include "qorzen/bootloader/bootloader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qorzen::sim {

class MemoryPackage : public Bootloader::FWRepo {
public:
    struct Image {
        DeviceAppVersion version;
        std::vector<uint8_t> bytes;
    };

    MemoryPackage() = default;
    explicit MemoryPackage(std::map<std::string, Image> images,
                           Bootloader::FirmwareSourceVersion version = {1, 2, 3, 4})
        : images(std::move(images)), version(version) {}

    bool getFW(const std::string& name, std::vector<uint8_t>& image) const override {
        const auto it = images.find(name);
        if (it == images.end())
            return false;
        // Copies the stored bytes, so the caller may alter its own. For an unknown name the
        // caller's vector keeps what it held.
        image = it->second.bytes;
        return true;
    }
    std::optional<DeviceAppVersion> getChipVersion(const std::string& name) const override {
        const auto it = images.find(name);
        if (it == images.end())
            return std::nullopt;
        return it->second.version;
    }
    const Bootloader::FirmwareSourceVersion& getVersion() const override { return version; }

    std::map<std::string, Image> images;
    Bootloader::FirmwareSourceVersion version{1, 2, 3, 4};
};

// A KXF image: the header, then one record per (address, data).
inline std::vector<uint8_t>
KXFImage(uint8_t product, uint8_t chip,
         const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records, uint8_t major = 1,
         uint8_t minor = 0) {
    std::vector<uint8_t> out{0xAA, major, minor, product, chip, 0x00};
    for (const auto& [address, data] : records) {
        out.push_back(0xAA);
        // Address, then data length, each as four bytes with the lowest first. Address 0x1234 with
        // two data bytes gives AA 34 12 00 00 02 00 00 00 and then the data.
        for (uint32_t v : {address, static_cast<uint32_t>(data.size())})
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

} // namespace qorzen::sim
