// Arbitrary descriptor blobs into the scan's descriptor walk: it must never
// read outside the blob, and what it keeps must come from endpoint
// descriptors the device type uses.
#include "libtorvex/libtorvex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the device type; the blob gets an allocation of
    // its own size so a read past it is caught.
    const auto type = static_cast<libtorvex_device_type>(data[0] % 3);
    const std::vector<uint8_t> blob(data + 1, data + size);
    libtorvex_found_device found{};
    torvex::ReadDescriptors(blob.data(), blob.size(), type, found);
    if (type == LIBTORVEX_DEVICE_TYPE_FT260 &&
        (found.in_endpoint.address || found.out_endpoint.address))
        std::abort();
    const uint8_t in = type == LIBTORVEX_DEVICE_TYPE_D2XX ? 0x81 : 0x82;
    if ((found.in_endpoint.address && found.in_endpoint.address != in) ||
        (found.out_endpoint.address && found.out_endpoint.address != 0x02))
        std::abort();
    return 0;
}
