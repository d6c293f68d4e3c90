// Firmware zip archives come from firmware packages: no input may crash the
// reader, a size it reports is within the limit, and reading it fills
// exactly that many bytes.
#include "qorzen/bootloader/fw_zip.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    qorzen::Bootloader::FWZip zip(std::vector<std::uint8_t>(data, data + size));
    auto const entry = zip.size();
    std::vector<std::uint8_t> out{1};
    if (!entry) {
        if (zip.readAll(out) || out.size() != 1)
            std::abort();
        return 0;
    }
    // Keep the fuzzer's memory bounded: a large declared entry is only opened.
    if (*entry > qorzen::Bootloader::FWZip::MaxSize)
        std::abort();
    if (*entry <= (1u << 20) && zip.readAll(out) && out.size() != *entry)
        std::abort();
    return 0;
}
