/*
 * Opens a firmware bundle, indexes its tags by hashed name and serves chip images and versions
 * from it on request. load reads the version and name, lets readTags note where each payload lies,
 * requires a readable signature and reads through the body; image payloads stay on disk until
 * readTag fetches one. The open file and its position are shared, so readTag reads under a lock,
 * while load takes none and has to finish before other threads read.
 */
#include "qorzen/bootloader/fw_bin.h"

#include "qorzen/bootloader/kxf.h"
#include "qorzen/bootloader/log_error.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace qorzen::Bootloader {

namespace {

constexpr size_t BodyChunk = 4096;

// A short read sets eofbit and failbit and returns false; the stream then needs clear() before it
// can read again.
bool ReadBytes(std::ifstream& file, void* to, size_t count) {
    file.read(static_cast<char*>(to), static_cast<std::streamsize>(count));
    return static_cast<size_t>(file.gcount()) == count && !file.fail();
}

bool ReadLE32(std::ifstream& file, uint32_t& value) {
    uint8_t bytes[4];
    if (!ReadBytes(file, bytes, sizeof bytes))
        return false;
    value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
            uint32_t{bytes[3]} << 24;
    return true;
}

bool ReadText(std::ifstream& file, std::string& text) {
    uint8_t length = 0;
    if (!ReadBytes(file, &length, 1))
        return false;
    text.assign(length, '\0');
    return ReadBytes(file, text.data(), length);
}

// The signature key and SignatureType belong together: neither is accepted without the other, and
// types above SignatureType are refused for every key.
bool TypeFitsKey(uint32_t key, uint8_t type) {
    return key == FWBin::SignatureHash ? type == FWBin::SignatureType : type < FWBin::SignatureType;
}

} // namespace

bool FWBin::TagData::read(std::ifstream& file, std::vector<uint8_t>& data) const {
    // An earlier read that hit the end leaves the stream failed, and seekg would then fail too.
    file.clear();
    if (!file.seekg(0, std::ios::end))
        return false;
    // Checked before the resize, so a length beyond the file allocates nothing. Comparing with
    // size - offset avoids an overflowing sum: in a 100-byte file a tag at 90 may have 10 bytes,
    // not 11.
    const std::streamoff size = file.tellg();
    if (size < 0 || offset < 0 || offset > size ||
        static_cast<std::streamoff>(length) > size - offset)
        return false;
    if (!file.seekg(offset))
        return false;
    data.resize(length);
    return ReadBytes(file, data.data(), length);
}

uint32_t FWBin::HashDjb2(const std::string& text) {
    uint32_t hash = 5381;
    // Going through int8_t makes bytes from 0x80 up count as negative whether or not char is
    // signed, so keys agree across platforms. "a" gives 5381 * 33 + 97 = 177670, and a byte 0xE9
    // adds -23; the sum wraps at 32 bits.
    for (const char c : text)
        hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    return hash;
}

