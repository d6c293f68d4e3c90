// KXF images come from firmware packages: no input may crash the reader, and
// every sector it yields lies inside the image.
#include "qorzen/bootloader/kxf.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    qorzen::Bootloader::KXF image;
    bool const loaded = image.load(std::vector<std::uint8_t>(data, data + size));
    auto const& bytes = image.bytes();
    if (bytes.size() != size)
        std::abort();
    auto const inside = [&](qorzen::Bootloader::BytesView view) {
        return view.data == nullptr || (view.data >= bytes.data() &&
                                        view.data + view.length <= bytes.data() + bytes.size());
    };
    if (!inside(image.headerExtension()))
        std::abort();
    std::size_t covered = 0;
    for (auto const& [address, view] : image.getSectors()) {
        (void)address;
        if (!inside(view))
            std::abort();
        covered += 9 + view.length;
    }
    if (loaded && (size <= 6 || data[0] != 0xAA || covered > size - 6))
        std::abort();
    return 0;
}
