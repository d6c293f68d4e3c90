// A format on its own thread: the speed and time left it reports, how it
// ends (done, cancelled, failed, thrown) and what it hands back.
#include "core/device/components/disk_format_job.h"
#include "core/utils.h"
#include "sim/scripted_disk.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using qor::core::disk_format_job;
using qor::core::format_progress;

TEST(format_progress_math, speed_and_time_left_follow_the_samples) {
    std::int64_t now = 1000;
    format_progress p([&] { return now; });
    std::uint64_t const total = 1u << 24;
    // The first report sets the starting point, and so does one 100 ms
    // later while no sector was counted yet.
    EXPECT_TRUE(p.step(0, total));
    now += 100;
    EXPECT_TRUE(p.step(2048, total));
    EXPECT_EQ(p.sample_count(), 0u);
    // No new sectors is no sample.
    now += 500;
    EXPECT_TRUE(p.step(2048, total));
    EXPECT_EQ(p.sample_count(), 0u);
    EXPECT_EQ(p.status_text(), "( 0 MBps), Time remaining: ");
    // 2048 sectors of 512 bytes in one second: 1 MB/s.
    now = 2100;
    EXPECT_TRUE(p.step(4096, total));
    EXPECT_EQ(p.sample_count(), 1u);
    EXPECT_DOUBLE_EQ(p.mbps(), 1.0);
    // (2^24 - 4096) / 2048 s.
    EXPECT_EQ(p.remaining(), "2:16:30");
    EXPECT_EQ(p.status_text(), "( 1 MBps), Time remaining: 2:16:30");
    EXPECT_EQ(p.calls(), 4u);
    // Again 100 ms or less after the last sample: nothing changes.
    now += 100;
    EXPECT_TRUE(p.step(8192, total));
    EXPECT_EQ(p.sample_count(), 1u);
    EXPECT_EQ(p.remaining(), "2:16:30");

    // Fifty samples at three times the speed: the first one is gone.
    std::uint64_t done = 4096;
    now = 2100;
    for (int i = 0; i < 50; ++i) {
        now += 1000;
        done += 6144;
        EXPECT_TRUE(p.step(done, total));
    }
    EXPECT_EQ(p.sample_count(), 50u);
    EXPECT_DOUBLE_EQ(p.mbps(), 3.0);
}

TEST(format_progress_math, remaining_time_texts) {
    struct row {
        std::uint64_t seconds;
        char const* text;
    };
    for (auto const& r : {row{0, "0:00"}, row{59, "0:59"}, row{61, "1:01"}, row{3599, "59:59"},
                          row{3600, "1:00:00"}, row{7200, "2:00:00"}, row{36061, "10:01:01"}})
        EXPECT_EQ(format_progress::remaining_text(r.seconds), r.text) << r.seconds;
}

TEST(format_progress_math, speeds_round_to_two_decimals) {
    std::int64_t now = 0;
    format_progress p([&] { return now; });
    p.step(0, 1u << 30);
    now = 1000;
    // 1000 sectors a second: 0.48828125 MB/s.
    p.step(1000, 1u << 30);
    EXPECT_DOUBLE_EQ(p.mbps(), 0.49);
    EXPECT_EQ(p.status_text().substr(0, 12), "( 0.49 MBps)");
}

TEST(format_progress_math, stops_on_a_stall_or_an_impossible_count) {
    std::int64_t now = 0;
    format_progress p([&] { return now; });
    // A long format that keeps moving goes on past ten minutes.
    std::uint64_t done = 0;
    for (int minute = 1; minute <= 30; ++minute) {
        now = minute * 60 * 1000;
        done += 1000;
        ASSERT_TRUE(p.step(done, 1u << 30)) << minute;
    }
    // Ten minutes without a new sector is just allowed, a moment more is not.
    now += format_progress::stall_limit_ms;
    EXPECT_TRUE(p.step(done, 1u << 30));
    now += 1;
    EXPECT_FALSE(p.step(done, 1u << 30));

    format_progress q([&] { return now; });
    EXPECT_FALSE(q.step(0, 0));
    EXPECT_FALSE(q.step(11, 10));
    EXPECT_TRUE(q.step(10, 10));
}

// What the hooks of one format saw, in order, from the format's thread.
struct record {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<double> fractions;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    disk_format_job::hooks hooks() {
        return {[this](std::string const& text, double fraction) {
                    std::lock_guard lock(mutex);
                    events.push_back("status " + text);
                    fractions.push_back(fraction);
                },
                [this](std::string const& text) { add("failed " + text); },
                [this] { add("ended"); }, [this] { add("refresh"); },
                [this] {
                    add("stopped");
                }};
    }
};

class format_job : public ::testing::Test {
protected:
    void SetUp() override {
        disk_format_job::set_timing([this] { return clock.load(); }, std::chrono::milliseconds(0));
    }
    void TearDown() override {
        disk_format_job::set_timing(qor::core::format_progress::clock(qor::core::time_since_epoch),
                                    std::chrono::milliseconds(100));
    }
    // Each report a second later than the last.
    std::function<void()> ticking() {
        return [this] {
            clock += 1000;
        };
    }

