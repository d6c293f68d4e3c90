#pragma once

#include "qorzen/base/open_status.h"

#include <functional>
#include <optional>
#include <string>

namespace qor::core {

// Progress of a long device operation: type 2 progress (fraction 0.0 to 1.0,
// absent when busy without a measure), 3 failure; 0 and 1 only tell of
// decisions the library asked of its own open handler.
using status_callback =
    std::function<void(qorzen::OpenStatusType, std::string const&, std::optional<double>)>;

} // namespace qor::core