FWBin::VersionTags FWBin::GetVersionTags(const std::string& imageName) {
    static const std::unordered_map<std::string, VersionTags> VersionTable = {
        {"onyx2_core", {"onyx2_core_version_major", "onyx2_core_version_minor"}},
        {"onyx2_core_sg4", {"onyx2_core_sg4_version_major", "onyx2_core_sg4_version_minor"}},
        {"VELA2B_SW_bin", {"VELA2B_SW_Version_Major", "VELA2B_SW_Version_Minor"}},
        {"VELA2B_REVB_SW_bin", {"VELA2B_SW_Version_Major", "VELA2B_SW_Version_Minor"}},
        {"VELLark_SW_bin", {"VELLark_SW_Version_Major", "VELLark_SW_Version_Minor"}},
        {"VELLark3_SW_bin", {"VELLark3_SW_Version_Major", "VELLark3_SW_Version_Minor"}},
        {"VELTessel_SG2_SW_bin",
         {"VELTessel_SG2_SW_Version_Major", "VELTessel_SG2_SW_Version_Minor"}},
        // Its own major, the plain SG2's minor.
        {"VELTessel_SG2_FFG_SW_bin",
         {"VELTessel_SG2_FFG_SW_Version_Major", "VELTessel_SG2_SW_Version_Minor"}},
        {"VELTessel2_SW_bin_p1", {"VELTessel2_SW_Version_Major", "VELTessel2_SW_Version_Minor"}},
        {"VELTessel2_SW_bin_p2", {"VELTessel2_SW_Version_Major", "VELTessel2_SW_Version_Minor"}},
        {"VELBrontal_SW_bin", {"VELBrontal_SW_Version_Major", "VELBrontal_SW_Version_Minor"}},
        {"VELBrontal_FFG_SW_bin", {"VELBrontal_SW_Version_Major", "VELBrontal_SW_Version_Minor"}},
        {"VELBrontal_USBz_SW_bin",
         {"VELBrontal_USBz_SW_Version_Major", "VELBrontal_USBz_SW_Version_Minor"}},
        {"VELBrontal_USBz_Z7010_SW_bin",
         {"VELBrontal_USBz_SW_Version_Major", "VELBrontal_USBz_SW_Version_Minor"}},
        {"VELBrontal_USBz_Z7007s_SW_bin",
         {"VELBrontal_USBz_SW_Version_Major", "VELBrontal_USBz_SW_Version_Minor"}},
        {"VELBrontal2_T1S_LIN_SW_bin",
         {"VELBrontal2_T1S_LIN_SW_Version_Major", "VELBrontal2_T1S_LIN_SW_Version_Minor"}},
        {"VELBrontal2_T1S_CAN_SW_bin",
         {"VELBrontal2_T1S_CAN_SW_Version_Major", "VELBrontal2_T1S_CAN_SW_Version_Minor"}},
        {"VELPell2_SW_bin", {"VELPell2_SW_Version_Major", "VELPell2_SW_Version_Minor"}},
        {"VELPell2_Z7010_SW_bin", {"VELPell2_SW_Version_Major", "VELPell2_SW_Version_Minor"}},
        {"VELPellT1S_SW_bin", {"VELPellT1S_SW_Version_Major", "VELPellT1S_SW_Version_Minor"}},
        {"tbus44_core_kxf", {"tbus44_core_version_major", "tbus44_core_version_minor"}},
    };
    const auto it = VersionTable.find(imageName);
    return it == VersionTable.end() ? VersionTags{} : it->second;
}

// A step that fails ends the load, but what earlier steps stored stays, so the object is fit for
// use only after true.
bool FWBin::load(const std::string& path) {
    file.open(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        LogError("Failed to open firmware bundle " + path);
        return false;
    }
    std::string versionText;
    if (!ReadText(file, versionText)) {
        LogError("Firmware bundle ends inside its version");
        return false;
    }
    if (!version.load(versionText)) {
        LogError("Firmware bundle has no valid version");
        return false;
    }
    if (!ReadText(file, name)) {
        LogError("Firmware bundle ends inside its name");
        return false;
    }
    if (!readTags())
        return false;
    file.clear();
    if (tags.empty() || tags.begin()->first != SignatureHash) {
        LogError("Firmware bundle has no signature");
        return false;
    }
    // The signature is required and read, but the format gives no scheme
    // to check it by.
    std::vector<uint8_t> signature;
    if (!tags.begin()->second.read(file, signature)) {
        LogError("Failed to read the firmware bundle's signature");
        return false;
    }
    return readBody();
}

