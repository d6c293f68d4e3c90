#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qorzen::Bootloader {

// One zip reader over an archive held in memory; defined with the zip code.
class MZHandle;

// A zip archive in memory whose first entry is a chip image (or one part of
// it). Archives and entries are limited to 2^31 - 1 bytes.
class FWZip {
public:
    // Takes the archive over and opens it; a bad archive shows as no size.
    explicit FWZip(std::vector<uint8_t>&& bytes);
    ~FWZip();
    FWZip(const FWZip&) = delete;
    FWZip& operator=(const FWZip&) = delete;

    // The first entry's uncompressed size; empty when the archive or its
    // entry information could not be read.
    std::optional<uint64_t> size() const { return entrySize; }

    // The first entry's bytes, exactly size() of them; false too when the
    // entry's CRC-32 does not match, so a damaged image is never flashed.
    // The vector grows with what inflates: an entry that declares more than
    // it gives costs no more memory than it gave.
    bool readAll(uint8_t* destination);
    bool readAll(std::vector<uint8_t>& out);

    static constexpr uint64_t MaxSize = 0x7FFFFFFF;
    // Deflate's largest ratio of inflated to compressed bytes.
    static constexpr uint64_t MaxDeflateRatio = 1032;
    // The most bytes an entry of this method and compressed size can give.
    static uint64_t MostInflated(uint64_t method, uint64_t compressed);

private:
    // The most bytes inflated at a time.
    static constexpr size_t Piece = 1 << 20;
    bool inflate(const std::function<uint8_t*(size_t at, size_t n)>& room,
                 const std::function<void(size_t at)>& used);

    std::unique_ptr<MZHandle> reader;
    std::vector<uint8_t> archive;
    std::optional<uint64_t> entrySize;
    uint64_t entryMethod = 0;
};

} // namespace qorzen::Bootloader
