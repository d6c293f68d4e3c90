#pragma once

#include "qorzen/base/open_status.h"

#include <functional>
#include <optional>
#include <string>

namespace qor::core {

// Kinds of report of a long device operation: 0 update question, 1
// recovery question, 2 progress, 3 failure (the device library's kinds).
using status_type = qorzen::OpenStatusType;

// Progress of a long device operation: type 2 progress (fraction 0.0 to 1.0,
// absent when busy without a measure), 3 failure; 0 and 1 only tell of
// decisions the library asked of its own open handler.
using status_callback = std::function<void(status_type, std::string const&, std::optional<double>)>;

} // namespace qor::core