bool FWBin::readTags() {
    for (;;) {
        uint32_t key = 0;
        if (!ReadLE32(file, key)) {
            // Running out of bytes here is the normal end of the list. A key cut short after one
            // to three bytes sets eofbit as well and ends it the same way.
            if (file.eof())
                return true;
            LogError("Failed to read a firmware bundle tag key");
            return false;
        }
        // Keys are hashes, so two different names that collide are refused here just like a
        // repeated name.
        if (tags.count(key) != 0) {
            LogError("Firmware bundle holds tag " + std::to_string(key) + " twice");
            return false;
        }
        TagData tag;
        if (!ReadBytes(file, &tag.type, 1) || !TypeFitsKey(key, tag.type)) {
            LogError("Firmware bundle tag " + std::to_string(key) + " has a bad type");
            return false;
        }
        if (!ReadLE32(file, tag.length)) {
            LogError("Firmware bundle tag " + std::to_string(key) + " ends inside its length");
            return false;
        }
        // The stream now stands at the payload; its position is noted and its bytes are skipped,
        // so indexing does not load the images.
        tag.offset = file.tellg();
        // Skipping past the end is no error: the tag is indexed, reading it fails.
        if (tag.offset < 0 || !file.seekg(static_cast<std::streamoff>(tag.length), std::ios::cur)) {
            LogError("Failed to skip firmware bundle tag " + std::to_string(key));
            return false;
        }
        tags.emplace(key, tag);
    }
}

// Reads all but the last TrailerSize bytes and discards them, which shows that the body can be
// read; its content is not examined.
bool FWBin::readBody() {
    if (!file.seekg(0, std::ios::end)) {
        LogError("Failed to measure the firmware bundle");
        return false;
    }
    const std::streamoff size = file.tellg();
    if (size < TrailerSize || !file.seekg(0)) {
        LogError("Firmware bundle is shorter than its trailer");
        return false;
    }
    std::array<char, BodyChunk> chunk;
    // A body of 10000 bytes goes in pieces of 4096, 4096 and 1808; a file of just TrailerSize
    // bytes has no body and passes.
    for (std::streamoff left = size - TrailerSize; left > 0;) {
        const auto piece = static_cast<size_t>(std::min<std::streamoff>(left, BodyChunk));
        if (!ReadBytes(file, chunk.data(), piece)) {
            LogError("Failed to read the firmware bundle's body");
            return false;
        }
        left -= static_cast<std::streamoff>(piece);
    }
    return true;
}

bool FWBin::readTag(const std::string& tagName, std::vector<uint8_t>& data) const {
    const uint32_t key = HashDjb2(tagName);
    if (key == SignatureHash) {
        LogError("The firmware bundle's signature is not a tag to read");
        return false;
    }
    const auto it = tags.find(key);
    if (it == tags.end()) {
        LogError("Firmware bundle has no tag " + tagName);
        return false;
    }
    // The lookup above needs no lock because tags change only during load. The read moves the
    // shared file position, so its seek and read must not interleave with another thread's.
    std::lock_guard guard(fileLock);
    if (!it->second.read(file, data)) {
        LogError("Failed to read firmware bundle tag " + tagName);
        return false;
    }
    return true;
}

bool FWBin::getFW(const std::string& imageName, std::vector<uint8_t>& image) const {
    return readTag(imageName, image);
}

std::optional<DeviceAppVersion> FWBin::getChipVersion(const std::string& imageName) const {
    const VersionTags row = GetVersionTags(imageName);
    // Listed images keep their version in two tags of one byte each, 3 and 8 giving 3.8. If either
    // is absent or of another size there is no version, with no fallback to the image, and update
    // skips the chip.
    if (row.major != nullptr) {
        std::vector<uint8_t> major, minor;
        if (!readTag(row.major, major) || !readTag(row.minor, minor) || major.size() != 1 ||
            minor.size() != 1)
            return std::nullopt;
        return DeviceAppVersion{major[0], minor[0]};
    }
    std::vector<uint8_t> bytes;
    if (!readTag(imageName, bytes))
        return std::nullopt;
    // Images outside the table are fetched whole and parsed as KXF, which carries the version
    // itself.
    KXF image;
    if (!image.load(std::move(bytes)))
        return std::nullopt;
    return DeviceAppVersion{image.major(), image.minor()};
}

} // namespace qorzen::Bootloader
