#pragma once

// What a long device operation (an open, an update) reports to its caller,
// and the caller's answer, apart from the device so that a caller can name
// them without the device's header.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qorzen {

// Kinds of status report handed to an open handler.
enum class OpenStatusType : uint32_t {
    UpdateQuestion = 0,   // asked before an update at open
    RecoveryQuestion = 1, // asked before re-flashing a device that does not answer
    Progress = 2,
    Failure = 3,
};

// The handler's answer.
enum class OpenDirective : uint32_t { Continue = 0, Stop = 1, SkipUpdate = 2 };

using OpenStatusHandler =
    std::function<OpenDirective(OpenStatusType, const std::string&, std::optional<double>)>;

} // namespace qorzen
