#pragma once

// The YAML members of qor::core::value (to_yaml, from_yaml, encode_yaml) need
// the YAML library's types; include this header to use them.
#include "core/value.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <yaml-cpp/yaml.h>

namespace qor::core {

// The settings file form of a tree, emitted straight from the tree: the same
// bytes as to_yaml() written with the library's stream output.
std::string yaml_text(value const& v);
void write_yaml(std::ostream& out, value const& v);

// The value of the first document of `text`, read straight from the parser's
// events: the same value, and the same exceptions, as from_yaml of
// YAML::Load(text).
value read_yaml(std::string_view text);

} // namespace qor::core
