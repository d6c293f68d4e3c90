#pragma once

// Settings trees as the device's own serializer decodes them from the block
// the simulated device serves for a model.
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "sim/simd/served_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace layout {

inline qor::core::value decoded(std::string const& model, std::uint32_t type) {
    auto serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr);
    std::vector<std::uint8_t> block = qorzen::sim::SettingsBlock(
        model, qorzen::sim::SettingsTreePath(model), serializer->get_size());
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

// One member of such a tree, as a tree of its own.
inline qor::core::value member(std::string const& model, std::uint32_t type,
                               std::string const& key) {
    return decoded(model, type).get(key);
}

} // namespace layout
