// Settings blocks come from devices: any bytes of any length must read as a
// tree, that tree must write back into the same block, and the block must
// then read as the same tree. Byte 0 picks the layout among the device types
// the factory answers; the rest is the block, in a heap copy of exactly its
// length so that a reach past it is caught.
#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "tests/support/settings_layout_codes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace qor::core;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static std::vector<std::uint32_t> const codes = qor::testing::settings_layout_codes();
    if (size == 0 || codes.empty())
        return 0;
    event_manager events;
    auto ser = isettings_serializer::create(device_type{codes[data[0] % codes.size()]}, &events);
    auto const len = static_cast<unsigned>(size - 1);
    auto block = std::make_unique<unsigned char[]>(len);
    std::memcpy(block.get(), data + 1, len);

    value const tree = ser->get(block.get(), len);
    if (!ser->set(tree, block.get(), len))
        std::abort();
    if (!(ser->get(block.get(), len) == tree))
        std::abort();
    return 0;
}
