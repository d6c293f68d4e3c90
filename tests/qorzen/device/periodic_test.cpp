/*
 * Checks that a Periodic lets a full period pass before each call, stops once its function returns
 * false, and is destroyed without sitting out the current period.
 */
#include "qorzen/device/periodic.h"
#include "tests/support/waiting.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Periodic, FirstCallOnePeriodAfterStartThenEveryPeriod) {
    // Guards calls, which the periodic function appends to while the test polls its size.
    std::mutex lock;
    std::vector<Clock::duration> calls;
    const auto start = Clock::now();
    const auto count = [&] {
        std::lock_guard lk(lock);
        return calls.size();
    };
    {
        qorzen::Periodic p(
            [&] {
                std::lock_guard lk(lock);
                calls.push_back(Clock::now() - start);
                return true;
            },
            100ms);
        // A loaded machine may call late, never early.
        ASSERT_TRUE(qorzen::sim::Eventually([&] { return count() >= 4; }, 20s));
    }
    std::lock_guard lk(lock);
    EXPECT_GE(calls[0], 100ms);
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i] - calls[i - 1], 100ms) << i;
}

TEST(Periodic, EndsWhenTheFunctionFailsAndDestructionDoesNotWaitAPeriod) {
    std::atomic<int> calls{0};
    {
        // The first call returns 1 < 2, true, and the second 2 < 2, false, so the count must stay
        // at 2.
        qorzen::Periodic p([&] { return ++calls < 2; }, 20ms);
        ASSERT_TRUE(qorzen::sim::Eventually([&] { return calls == 2; }, 20s));
        // Ten more periods: a loop that went on would have called again.
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(calls, 2);

    const auto before = Clock::now();
    {
        qorzen::Periodic p([] { return true; }, 120s);
    }
    // A destructor that waited for the period would take 120 s; the bound leaves room for a slow
    // machine.
    EXPECT_LT(Clock::now() - before, 30s);
}
