/*
 * Runs queued tasks in order of due time on one worker thread. Callers and the worker share a heap
 * guarded by the mutex; adding a task or stopping notifies the worker, which then looks at the
 * heap again.
 */
#include "core/scheduler.h"

#include "core/utils.h"

#include <algorithm>
#include <chrono>

namespace qor::core {

namespace {

// The standard heap functions keep the greatest element in front; swapping the operands puts the
// earliest due time there.
bool later(scheduler::task const& a, scheduler::task const& b) {
    return b < a;
}

} // namespace

std::unique_ptr<scheduler> scheduler::st_instance;

scheduler::~scheduler() {
    {
        // Set under the mutex so the worker cannot miss it between its check
        // and its wait.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        // Also waits for a task that is already running.
        worker_.join();
    }
}

bool scheduler::add_task(task const& t) {
    if (!t.repeat && t.interval_ms == 0) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (!worker_.joinable()) {
            stop_ = false;
            worker_ = std::thread(&scheduler::run, this);
        }
        tasks_.push_back(t);
        std::push_heap(tasks_.begin(), tasks_.end(), later);
    }
    wake_.notify_all();
    return true;
}

void scheduler::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (tasks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // Re-examined after every wake: a task added meanwhile may be due first.
        std::int64_t const wait_ms = tasks_.front().due_ms - time_since_epoch();
        // A due time already past gives zero or less, so the task runs at once.
        if (wait_ms > 0) {
            wake_.wait_for(lock, std::chrono::milliseconds(wait_ms));
            continue;
        }
        std::pop_heap(tasks_.begin(), tasks_.end(), later);
        task t = std::move(tasks_.back());
        tasks_.pop_back();
        t.func();
        if (t.repeat) {
            // Counted from the end of the run: a task that finishes at 1030 with an interval of
            // 100 is next due at 1130.
            t.due_ms = time_since_epoch() + t.interval_ms;
            tasks_.push_back(std::move(t));
            std::push_heap(tasks_.begin(), tasks_.end(), later);
        }
    }
}

} // namespace qor::core
