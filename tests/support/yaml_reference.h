#pragma once

#include "core/value.h"

#include <yaml-cpp/yaml.h>

namespace pd_testing {

// The YAML library's own reading of an untagged scalar, which the value
// tree's reader must match.
inline qor::core::value yaml_library_reading(YAML::Node const& n) {
    unsigned long u;
    long i;
    double d;
    bool b;
    if (YAML::convert<unsigned long>::decode(n, u))
        return qor::core::value(u);
    if (YAML::convert<long>::decode(n, i))
        return qor::core::value(i);
    if (YAML::convert<double>::decode(n, d))
        return qor::core::value(d);
    if (YAML::convert<bool>::decode(n, b))
        return qor::core::value(b);
    return qor::core::value(n.Scalar());
}

} // namespace pd_testing
