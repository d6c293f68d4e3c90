#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qor::core {

// Runs callables at wall-clock times on one worker thread, started with the
// first task. The worker sleeps until the earliest due time; a new earlier
// task or destruction wakes it. A task's callable runs with the scheduler's
// mutex held, so it must not call add_task.
class scheduler {
public:
    struct task {
        std::function<void()> func;
        std::int64_t due_ms = 0;      // milliseconds since the epoch, system clock
        std::int64_t interval_ms = 0; // after the end of a run, for repeating tasks
        bool repeat = false;

        bool operator<(task const& other) const { return due_ms < other.due_ms; }
    };

    // Declared for the program's use; never filled by the scheduler itself.
    static std::unique_ptr<scheduler> st_instance;

    scheduler() = default;
    // Stops the worker without waiting for tasks not yet due; queued tasks
    // are dropped unrun.
    ~scheduler();
    scheduler(scheduler const&) = delete;
    scheduler& operator=(scheduler const&) = delete;

    // False, and nothing queued, for a one-shot task with a zero interval.
    bool add_task(task const& t);

private:
    void run();

    std::thread worker_;
    std::condition_variable wake_;
    std::mutex mutex_;
    std::vector<task> tasks_; // heap, earliest due on top
    std::atomic<bool> stop_{false};
};

} // namespace qor::core
