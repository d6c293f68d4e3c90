#pragma once

#include "qorzen/bootloader/bytes_view.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace qorzen::Bootloader {

// A KXF firmware image: a header naming version, product and chip, then
// address-tagged records. Parsed in place: the header extension and every
// sector are views into the one owned buffer.
class KXF {
public:
    // Header bytes, read straight from the image by the flashing code.
    static constexpr size_t MajorOffset = 1;
    static constexpr size_t MinorOffset = 2;
    static constexpr size_t ProductOffset = 3;
    static constexpr size_t ChipOffset = 4;

    // Takes the bytes over and parses them. After a failure the object keeps
    // the bytes and the sectors found before the fault; callers drop it.
    bool load(std::vector<uint8_t>&& bytes);

    const std::vector<uint8_t>& bytes() const { return image; }
    BytesView headerExtension() const { return extension; }
    const std::vector<std::pair<uint32_t, BytesView>>& getSectors() const { return sectors; }

    // Header fields; 0 for an image too short to hold them.
    uint8_t major() const { return headerByte(MajorOffset); }
    uint8_t minor() const { return headerByte(MinorOffset); }
    uint8_t productId() const { return headerByte(ProductOffset); }
    uint8_t chipId() const { return headerByte(ChipOffset); }

private:
    uint8_t headerByte(size_t at) const { return at < image.size() ? image[at] : 0; }

    std::vector<uint8_t> image;
    BytesView extension;
    std::vector<std::pair<uint32_t, BytesView>> sectors;
};

} // namespace qorzen::Bootloader
