#pragma once

// Waiting in tests without sitting out a fixed time.

#include "qorzen/device/device.h"
#include "qorzen/device/idevice_settings.h"
#include "qorzen/device/open_timing.h"
#include "qorzen/device/reply_wait_floor.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace qorzen::sim {

// Polls `done` until it holds or `timeout` has passed (generous by default:
// the tests run on loaded machines).
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// How long `f` took.
template <class F> std::chrono::milliseconds Timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// How long `f` kept the calling thread waiting on something other than a
// processor: its wall time less the time it ran and the time it was ready
// to run but not given a processor. On a loaded machine only this says what
// the code waited for.
template <class F> std::chrono::milliseconds Blocked(F&& f) {
    const auto sched = [] {
        std::ifstream stat("/proc/thread-self/schedstat");
        long long running = 0;
        long long ready = 0;
        stat >> running >> ready;
        return std::chrono::nanoseconds(running + ready);
    };
    const auto before = sched();
    const auto wall = Timed(std::forward<F>(f));
    const auto busy = std::chrono::duration_cast<std::chrono::milliseconds>(sched() - before);
    return std::max(wall - busy, std::chrono::milliseconds(0));
}

// For its life, a process-wide wait is what it was made with (given to
// `Set`); then what `Get` gave before comes back.
template <auto Get, auto Set> class ScopedWait {
public:
    template <class V> explicit ScopedWait(V value) : before(Get()) { Set(value); }
    ~ScopedWait() { Set(before); }
    ScopedWait(const ScopedWait&) = delete;
    ScopedWait& operator=(const ScopedWait&) = delete;

private:
    decltype(Get()) before;
};

// For its life, an open waits `reply` for each of the device's first replies,
// then the wait before it comes back. A simulated device on a loaded machine
// can take longer than the shipped 50 ms, and an answer ends the wait at once,
// so tests of answering devices wait long and those of silent ones short.
class OpenReplyWait : ScopedWait<&GetOpenTiming, &SetOpenTiming> {
public:
    explicit OpenReplyWait(std::chrono::milliseconds reply)
        : ScopedWait(OpenTiming{.replyWait = reply}) {}
};

// For its life, a new device's settings read waits the given time for the
// block (the shipped 50 ms can pass before a served device's block comes
// through the daemon on a loaded machine; the block ends the wait at once).
using SettingsReadWait = ScopedWait<&GetSettingsReadWait, &SetSettingsReadWait>;

// For its life, each new device's request services wait at most the given
// time for a reply: a test of a device that leaves them unanswered need not
// sit out the shipped timeouts (an answer ends a wait at once; an open's and
// a settings read's own waits are left as they are).
using ReplyWaitLimit = ScopedWait<&GetDefaultReplyWaitLimit, &SetDefaultReplyWaitLimit>;

// For its life, the request services wait at least the given time for a
// reply (the MAC addresses' shipped 100 ms can pass before a served
// device's answer comes through the daemon on a loaded machine; the answer
// ends the wait at once). A ReplyWaitLimit still shortens it.
using ReplyWaitFloor = ScopedWait<&GetReplyWaitFloor, &SetReplyWaitFloor>;

// Long enough for any loaded machine.
constexpr std::chrono::milliseconds PatientReply{1000};

// For a device that answers every request: the wait ends with the answer,
// and only a device that hung reaches it.
constexpr std::chrono::milliseconds AnsweredReply{60000};

} // namespace qorzen::sim
