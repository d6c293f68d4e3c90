#pragma once

#include <chrono>
#include <optional>

namespace qorzen {

// The least each request service of a device waits for its reply (also
// those that ask the link directly, as the disk information does): none
// shipped, so each waits its own time. Process-wide; tests of devices that
// answer from a far end on a loaded machine raise it, since a reply ends
// the wait at once. A device's replyWaitLimit, which tests of silent
// devices set, still shortens the wait below it.
void SetReplyWaitFloor(std::optional<std::chrono::milliseconds> floor);
std::optional<std::chrono::milliseconds> GetReplyWaitFloor();
// `wait`, or the floor when that is longer.
std::chrono::milliseconds AtLeastReplyWaitFloor(std::chrono::milliseconds wait);

} // namespace qorzen
