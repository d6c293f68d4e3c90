/*
 * Runs real tasks on a scheduler and judges it by what they leave in a journal. Journal entries
 * append a name and a time under a lock and wake the test thread, which waits for a number of runs
 * and then looks at copies. In each test the journal is declared before the scheduler and so
 * outlives it, which matters because the tasks hold a pointer to the journal.
 */
#include "core/scheduler.h"
#include "core/utils.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using qor::core::scheduler;
using qor::core::time_since_epoch;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

// What the tasks did, with the moment each ran.
class journal {
public:
    // The closure copies the name but keeps only a pointer to the journal.
    std::function<void()> entry(std::string name) {
        return [this, name] {
            std::lock_guard lock(mutex_);
            names_.push_back(name);
            times_.push_back(steady::now());
            changed_.notify_all();
        };
    }
    bool wait_for_count(std::size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // Entries made before the call count too, as the condition is tested before waiting. True
        // means at least `n` runs; there may be more.
        return changed_.wait_for(lock, timeout, [&] { return names_.size() >= n; });
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex_);
        return names_;
    }
    std::vector<steady::time_point> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
    std::vector<steady::time_point> times_;
};

long long ms_between(steady::time_point a, steady::time_point b) {
    // Truncates to whole milliseconds, so 99.9 ms counts as 99.
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

} // namespace

TEST(scheduler, refuses_a_one_shot_task_without_interval) {
    journal j;
    scheduler s;
    EXPECT_FALSE(s.add_task({j.entry("refused"), time_since_epoch(), 0, false}));
    EXPECT_TRUE(s.add_task({j.entry("once"), time_since_epoch(), 1, false}));
    ASSERT_TRUE(j.wait_for_count(1, 5s));
    // Gives a refused task, or a wrong second run of `once`, time to show up before the names are
    // compared.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(j.names(), std::vector<std::string>{"once"});
}

TEST(scheduler, runs_tasks_in_due_order) {
    journal j;
    // One common base time, so the gaps between due times do not depend on how long adding the
    // tasks takes.
    auto const now = time_since_epoch();
    struct due {
        char const* name;
        std::int64_t offset_ms;
    };
    std::vector<due> const dues = {
        {"+300", 300}, {"+150", 150}, {"+450", 450}, {"past", -1000}, {"+0", 0}, {"+50", 50},
    };
    scheduler s;
    for (auto const& d : dues) {
        ASSERT_TRUE(s.add_task({j.entry(d.name), now + d.offset_ms, 1, false}));
    }
    ASSERT_TRUE(j.wait_for_count(dues.size(), 10s));
    EXPECT_EQ(j.names(), (std::vector<std::string>{"past", "+0", "+50", "+150", "+300", "+450"}));
}

TEST(scheduler, earlier_task_wakes_the_worker_and_destruction_does_not_wait) {
    journal j;
    auto const start = steady::now();
    {
        scheduler s;
        ASSERT_TRUE(s.add_task({j.entry("late"), time_since_epoch() + 20000, 1, false}));
        std::this_thread::sleep_for(100ms); // the worker is now waiting for "late"
        ASSERT_TRUE(s.add_task({j.entry("early"), time_since_epoch() + 20, 1, false}));
        // The 5 s limit lies well below the 20 s of `late`, so a worker that slept on until then
        // fails here.
        ASSERT_TRUE(j.wait_for_count(1, 5s)) << "the earlier task waited for the later one";
        EXPECT_EQ(j.names(), std::vector<std::string>{"early"});
    }
    // Leaving the scope destroyed the scheduler with `late` still pending; it must be dropped,
    // neither waited for nor run.
    EXPECT_LT(ms_between(start, steady::now()), 5000) << "destruction waited for a later task";
    EXPECT_EQ(j.names(), std::vector<std::string>{"early"});
}

TEST(scheduler, repeating_task_is_due_an_interval_after_each_run_ends) {
    constexpr int interval_ms = 60;
    constexpr int run_ms = 40;
    journal j;
    auto record = j.entry("tick");
    scheduler s;
    ASSERT_TRUE(s.add_task({[&] {
                                record();
                                // The time is recorded before this sleep, so consecutive entries
                                // should lie at least 40 + 60 = 100 ms apart.
                                std::this_thread::sleep_for(std::chrono::milliseconds(run_ms));
                            },
                            time_since_epoch(), interval_ms, true}));
    ASSERT_TRUE(j.wait_for_count(4, 10s));
    auto const times = j.times();
    // Only a lower bound is checked, so a slow machine cannot fail it. The allowance of 2 gives 98
    // ms, which also covers the truncation in `ms_between`.
    for (std::size_t i = 1; i < times.size(); ++i) {
        // Millisecond truncation of the due time may take up to 1 ms off.
        EXPECT_GE(ms_between(times[i - 1], times[i]), interval_ms + run_ms - 2) << "run " << i;
    }
}