    std::atomic<std::int64_t> clock{0};
    qor::testing::scripted_disk disk{qor::testing::disks(1)};
    record seen;
};

TEST_F(format_job, a_format_reports_its_progress_then_ends_and_refreshes) {
    disk.steps = {{0, 4096}, {2048, 4096}, {4096, 4096}};
    disk.before_step = ticking();
    disk_format_job job;
    job.start(&disk, qor::testing::disks(1), seen.hooks());
    job.join();
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{
                  "status ( 0 MBps), Time remaining: ", "status ( 1 MBps), Time remaining: 0:01",
                  "status ( 1 MBps), Time remaining: 0:00", "ended", "refresh", "stopped"}));
    EXPECT_EQ(seen.fractions, (std::vector<double>{0, 0.5, 1}));
    ASSERT_EQ(disk.formats.size(), 1u);
}

TEST_F(format_job, endings) {
    struct row {
        char const* what;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
        bool format_ok;
        std::optional<std::string> throws;
        std::vector<std::string> tail; // the events after the status reports
    };
    std::vector<row> const rows = {
        {"no report at all",
         {},
         false,
         std::nullopt,
         {"failed Error: Format failed - disk may have reported zero sectors (corrupt)", "ended",
          "refresh", "stopped"}},
        {"a zero total stops it",
         {{0, 0}},
         false,
         std::nullopt,
         {"failed Error: Failed to format disk", "ended", "refresh", "stopped"}},
        {"more done than in total",
         {{5, 4}},
         false,
         std::nullopt,
         {"failed Error: Failed to format disk", "ended", "refresh", "stopped"}},
        {"thrown",
         {},
         true,
         std::string("the link went down"),
         {"ended", "failed Error: Format failed - the link went down", "stopped"}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        record events;
        disk.steps = r.steps;
        disk.format_ok = r.format_ok;
        disk.throw_text = r.throws;
        disk_format_job job;
        job.start(&disk, qor::testing::disks(1), events.hooks());
        job.join();
        EXPECT_EQ(events.events, r.tail);
    }
}

TEST_F(format_job, cancel_stops_at_the_next_report) {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, go = false;
    int step = 0;
    disk.steps = {{1, 10}, {2, 10}, {3, 10}};
    disk.before_step = [&] {
        clock += 1000;
        if (++step != 2)
            return;
        std::unique_lock lock(m);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    };
    disk_format_job job;
    job.start(&disk, qor::testing::disks(1), seen.hooks());
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return reached; });
    }
    job.cancel();
    EXPECT_FALSE(job.going());
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_all();
    job.join();
    // The second report was still shown; the third never came.
    EXPECT_EQ(step, 2);
    ASSERT_EQ(seen.events.size(), 6u);
    EXPECT_EQ(seen.events[2], "failed Error: Failed to format disk");
    EXPECT_EQ(seen.events[3], "ended");
    EXPECT_EQ(seen.events[4], "refresh");
    EXPECT_EQ(seen.events[5], "stopped");
}

TEST_F(format_job, a_stalled_device_is_given_up_after_ten_minutes) {
    disk.steps = {{0, 10}, {0, 10}, {0, 10}};
    disk.before_step = [this] {
        clock += 4 * 60 * 1000;
    };
    disk_format_job job;
    job.start(&disk, qor::testing::disks(1), seen.hooks());
    job.join();
    // Eight minutes without a new sector go on, twelve do not.
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{
                  "status ( 0 MBps), Time remaining: ", "status ( 0 MBps), Time remaining: ",
                  "failed Error: Failed to format disk", "ended", "refresh", "stopped"}));
}

TEST_F(format_job, a_new_format_or_the_end_of_the_job_joins_the_running_one) {
    std::atomic<int> reports{0};
    disk.steps = std::vector<std::pair<std::uint64_t, std::uint64_t>>(200, {1, 10});
    disk.before_step = [&] {
        ++reports;
    };
    {
        disk_format_job job;
        job.start(&disk, qor::testing::disks(1), seen.hooks());
        job.start(&disk, qor::testing::disks(1), seen.hooks());
        // Gone while the second runs: stopped and joined.
        job.cancel();
    }
    EXPECT_EQ(disk.formats.size(), 2u);
    EXPECT_LE(reports.load(), 400);
}

// The component keeps its device's format: whoever asks the device sees it
// run from its start until the one who started it has settled it, after the
// thread is done with the disk.
TEST_F(format_job, the_disk_component_holds_its_format_until_it_is_settled) {
    std::atomic<bool> hold{true};
    disk.steps = {{0, 4096}, {4096, 4096}};
    disk.before_step = [&] {
        while (hold)
            std::this_thread::yield();
    };
    EXPECT_FALSE(disk.format_running());
    disk.start_format(qor::testing::disks(1), seen.hooks());
    EXPECT_TRUE(disk.format_running());
    EXPECT_TRUE(disk.format_job().joinable());
    hold = false;
    disk.format_job().join();
    EXPECT_EQ(seen.events.back(), "stopped");
    // Its thread has ended; what it handed back may still be pending.
    EXPECT_TRUE(disk.format_running());
    disk.settle_format();
    EXPECT_FALSE(disk.format_running());
    ASSERT_EQ(disk.formats.size(), 1u);
}

} // namespace
