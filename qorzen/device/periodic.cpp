/*
 * Repeats a function on its own thread, pausing on a condition variable so that the destructor can
 * cut a wait short.
 */
#include "qorzen/device/periodic.h"

namespace qorzen {

Periodic::Periodic(std::function<bool()> fn, std::chrono::milliseconds period)
    : thread([this, fn = std::move(fn), period]() mutable { loop(std::move(fn), period); }) {}

Periodic::~Periodic() {
    {
        std::lock_guard lk(mutex);
        stop = true;
    }
    cv.notify_all();
    if (thread.joinable())
        thread.join();
}

void Periodic::loop(std::function<bool()>&& fn, const std::chrono::milliseconds& period) {
    while (true) {
        std::unique_lock lk(mutex);
        const auto deadline = std::chrono::steady_clock::now() + period;
        if (cv.wait_until(lk, deadline, [this] { return stop; }))
            return;
        // Released so that the destructor can set stop while fn runs; its join then waits for fn.
        lk.unlock();
        if (!fn())
            return;
    }
}

} // namespace qorzen
