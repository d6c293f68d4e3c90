#pragma once
// The device types the settings serializer factory answers, in code order:
// what a fuzz target's first byte picks a layout among.

#include "core/event_manager.h"
#include "core/isettings_serializer.h"

#include <cstdint>
#include <vector>

namespace qor::testing {

inline std::vector<std::uint32_t> settings_layout_codes() {
    std::vector<std::uint32_t> codes;
    core::event_manager events;
    for (std::uint32_t code = 0; code < 256; ++code)
        if (core::isettings_serializer::create(core::device_type{code}, &events))
            codes.push_back(code);
    return codes;
}

} // namespace qor::testing
