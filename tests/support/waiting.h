#pragma once

// Waiting in tests without sitting out a fixed time.

#include <chrono>
#include <functional>
#include <thread>

namespace qorzen::sim {

// Polls `done` until it holds or `timeout` has passed (generous by default:
// the tests run on loaded machines).
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// How long `f` took.
template <class F> std::chrono::milliseconds Timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

} // namespace qorzen::sim
