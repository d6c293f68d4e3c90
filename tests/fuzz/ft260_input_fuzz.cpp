// Any stream of input reports into the bridge's assembly of a read of 1 to
// 256 bytes: nothing is copied past the reader's buffer or out of a report,
// every report is used up or ends the read, and the count always adds up.
#include "core/sfp/ft260_handle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const auto length = static_cast<uint16_t>(1 + data[0]);
    ++data;
    --size;
    // Exactly as long as asked, so a copy past it is caught.
    std::vector<uint8_t> buffer(length);
    uint8_t* into = buffer.data();
    uint16_t remaining = length;
    while (remaining > 0 && size > 0) {
        qor::core::ft260_report report{};
        const size_t chunk = std::min(size, report.size());
        std::memcpy(report.data(), data, chunk);
        data += chunk;
        size -= chunk;
        const uint16_t before = remaining;
        const auto result = qor::core::take_input_report(report, into, remaining);
        if (result == qor::core::ft260_input::failed)
            break;
        const auto taken = static_cast<size_t>(before - remaining);
        if ((result == qor::core::ft260_input::skipped) != (taken == 0) || taken > 62 ||
            std::memcmp(into - taken, report.data() + 2, taken) != 0)
            std::abort();
        if (static_cast<size_t>(into - buffer.data()) + remaining != length)
            std::abort();
    }
    return 0;
}
