#pragma once
// How long the window's thread went without coming round to its event loop,
// by the wall clock: a person sees a frozen window whatever the thread did
// meanwhile (waited for a reply, computed, or waited for a processor).

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <fstream>

namespace served {

// The longest a step of the window (a click, a change of a list) may hold
// its thread: a freeze a person notices.
inline constexpr qint64 noticeable_freeze_ms = 100;
// The longest gap over seconds of watching the window while work runs
// beside it. On a loaded machine (four runnable threads a processor) the
// window's thread now and then waits well over a tenth of a second for a
// processor without anything holding it; what holds it (a reply waited
// for, a package read) takes far longer.
inline constexpr qint64 loaded_machine_freeze_ms = 250;

// Measures, for as long as it lives, the longest gap between two turns of
// the event loop (less the interval of its own timer).
class stall_probe {
public:
    stall_probe() {
        timer.setInterval(interval_ms);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        since.start();
        ready = ready_to_run();
        timer.start();
    }

    qint64 longest_frozen_ms() {
        tick();
        return longest;
    }

    // The longest gap less the time the thread was ready to run but given
    // no processor: what the window's thread itself did or waited for (its
    // own work, a lock, a reply), which no load of the machine makes longer
    // than a person would see on an idle one.
    qint64 longest_held_ms() {
        tick();
        return longest_held;
    }

    // Runs a step of the test that holds the thread until it returns (a
    // click, a change of a list) and gives how long it held it; the time
    // the test spent before it does not count.
    template <class Step> qint64 step(Step&& action) {
        since.restart();
        ready = ready_to_run();
        QElapsedTimer held;
        held.start();
        action();
        qint64 const took = held.elapsed();
        tick();
        return took;
    }

private:
    // How long this thread has been ready to run without a processor, in
    // all, in nanoseconds.
    static long long ready_to_run() {
        std::ifstream stat("/proc/thread-self/schedstat");
        long long running = 0;
        long long waiting = 0;
        stat >> running >> waiting;
        return waiting;
    }

    void tick() {
        qint64 const gap = since.restart() - interval_ms;
        long long const now_ready = ready_to_run();
        qint64 const starved = (now_ready - ready) / 1000000;
        ready = now_ready;
        longest = std::max(longest, gap);
        longest_held = std::max(longest_held, gap - starved);
    }

    static constexpr int interval_ms = 5;
    QTimer timer;
    QElapsedTimer since;
    long long ready = 0;
    qint64 longest = 0;
    qint64 longest_held = 0;
};

} // namespace served
