/*
 * Runs a disk format on a worker thread and turns the formatter's sector counts into a speed and a
 * time left. start() gives the thread its own copies of the details and hooks; run() then calls
 * the formatter, whose progress callback passes each report through step(), the status hook and
 * the keep-going flag. A false from that callback is how a stall, an unusable count or a cancel
 * reaches the formatter.
 */
#include "core/device/components/disk_format_job.h"

#include "core/device/components/disk_formatter.h"
#include "core/utils.h"

#include <cmath>
#include <cstdio>
#include <numeric>
#include <utility>

namespace qor::core {

namespace {

struct timing {
    format_progress::clock now = time_since_epoch;
    std::chrono::milliseconds refresh_wait{100};
};

// Set by tests before a format starts; read by the format's thread.
timing& shared_timing() {
    static timing t;
    return t;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string two_digits(std::uint64_t v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

} // namespace

// Relies on member order: the clock is declared before last_time, so it is in place when first
// called.
format_progress::format_progress(clock now_)
    : now(std::move(now_)), last_time(now()), last_advance(last_time) {}

bool format_progress::step(std::uint64_t done, std::uint64_t total) {
    // Counted before the checks, so run() can tell a refused report from no report at all.
    ++calls_;
    if (total == 0 || total < done)
        return false;
    std::int64_t const t = now();
    // A large disk takes longer than any fixed cap; only a device that stops
    // moving is given up on.
    if (done != last_seen) {
        // Any change counts as movement, even a count that went back.
        last_seen = done;
        last_advance = t;
    }
    if (t - last_advance > stall_limit_ms)
        return false;
    std::int64_t const elapsed = t - last_time;
    // A count that went back is no new sample.
    std::uint64_t const delta = done > last_done ? done - last_done : 0;
    // 51200 sectors in 500 ms give 102400 sectors/s, shown as 50 MBps; with 1024000 sectors left
    // that is 0:10. Shorter gaps add up, since last_time stays put.
    if (elapsed > 100 && delta != 0) {
        if (samples.size() > 49)
            samples.pop_front();
        samples.push_back(static_cast<double>(delta) / static_cast<double>(elapsed) * 1000);
        double const avg = std::accumulate(samples.begin(), samples.end(), 0.0) /
                           static_cast<double>(samples.size());
        if (avg != 0) {
            // 512-byte sectors, 2^20 bytes to the MB.
            mbps_ = std::round(avg * 512 / (1024.0 * 1024.0) * 100) / 100;
            remaining_ =
                remaining_text(static_cast<std::uint64_t>(static_cast<double>(total - done) / avg));
        }
        last_time = t;
        last_done = done;
    } else if (last_done == 0) {
        // Until a nonzero count is stored the baseline follows the reports, which keeps idle time
        // at the start out of the first speed.
        last_done = done;
        last_time = t;
    }
    return true;
}

std::string format_progress::status_text() const {
    return "( " + number(mbps_) + " MBps), Time remaining: " + remaining_;
}

std::string format_progress::remaining_text(std::uint64_t seconds) {
    // 3725 gives 1:02:05 and 125 gives 2:05.
    if (seconds >= 3600)
        return std::to_string(seconds / 3600) + ":" + two_digits(seconds / 60 % 60) + ":" +
               two_digits(seconds % 60);
    return std::to_string(seconds / 60) + ":" + two_digits(seconds % 60);
}

disk_format_job::~disk_format_job() {
    // Cancel comes first, or the join would wait for the whole format; it still waits for the next
    // report.
    cancel();
    join();
}

void disk_format_job::set_timing(format_progress::clock now,
                                 std::chrono::milliseconds refresh_wait) {
    shared_timing() = {std::move(now), refresh_wait};
}

void disk_format_job::join() {
    if (worker.joinable())
        worker.join();
}

void disk_format_job::start(disk_formatter* component, disk_details details, hooks h) {
    // Joining before the flag is set keeps a cancelled format from being revived by the new one.
    join();
    keep_going = true;
    worker = std::thread([this, component, details = std::move(details), h = std::move(h)] {
        run(component, details, h);
    });
}

void disk_format_job::run(disk_formatter* component, disk_details const& details, hooks const& h) {
    // Declared first and so destroyed last: stopped runs on every return path, after the other
    // hooks.
    struct at_end {
        hooks const& h;
        ~at_end() {
            if (h.stopped)
                h.stopped();
        }
    } const stopping{h};
    timing const t = shared_timing();
    format_progress progress(t.now);
    bool ok = false;
    try {
        ok = component->format(details, [&](std::uint64_t done, std::uint64_t total) {
            if (!progress.step(done, total))
                return false;
            // step() has already refused a total of 0, so the division holds.
            if (h.status)
                h.status(progress.status_text(),
                         static_cast<double>(done) / static_cast<double>(total));
            return keep_going.load();
        });
    } catch (std::exception const& e) {
        if (h.ended)
            h.ended();
        if (h.failed)
            h.failed(std::string("Error: Format failed - ") + e.what());
        return;
    } catch (...) {
        if (h.ended)
            h.ended();
        if (h.failed)
            h.failed("Error: Format failed - unknown error");
        return;
    }
    if (!ok && h.failed)
        h.failed(progress.calls() > 0
                     ? "Error: Failed to format disk"
                     : "Error: Format failed - disk may have reported zero sectors (corrupt)");
    if (h.ended)
        h.ended();
    // Reached after a false result too, but not after an exception.
    std::this_thread::sleep_for(t.refresh_wait);
    if (h.refresh)
        h.refresh();
}

} // namespace qor::core
