// Arbitrary uevent texts into the CDC-ACM product reader: it must never throw
// or read out of bounds, and a product id comes only from a text whose first
// line naming the product begins with "PRODUCT=".
#include "qorzen/drivers/cdcacm.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!qorzen::CDCACM::ProductOf(text))
        return 0;
    const size_t key = text.find("PRODUCT=");
    if (key == std::string_view::npos || (key != 0 && text[key - 1] != '\n'))
        std::abort();
    return 0;
}
