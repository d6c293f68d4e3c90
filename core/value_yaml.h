#pragma once

// The YAML members of qor::core::value (to_yaml, from_yaml, encode_yaml) need
// the YAML library's types; include this header to use them.
#include "core/value.h"

#include <yaml-cpp/yaml.h>
