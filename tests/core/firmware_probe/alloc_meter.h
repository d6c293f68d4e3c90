#pragma once
// The bytes the program holds through operator new: the replaced operators
// (alloc_meter_test.cpp) count them, so a test can say how much memory a
// reader took at its peak for the bytes it was given.

#include <atomic>
#include <cstddef>

namespace qor::testing::meter {

inline std::atomic<std::size_t> live{0};
inline std::atomic<std::size_t> peak{0};

// Starts a measurement: the peak becomes what is held now.
inline void reset() {
    peak = live.load();
}
// The most held above `base` since the last reset.
inline std::size_t peak_above(std::size_t base) {
    std::size_t const p = peak.load();
    return p > base ? p - base : 0;
}

} // namespace qor::testing::meter
