#pragma once

// The settings block simd gives its ZentraONYX2: written through the core
// serializer from a YAML tree (onyx2_settings.yml next to this file), so it
// holds what a device would rather than zeros that no option names.

#include <cstdint>
#include <string>
#include <vector>

namespace qorzen::sim {

// Where the YAML tree lives in the source tree.
std::string Onyx2SettingsTreePath();

// The block of the tree at `path`; throws std::runtime_error, naming the
// serializer's events, when the tree does not fill the layout cleanly.
std::vector<uint8_t> Onyx2SettingsBlock(const std::string& path = Onyx2SettingsTreePath());

} // namespace qorzen::sim
