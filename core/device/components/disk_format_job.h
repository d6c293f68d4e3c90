#pragma once

#include "core/device/components/disk_details.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>

namespace qor::core {

class disk_formatter;

// The speed and time left of a running format, from the sector counts the
// device reports about every half second.
class format_progress {
public:
    // Milliseconds on the clock the samples are timed by.
    using clock = std::function<std::int64_t()>;
    // A format that reports no new sector for this long is stopped.
    static constexpr std::int64_t stall_limit_ms = 10 * 60 * 1000;

    explicit format_progress(clock now);

    // One report: whether the format may go on (the user's cancel aside).
    bool step(std::uint64_t done, std::uint64_t total);
    // "( <MBps> MBps), Time remaining: <time>".
    std::string status_text() const;
    double mbps() const { return mbps_; }
    std::string const& remaining() const { return remaining_; }
    unsigned calls() const { return calls_; }
    std::size_t sample_count() const { return samples.size(); }
    // H:MM:SS from an hour on, else M:SS.
    static std::string remaining_text(std::uint64_t seconds);

private:
    clock now;
    std::deque<double> samples; // sectors per second
    double mbps_ = 0;
    std::string remaining_;
    std::int64_t last_time;
    std::uint64_t last_done = 0;
    // When the count last moved, for the stall limit.
    std::int64_t last_advance;
    std::uint64_t last_seen = 0;
    unsigned calls_ = 0;
};

// One format of a device's disks on a thread of its own. The hooks run on
// that thread; the caller forwards them to wherever they belong. Only the
// keep-going flag is shared with the caller's thread.
class disk_format_job {
public:
    struct hooks {
        // Each report that goes on: the status text and the fraction done.
        std::function<void(std::string const& text, double fraction)> status;
        // The format failed or threw; its error text.
        std::function<void(std::string const& text)> failed;
        // The format call returned (or threw): the progress is over.
        std::function<void()> ended;
        // After the refresh wait, when the call returned: time to read the
        // disks again.
        std::function<void()> refresh;
        // Last, however the format ended: the thread touches the component
        // no more and is about to end.
        std::function<void()> stopped;
    };

    disk_format_job() = default;
    // Stops and joins a running format.
    ~disk_format_job();
    disk_format_job(disk_format_job const&) = delete;
    disk_format_job& operator=(disk_format_job const&) = delete;

    // Joins the previous format first.
    void start(disk_formatter* component, disk_details details, hooks h);
    // The next progress report stops the format.
    void cancel() { keep_going = false; }
    // Blocks until the thread has ended; nothing when none runs.
    void join();
    bool joinable() const { return worker.joinable(); }
    bool going() const { return keep_going; }

    // The clock the samples are timed by, and the wait after a format before
    // the disks are read again.
    static void set_timing(format_progress::clock now, std::chrono::milliseconds refresh_wait);

private:
    void run(disk_formatter* component, disk_details const& details, hooks const& h);

    std::atomic<bool> keep_going{false};
    std::thread worker;
};

} // namespace qor::core
