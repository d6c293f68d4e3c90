#pragma once
// How long the window's thread went without coming round to its event loop,
// by the wall clock: a person sees a frozen window whatever the thread did
// meanwhile (waited for a reply, computed, or waited for a processor).

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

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
        timer.start();
    }

    qint64 longest_frozen_ms() {
        tick();
        return longest;
    }

    // Runs a step of the test that holds the thread until it returns (a
    // click, a change of a list) and gives how long it held it; the time
    // the test spent before it does not count.
    template <class Step> qint64 step(Step&& action) {
        since.restart();
        QElapsedTimer held;
        held.start();
        action();
        qint64 const took = held.elapsed();
        tick();
        return took;
    }

private:
    void tick() { longest = std::max(longest, since.restart() - interval_ms); }

    static constexpr int interval_ms = 5;
    QTimer timer;
    QElapsedTimer since;
    qint64 longest = 0;
};

} // namespace served
