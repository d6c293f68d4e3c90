#pragma once
// Limits of the firmware store's remote side (fw_source_remote.cpp).

#include <chrono>
#include <cstddef>

namespace qor::core::remote_limits {

// The deepest nesting a manifest may have; it needs three levels.
inline constexpr std::size_t manifest_depth = 16;
// How often a request waiting for the store's client asks its stop.
inline constexpr std::chrono::milliseconds client_wait_poll{20};

// The deadline of a manifest fetch: fw_source::manifest_deadline unless a
// test shortened it; zero sets it back.
std::chrono::milliseconds manifest_deadline();
void set_manifest_deadline(std::chrono::milliseconds deadline);

} // namespace qor::core::remote_limits
