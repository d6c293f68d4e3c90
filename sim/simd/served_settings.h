#pragma once

// The settings blocks simd gives the models it knows a layout of: written
// through the core serializer from a YAML tree next to this file, named after
// the library class of the model whose layout it takes
// (zentraonyx2_settings.yml for the ZentraONYX2, velmarl_settings.yml for the
// VELMarl and the VELMarlXL, ...), so that they hold what a device would
// rather than zeros that no option names.

#include "core/isettings_serializer.h"
#include "qorzen/models/model_table.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorzen::sim {

// A model simd serves a tree to: one for each of the program's model rows
// that is a device library model (the first library row of its type).
struct ServedTree {
    const ModelInfo* model;
    qor::core::device_type code; // the program's code, whose layout writes the block
    std::string path;            // the YAML tree
};
// In the program's row order.
const std::vector<ServedTree>& ServedTrees();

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
