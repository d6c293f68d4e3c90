#pragma once

#include <chrono>

namespace qorzen {

// How long an open waits for each of a device's first replies: its serial
// number (asked up to eight times), its versions and its component versions.
// Process-wide; tests lengthen it, since a reply ends the wait at once.
struct OpenTiming {
    std::chrono::milliseconds replyWait{50};
};

void SetOpenTiming(const OpenTiming& timing);
OpenTiming GetOpenTiming();

} // namespace qorzen
