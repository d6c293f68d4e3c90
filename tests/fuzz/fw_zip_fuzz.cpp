// Firmware zip archives come from firmware packages: no input may crash the
// reader, a size it reports is one the archive's bytes can hold, and reading
// it fills exactly that many bytes. The entry is always read: the memory
// limit of the fuzz run makes an allocation of a merely declared size a
// finding.
#include "qorzen/bootloader/fw_zip.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using qorzen::Bootloader::FWZip;
    FWZip zip(std::vector<std::uint8_t>(data, data + size));
    auto const entry = zip.size();
    std::vector<std::uint8_t> out{1};
    if (!entry) {
        if (zip.readAll(out) || out.size() != 1)
            std::abort();
        return 0;
    }
    if (*entry > FWZip::MaxSize || *entry > (size + 1) * FWZip::MaxDeflateRatio)
        std::abort();
    if (zip.readAll(out) && out.size() != *entry)
        std::abort();
    return 0;
}
