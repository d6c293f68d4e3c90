#pragma once
// The values of a settings file against the layout of the tree it is laid
// over: which of them the device can store, and the tree an export writes.

#include "core/value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qor::core {

namespace settings_detail {
struct member_type;
}

// A value of a settings file that the member it lies over cannot store: the
// member's key path ("dwcan_1.baud_rate", "ports[2].speed") and the value as
// text.
struct settings_misfit {
    std::string key;
    std::string text;
};

// Checks each value `file` holds for a member of `tree` against that
// member's kind in `layout` (the tree's root), as writing the tree will:
// ranges and bit widths, enumeration names, address forms. Keys the tree
// lacks are ignored. When every value fits, each becomes what the member
// holds once written: the tree's kind, and for an enumeration its name, or
// the number for a code without one; "N/A" stays, keeping the device's
// code. Otherwise the first value that does not fit, in declaration order,
// and `file` may be partly changed.
std::optional<settings_misfit> fit_file_values(settings_detail::member_type const& layout,
                                               value const& tree, value& file);

// The tree as a settings file holds it: each enumeration that the tree
// holds as "N/A" becomes the number of the code `block` (of `length` bytes)
// holds there, so that the code survives an import.
value file_tree(settings_detail::member_type const& layout, value const& tree,
                unsigned char const* block, std::uint64_t length);

} // namespace qor::core
