/*
 * Turns the wait lengths written in the code into the ones really used, scaled by process-wide
 * settings. Of does the scaling and tells the observer; Reply and Sleep build on it.
 */
#include "qorzen/bootloader/timing.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace qorzen::Bootloader {

namespace {

std::atomic<double> scaleFactor{1.0};
std::atomic<long long> floorMs{0};
std::atomic<long long> replyAllowanceMs{0};
std::atomic<bool> observed{false};
std::mutex observerLock;
std::function<void(std::chrono::milliseconds)> observer;

} // namespace

void Timing::Set(double scale, std::chrono::milliseconds floor) {
    scaleFactor = scale;
    floorMs = floor.count();
}

void Timing::Observe(std::function<void(std::chrono::milliseconds)> given) {
    std::lock_guard guard(observerLock);
    observer = std::move(given);
    observed = static_cast<bool>(observer);
}

std::chrono::milliseconds Timing::Of(std::chrono::milliseconds shipped) {
    // The flag spares the usual call the mutex; the observer is tested again under the lock
    // because it may have been removed meanwhile. It runs with the lock held, so it must not call
    // Of or Observe itself.
    if (observed) {
        std::lock_guard guard(observerLock);
        if (observer)
            observer(shipped);
    }
    const double scale = scaleFactor;
    if (scale >= 1.0 || shipped.count() <= 0)
        return shipped;
    // With scale 0.25 and floor 20, 1000 ms becomes 250, 40 becomes 10 and is raised to 20, and 8
    // stays 8 because the shipped length caps the floor.
    const auto scaled = static_cast<long long>(static_cast<double>(shipped.count()) * scale);
    return std::chrono::milliseconds(
        std::min<long long>(shipped.count(), std::max<long long>(scaled, floorMs)));
}

std::chrono::milliseconds Timing::Reply(std::chrono::milliseconds shipped) {
    // Unlike Of, this can exceed the shipped length, when the allowance is larger.
    return std::max(Of(shipped), std::chrono::milliseconds(replyAllowanceMs.load()));
}

void Timing::AllowReplies(std::chrono::milliseconds allowance) {
    replyAllowanceMs = allowance.count();
}

void Timing::Sleep(std::chrono::milliseconds shipped) {
    // sleep_until resumes after a signal, up to the deadline.
    const auto length = Of(shipped);
    if (length.count() > 0)
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + length);
}

} // namespace qorzen::Bootloader
