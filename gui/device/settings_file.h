#pragma once

#include "core/settings/file_values.h"
#include "core/value.h"

#include <optional>
#include <string>

namespace qor::pd {

// Settings files: the whole settings tree as one YAML document.

// "<generic name> <id>" with every blank turned into "_"; no folder, no
// extension.
std::string settings_file_name(std::string const& generic_name, std::string const& id);

// Writes the tree to the file at `path` (UTF-8), replacing it whole. False
// when it could not be written; the file at `path` is then as it was.
bool write_settings_file(std::string const& path, core::value const& tree);

// The tree held by the file at `path`, or nothing when the file cannot be
// read, is not YAML or its root is not a mapping. Never throws.
std::optional<core::value> read_settings_file(std::string const& path);

// Checks that `file` can be laid over `tree` without changing its shape:
// objects where the tree has objects, arrays of the tree's length where it
// has arrays, and scalars of a kind the field accepts. Keys the tree lacks
// are ignored. Returns the key path of the first entry that does not fit
// ("" for the root), or nothing when the whole file fits.
std::optional<std::string> find_settings_mismatch(core::value const& tree, core::value const& file);

// An entry of a file that does not fit the tree's shape: its key path and
// why ("holds 3 entries where the device has 4").
struct settings_shape_mismatch {
    std::string key;
    std::string reason;
};

// As find_settings_mismatch, the shape alone: objects, arrays and scalars.
std::optional<settings_shape_mismatch> find_settings_shape_mismatch(core::value const& tree,
                                                                    core::value const& file);

// The error that refuses a file for `mismatch`, naming its key and why.
std::string shape_mismatch_message(settings_shape_mismatch const& mismatch);

// The first value of a file of the tree's shape that the device cannot
// store, checked against the layout (fit_file_values, which also turns each
// value into what the device will hold); without a layout, the first scalar
// of a kind its field does not accept. Nothing when every value fits.
std::optional<core::settings_misfit>
fit_settings_file(core::settings_detail::member_type const* layout, core::value const& tree,
                  core::value& file);

// The error that refuses a file for `misfit`, naming its key and value.
std::string misfit_message(core::settings_misfit const& misfit);

// Lays a file that passed find_settings_mismatch over the tree. Every node of
// the tree keeps its address (array elements included), so editors bound to
// them stay bound; keys the tree lacks are ignored.
void overlay_settings(core::value& tree, core::value&& file);

} // namespace qor::pd
