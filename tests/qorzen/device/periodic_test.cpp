#include "qorzen/device/periodic.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Periodic, FirstCallOnePeriodAfterStartThenEveryPeriod) {
    std::mutex lock;
    std::vector<Clock::duration> calls;
    const auto start = Clock::now();
    {
        qorzen::Periodic p(
            [&] {
                std::lock_guard lk(lock);
                calls.push_back(Clock::now() - start);
                return true;
            },
            100ms);
        std::this_thread::sleep_for(450ms);
    }
    std::lock_guard lk(lock);
    // A loaded machine may lose a call at the end, never gain one early.
    ASSERT_GE(calls.size(), 2u);
    ASSERT_LE(calls.size(), 4u);
    EXPECT_GE(calls[0], 100ms);
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i] - calls[i - 1], 100ms) << i;
}

TEST(Periodic, EndsWhenTheFunctionFailsAndDestructionDoesNotWaitAPeriod) {
    std::atomic<int> calls{0};
    {
        qorzen::Periodic p([&] { return ++calls < 2; }, 20ms);
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(calls, 2);

    const auto before = Clock::now();
    {
        qorzen::Periodic p([] { return true; }, 10s);
    }
    EXPECT_LT(Clock::now() - before, 2s);
}
