#pragma once

// The settings blocks simd gives the models it knows a layout of: written
// through the core serializer from a YAML tree next to this file
// (onyx2_settings.yml for the ZentraONYX2, ...), so that they hold what a
// device would rather than zeros that no option names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorzen::sim {

// Where the YAML tree of a model (its class name) lives in the source tree;
// empty for a model simd serves all zeros.
std::string SettingsTreePath(const std::string& model);

// The block of the tree at `path` for `model`, `size` bytes long (0: as long
// as the device library declares the model's block); throws
// std::runtime_error, naming the serializer's events, when the tree does not
// fill the layout cleanly or the model has no layout.
std::vector<uint8_t> SettingsBlock(const std::string& model, const std::string& path,
                                   size_t size = 0);
inline std::vector<uint8_t> SettingsBlock(const std::string& model) {
    return SettingsBlock(model, SettingsTreePath(model));
}

// The ZentraONYX2's.
std::string Onyx2SettingsTreePath();
std::vector<uint8_t> Onyx2SettingsBlock(const std::string& path = Onyx2SettingsTreePath());

} // namespace qorzen::sim
