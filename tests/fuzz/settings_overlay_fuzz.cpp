// An imported settings file is laid over the device's tree and written into
// its block: whatever the file holds, once it passes the shape check the
// overlay and the write must not crash, and the block written must read back
// as a tree that writes the same block again. Byte 0 picks the layout among
// the device types the factory answers; the rest is the file's YAML text.
#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "core/value_yaml.h"
#include "tests/support/settings_layout_codes.h"
// The window's settings-file unit has no Qt in it; the fuzz build has no
// window library, so the unit is compiled into this target as it stands.
#include "gui/device/settings_file.cpp"
#include "gui/settings/replace_file.cpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qor::core;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static std::vector<std::uint32_t> const codes = qor::testing::settings_layout_codes();
    if (size == 0 || codes.empty())
        return 0;
    event_manager events;
    auto ser = isettings_serializer::create(device_type{codes[data[0] % codes.size()]}, &events);
    unsigned const len = ser->get_size();
    auto block = std::make_unique<unsigned char[]>(len);
    std::memset(block.get(), 0, len);
    value tree = ser->get(block.get(), len);

    value file;
    try {
        YAML::Node const root =
            YAML::Load(std::string(reinterpret_cast<char const*>(data + 1), size - 1));
        if (!root.IsDefined())
            return 0;
        file.from_yaml(root);
    } catch (std::exception const&) {
        // Not YAML, or not a tree: the import refuses it before the overlay.
        return 0;
    }
    if (!file.is_object() || qor::pd::find_settings_mismatch(tree, file))
        return 0;
    qor::pd::overlay_settings(tree, std::move(file));
    ser->set(tree, block.get(), len);

    value const written = ser->get(block.get(), len);
    auto again = std::make_unique<unsigned char[]>(len);
    std::memcpy(again.get(), block.get(), len);
    if (!ser->set(written, again.get(), len) || std::memcmp(again.get(), block.get(), len) != 0)
        std::abort();
    return 0;
}
