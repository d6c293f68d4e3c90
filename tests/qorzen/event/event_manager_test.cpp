/*
 * Exercises the event list, the per-thread last error, error downgrading and the callbacks of the
 * one EventManager, both through its own methods and through the free functions of qorzen. Events
 * go in with mgr.add and come out through GetEvents, GetLastError or a callback; the first two
 * remove what they return, so the order of the checks matters, while EventCount only looks. The
 * manager is shared by the whole process, so the fixture resets it around each test. The echo to
 * stderr follows an environment variable read once per process, so those cases start this program
 * again as a child and compare what it wrote.
 */
#include "qorzen/api.h"
#include "qorzen/event/event_manager.h"
#include "sim/named_device.h"
#include "sim/system_tree.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using qorzen::APIEvent;
using qorzen::EventCallback;
using qorzen::EventFilter;
using qorzen::EventManager;
using T = APIEvent::Type;
using S = APIEvent::Severity;

namespace {

// Unlisted codes tag events with their order of raising.
T tag(int i) {
    // tag(3) is 0x7003. The base is repeated in tags() below, so the two must change together.
    return static_cast<T>(0x7000 + i);
}

// Reduces events to their numeric codes, so that one comparison checks both the content and the
// order of a list.
std::vector<uint32_t> typesOf(const std::vector<APIEvent>& events) {
    std::vector<uint32_t> out;
    for (const auto& e : events)
        out.push_back(static_cast<uint32_t>(e.getType()));
    return out;
}

// Both ends are included: tags(12, 20) gives nine codes, 0x700C to 0x7014.
std::vector<uint32_t> tags(int first, int last) {
    std::vector<uint32_t> out;
    for (int i = first; i <= last; ++i)
        out.push_back(0x7000u + static_cast<uint32_t>(i));
    return out;
}

// The expected code of T::TooManyEvents, written as a number instead of taken from the enum, so a
// changed enum value makes the list comparisons fail.
constexpr uint32_t marker = 0xFFFFFFFE;

class EventManagerTest : public ::testing::Test {
protected:
    // The tests count on what a reset restores: an empty list, the default limit of 10000 and
    // callback ids that start at 0.
    void SetUp() override { mgr.ResetInstance(); }
    void TearDown() override { mgr.ResetInstance(); }

    void addInfo(int first, int last) {
        for (int i = first; i <= last; ++i)
            mgr.add(tag(i), S::Info);
    }
    // Takes the whole list, leaving it empty.
    std::vector<uint32_t> takeAll() { return typesOf(qorzen::GetEvents()); }

    // The reference is used on both sides of ResetInstance, so a reset has to work in place and
    // leave the same object usable.
    EventManager& mgr = EventManager::GetInstance();
};

TEST_F(EventManagerTest, LimitKeepsNewestEventsFollowedByOneMarker) {
    qorzen::SetEventLimit(10);
    EXPECT_EQ(qorzen::GetEventLimit(), 10u);
    // Nine is the most a limit of 10 holds without a marker, as the tenth place is kept for it.
    addInfo(1, 9);
    EXPECT_EQ(qorzen::EventCount(), 9u);
    EXPECT_EQ(qorzen::EventCount({.type = T::TooManyEvents}), 0u);

    // Twenty events have now been raised and nine are kept, so the oldest survivor is 20 - 9 + 1 =
    // 12.
    addInfo(10, 20);
    auto expected = tags(12, 20);
    expected.push_back(marker);
    std::vector<APIEvent> listed;
    mgr.get(listed, 0, {.severity = S::Any});
    EXPECT_EQ(typesOf(listed), expected);
    EXPECT_EQ(listed.back().getSeverity(), S::Warning);
    EXPECT_FALSE(listed.back().getDevice().lock());

    // Put them back and move the window by one: a fresh marker ends the list.
    for (auto& e : listed)
        if (e.getType() != T::TooManyEvents)
            mgr.add(e);
    auto oldMarkerTime = listed.back().getTimepoint();
    // The nine events put back leave the list one short of the limit. This tenth one pushes out
    // tag 12, and since the old marker was not added again, the marker found next must be a new
    // one.
    mgr.add(tag(21), S::Info);
    auto moved = qorzen::GetEvents();
    expected = tags(13, 21);
    expected.push_back(marker);
    EXPECT_EQ(typesOf(moved), expected);
    EXPECT_GE(moved.back().getTimepoint(), oldMarkerTime);
    EXPECT_EQ(qorzen::EventCount(), 0u);
}

// A marker raised by hand stays only where the list would have put one itself: under a limit of 10
// it is dropped after five events and kept after nine.
TEST_F(EventManagerTest, HandMadeMarkerIsDroppedUnlessListIsOneShortOfLimit) {
    qorzen::SetEventLimit(10);
    addInfo(1, 5);
    mgr.add(T::TooManyEvents, S::Warning);
    EXPECT_EQ(qorzen::EventCount(), 5u);

    addInfo(6, 9);
    mgr.add(T::TooManyEvents, S::Warning);
    auto expected = tags(1, 9);
    expected.push_back(marker);
    EXPECT_EQ(takeAll(), expected);
}

TEST_F(EventManagerTest, ChangingTheLimitTrimsTheListAndItsMarker) {
    // All thirty fit under the default limit; cutting it to ten leaves 30 - 9 + 1 = 22 as the
    // oldest.
    addInfo(1, 30);
    qorzen::SetEventLimit(10); // shrinking: newest nine and a marker
    auto expected = tags(22, 30);
    expected.push_back(marker);
    std::vector<APIEvent> listed;
    // A maximum of 0 means no maximum, so this takes all ten entries and empties the list.
    qorzen::GetEvents(listed, EventFilter{}, 0);
    ASSERT_EQ(typesOf(listed), expected);
    // The marker comes last in this loop, when the nine events before it have filled the list to
    // one short of the limit. In an earlier place it would be dropped.
    for (auto& e : listed)
        mgr.add(e);
    ASSERT_EQ(qorzen::EventCount({.type = T::TooManyEvents}), 1u);

    // Same limit again: nothing changes, not even the marker.
    std::vector<APIEvent> before;
    qorzen::SetEventLimit(10);
    qorzen::GetEvents(before, 0, {.type = T::TooManyEvents});
    ASSERT_EQ(before.size(), 1u);
    mgr.add(before[0]); // back in its place: the list is one short of the limit again
    EXPECT_EQ(qorzen::EventCount(), 10u);

    // Raising the limit removes the trailing marker and adds none.
    qorzen::SetEventLimit(20);
    EXPECT_EQ(qorzen::GetEventLimit(), 20u);
    EXPECT_EQ(takeAll(), tags(22, 30));
}

TEST_F(EventManagerTest, LimitBelowTenIsRefusedAsTheThreadsLastError) {
    // Ten is the smallest limit accepted. A refused value leaves the limit in force, here the
    // default.
    qorzen::SetEventLimit(9);
    EXPECT_EQ(qorzen::GetEventLimit(), 10000u);
    EXPECT_EQ(qorzen::EventCount(), 0u); // an error is never listed on a user thread

    APIEvent last = qorzen::GetLastError();
    EXPECT_EQ(last.getType(), T::ParameterOutOfRange);
    EXPECT_EQ(last.getSeverity(), S::Error);
    EXPECT_EQ(last.describe(), "API Error: A parameter was out of range.");

    // Reading the last error also clears it, so a second read gets the NoErrorFound event, which
    // has Info severity.
    APIEvent none = qorzen::GetLastError();
    EXPECT_EQ(none.getType(), T::NoErrorFound);
    EXPECT_EQ(none.getSeverity(), S::Info);
    EXPECT_STREQ(none.getDescription(), "No errors were found.");

    // On a downgrading thread the refusal is listed as a warning instead.
    mgr.downgradeErrorsOnCurrentThread();
    qorzen::SetEventLimit(3);
    EXPECT_EQ(qorzen::EventCount({.type = T::ParameterOutOfRange, .severity = S::Warning}), 1u);
    EXPECT_EQ(qorzen::GetLastError().getType(), T::NoErrorFound);
}

TEST_F(EventManagerTest, ErrorsOfUserThreadsBecomeLastErrorOnlyAndNewestWins) {
    std::vector<APIEvent> seen;
    // The callback records whatever reaches it, which shows below that errors kept as a last error
    // are not passed to callbacks either.
    mgr.addEventCallback(EventCallback([&](std::shared_ptr<APIEvent> e) { seen.push_back(*e); }));

    mgr.add(T::SettingsReadError, S::Error);
    mgr.add(T::SettingsChecksumError, S::Error);
    mgr.add(T::DeviceDisconnected, S::Warning);
    EXPECT_EQ(qorzen::EventCount({.severity = S::Error}), 0u);
    EXPECT_EQ(qorzen::EventCount(), 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].getType(), T::DeviceDisconnected);

    // There is one last error per thread, not a queue: the second error replaced the first, so a
    // single read leaves nothing behind.
    EXPECT_EQ(qorzen::GetLastError().getType(), T::SettingsChecksumError);
    EXPECT_EQ(qorzen::GetLastError().getType(), T::NoErrorFound);

    // Another thread's last error is its own.
    mgr.add(T::SettingsReadError, S::Error);
    // Starts with a value other than the expected one, so the check fails if the thread never
    // stores its answer.
    T otherThreads = T::Any;
    // The join orders the thread's write before the read below, so a plain variable is enough.
    std::thread([&] { otherThreads = qorzen::GetLastError().getType(); }).join();
    EXPECT_EQ(otherThreads, T::NoErrorFound);
    EXPECT_EQ(qorzen::GetLastError().getType(), T::SettingsReadError);
}

TEST_F(EventManagerTest, DowngradingThreadListsErrorsAsWarningsForCallbacks) {
    std::vector<S> seen;
    mgr.addEventCallback(
        EventCallback([&](std::shared_ptr<APIEvent> e) { seen.push_back(e->getSeverity()); }));

    std::thread([&] {
        EXPECT_FALSE(mgr.isDowngradingErrorsOnCurrentThread());
        mgr.downgradeErrorsOnCurrentThread();
        EXPECT_TRUE(mgr.isDowngradingErrorsOnCurrentThread());
        mgr.add(T::FailedToRead, S::Error);
        EXPECT_EQ(qorzen::GetLastError().getType(), T::NoErrorFound);

        mgr.cancelErrorDowngradingOnCurrentThread();
        EXPECT_FALSE(mgr.isDowngradingErrorsOnCurrentThread());
        // With the mark cancelled, an error goes to the last error again, so neither the list nor
        // the callback sees this one.
        mgr.add(T::FailedToWrite, S::Error);
        EXPECT_EQ(qorzen::GetLastError().getType(), T::FailedToWrite);
    }).join();

    EXPECT_FALSE(mgr.isDowngradingErrorsOnCurrentThread()); // the mark was the other thread's
    EXPECT_EQ(seen, std::vector<S>{S::Warning});
    auto listed = qorzen::GetEvents();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].getType(), T::FailedToRead);
    EXPECT_EQ(listed[0].getSeverity(), S::Warning);

    // Cancelling without a mark changes nothing; reset clears the mark.
    mgr.cancelErrorDowngradingOnCurrentThread();
    EXPECT_FALSE(mgr.isDowngradingErrorsOnCurrentThread());
    mgr.downgradeErrorsOnCurrentThread();
    // This error is listed as a warning because of the mark. The reset has to remove that entry as
    // well as the mark, or the count of 0 below would not hold.
    mgr.add(T::Timeout, S::Error);
    mgr.ResetInstance();
    EXPECT_FALSE(mgr.isDowngradingErrorsOnCurrentThread());
    mgr.add(T::Timeout, S::Error);
    EXPECT_EQ(qorzen::EventCount(), 0u);
    EXPECT_EQ(qorzen::GetLastError().getType(), T::Timeout);
}

// A thread id may be reused by the next thread; the mark and the last error
// of a finished thread must not pass to it.
TEST_F(EventManagerTest, FinishedThreadLeavesNoMarkOrLastErrorForItsSuccessor) {
    // Counts the rounds in which the second thread really got the first one's id. It is recorded
    // and not checked, because the system does not promise reuse; the repeated rounds make it
    // likelier.
    int reused = 0;
    for (int round = 0; round < 20; ++round) {
        std::thread::id firstId;
        std::thread([&] {
            firstId = std::this_thread::get_id();
            // The error has to come before the mark: raised after it, it would be listed as a
            // warning and leave no last error for the successor to inherit.
            mgr.add(T::DiskNotConnected, S::Error);
            mgr.downgradeErrorsOnCurrentThread();
        }).join();

        std::thread::id secondId;
        // These start with wrong answers, so a value the thread fails to set cannot pass.
        bool downgrading = true;
        T lastError = T::Any;
        T errorAfterwards = T::Any;
        std::thread([&] {
            secondId = std::this_thread::get_id();
            downgrading = mgr.isDowngradingErrorsOnCurrentThread();
            lastError = qorzen::GetLastError().getType();
            // The successor's own error must become its last error. An inherited mark would put it
            // in the list instead and also break the count after the loop.
            mgr.add(T::DiskNotSupported, S::Error);
            errorAfterwards = qorzen::GetLastError().getType();
        }).join();

        reused += firstId == secondId ? 1 : 0;
        EXPECT_FALSE(downgrading);
        EXPECT_EQ(lastError, T::NoErrorFound);
        EXPECT_EQ(errorAfterwards, T::DiskNotSupported);
    }
    EXPECT_EQ(qorzen::EventCount(), 0u);
    RecordProperty("thread_id_reused", reused);
}

TEST_F(EventManagerTest, GetTakesOldestMatchesUpToMaxAndKeepsTheRestInOrder) {
    auto dev = pd_testing::NamedDevice::Make("VEL-Nook", "VN0001");
    // Odd tags are Info and even ones Warning, and just 7 and 8 carry the device. That gives four
    // warnings (2, 4, 6, 8) and two events with the serial.
    for (int i = 1; i <= 8; ++i)
        mgr.add(tag(i), i % 2 ? S::Info : S::Warning, i > 6 ? dev : nullptr);

    EXPECT_EQ(qorzen::EventCount({.severity = S::Warning}), 4u);
    EXPECT_EQ(qorzen::EventCount({.serial = "VN0001"}), 2u);
    EXPECT_EQ(qorzen::EventCount({.byDevice = true, .device = dev.get()}), 2u);
    EXPECT_EQ(qorzen::EventCount({.type = tag(3)}), 1u);

    std::vector<APIEvent> out{APIEvent(T::Timeout, S::Info)}; // emptied first
    // Tag 7 is Info too, but the maximum of 3 is reached at 5, so 7 stays listed for the serial
    // filter that follows.
    qorzen::GetEvents(out, 3, {.severity = S::Info});
    EXPECT_EQ(typesOf(out), (std::vector<uint32_t>{0x7001, 0x7003, 0x7005}));
    EXPECT_EQ(typesOf(qorzen::GetEvents(EventFilter{.serial = "VN0001"}, 0)),
              (std::vector<uint32_t>{0x7007, 0x7008}));

    // Tags 2, 4 and 6 are left at this point.
    qorzen::DiscardEvents({.type = tag(4)});
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{0x7002, 0x7006}));

    addInfo(1, 4);
    qorzen::DiscardEvents();
    EXPECT_EQ(qorzen::EventCount(), 0u);
}

TEST_F(EventManagerTest, CallbacksGetOwnCopiesThroughTheirFiltersInIdOrder) {
    std::vector<std::string> calls;
    auto dev = pd_testing::NamedDevice::Make("VEL-Fisk", "VF0001");
    int first = mgr.addEventCallback(EventCallback([&](std::shared_ptr<APIEvent> e) {
        calls.push_back("all " + std::to_string(static_cast<int>(e->getSeverity())));
        e->downgradeFromError(); // must not reach the next callback
    }));
    int second = mgr.addEventCallback(EventCallback(
        [&](std::shared_ptr<APIEvent> e) {
            calls.push_back("info " + std::to_string(static_cast<int>(e->getSeverity())));
        },
        std::make_shared<EventFilter>(EventFilter{.severity = S::Info})));
    int third = mgr.addEventCallback(EventCallback(
        [&](std::shared_ptr<APIEvent> e) { calls.push_back("dev " + e->getSerial()); },
        std::make_shared<EventFilter>(EventFilter{.serial = "VF0001"})));
    EXPECT_EQ(first, 0); // after a reset ids start at 0
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 2);

    mgr.add(T::Timeout, S::Info);
    mgr.add(T::Timeout, S::Info, dev);
    mgr.add(T::Timeout, S::Warning);
    // Info is 16 and Warning 32. The first event has no device and misses the third callback, the
    // second passes all the filters, and the warning reaches just the unfiltered callback.
    EXPECT_EQ(calls, (std::vector<std::string>{"all 16", "info 16", "all 16", "info 16",
                                               "dev VF0001", "all 32"}));
    auto listed = qorzen::GetEvents();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].getSeverity(), S::Info); // the list keeps its own copy

    // Removal succeeds once per id; a repeat and an id that was never given out both return false.
    EXPECT_TRUE(mgr.removeEventCallback(second));
    EXPECT_FALSE(mgr.removeEventCallback(second));
    EXPECT_FALSE(mgr.removeEventCallback(42));
    calls.clear();
    mgr.add(T::Timeout, S::Info);
    EXPECT_EQ(calls, std::vector<std::string>{"all 16"});

    // Ids are not reused until a reset.
    EXPECT_EQ(mgr.addEventCallback(EventCallback([](std::shared_ptr<APIEvent>) {})), 3);
}

TEST_F(EventManagerTest, ConcurrentRaisersLoseNoEventAndCallbacksSeeEachOnce) {
    // Atomic because the events that trigger the callback are raised from four threads at once.
    std::atomic<int> seen{0};
    mgr.addEventCallback(EventCallback([&](std::shared_ptr<APIEvent>) { ++seen; }));
    constexpr int threads = 4, perThread = 500;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // The mark belongs to the thread that sets it, so threads 1 and 3 each have to set
            // their own.
            if (t % 2)
                mgr.downgradeErrorsOnCurrentThread();
            for (int i = 0; i < perThread; ++i) {
                // Each thread raises 250 errors (even i) and 250 infos (odd i).
                mgr.add(tag(t), i % 2 ? S::Info : S::Error);
                if (i % 100 == 0)
                    (void)qorzen::EventCount({.type = tag(t)});
            }
        });
    for (auto& th : pool)
        th.join();
    // Errors of the two downgrading threads are listed; the others' are not.
    constexpr size_t expected = threads * perThread / 2 + 2 * perThread / 2;
    // 1000 infos and 500 downgraded errors make 1500, well under the default limit, so trimming
    // cannot hide a lost event.
    EXPECT_EQ(qorzen::EventCount(), expected);
    EXPECT_EQ(seen.load(), static_cast<int>(expected));
}

TEST(EventEntryFunctions, DiscoveryWithTheDaemonOffFindsNothingWhereNoDeviceIs) {
    // The direct transports look at an empty system tree and, from a thread
    // with a network of its own, at a loopback interface only.
    ::setenv("VAVEZIVIR_USE_TETHERD", "0", 1);
    qorzen::sim::SystemTree tree;
    bool isolated = false;
    size_t found = 1;
    std::thread([&] {
        // unshare changes the network namespace of the calling thread alone, so a short-lived
        // thread does it and the rest of the test program keeps its network. If it is refused, the
        // search is not run at all.
        isolated = ::unshare(CLONE_NEWNET) == 0;
        if (isolated)
            found = qorzen::FindAllDevices().size();
    }).join();
    ::unsetenv("VAVEZIVIR_USE_TETHERD");
    // The variable is unset before this assertion, which returns early on failure and would
    // otherwise leave it set for later tests.
    ASSERT_TRUE(isolated) << "needs root";
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(qorzen::GetSupportedDevices().size(), 38u);
}

// ---- VAVEZIVIR_PRINT_EVENTS: the threshold is read once per process, so
// each value runs in a child process of this test program.

const char* const echoChildEnv = "QEVENTS_ECHO_CHILD";

// Run only as a child (see below): raises one event of each severity, once
// before and once after the variable and the manager change.
TEST(DISABLED_EventEchoChild, RaiseEvents) {
    // Stops the test when disabled tests are run by hand instead of through runEchoChild.
    ASSERT_NE(std::getenv(echoChildEnv), nullptr);
    auto& mgr = EventManager::GetInstance();
    auto dev = pd_testing::NamedDevice::Make("VEL-Kite 2", "VK0007");
    // The error gets a thread of its own so that the mark does not stay on the main thread, and
    // the join keeps the three echoed lines in a fixed order.
    auto raise = [&] {
        mgr.add(T::Timeout, S::Info);
        mgr.add(T::DeviceDisconnected, S::Warning, dev);
        std::thread([&] {
            mgr.downgradeErrorsOnCurrentThread();
            mgr.add(T::FailedToRead, S::Error);
        }).join();
    };
    raise();
    // Listed as a warning although it echoed as an error.
    EXPECT_EQ(qorzen::EventCount({.type = T::FailedToRead, .severity = S::Warning}), 1u);
    // The new value would change the echo if it were read again: "abc" silences a threshold that
    // echoed, and "0" echoes everything where the variable was unset.
    setenv("VAVEZIVIR_PRINT_EVENTS", std::getenv("VAVEZIVIR_PRINT_EVENTS") ? "abc" : "0", 1);
    mgr.ResetInstance();
    raise();
}

struct ChildResult {
    // Stays -1 if the pipe or the spawn fails. WIFEXITED is false for it, so the caller's
    // assertion stops there.
    int status = -1;
    std::string err;
};

// Runs this program again with just the echo test selected and collects its stderr until the end
// of the stream. A null value leaves the variable out of the child's environment, while an empty
// string sets it to nothing.
ChildResult runEchoChild(const char* value) {
    // The variable is filtered out of the copy, so a setting in the parent's environment cannot
    // reach the child. The 23 characters compared include the '=', so longer names with the same
    // beginning are kept.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VAVEZIVIR_PRINT_EVENTS=", 23) != 0)
            env.emplace_back(*e);
    if (value)
        env.push_back(std::string("VAVEZIVIR_PRINT_EVENTS=") + value);
    env.push_back(std::string(echoChildEnv) + "=1");
    // These pointers lead into the strings of env, so env must not change from here until the
    // spawn.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=DISABLED_EventEchoChild.RaiseEvents";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};

    int pipeFd[2];
    ChildResult result;
    if (pipe(pipeFd) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    // The test framework reports on stdout; dropping that leaves the echo alone on the pipe.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, read never reports the end of the stream and the loop
    // below would not finish.
    close(pipeFd[1]);
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(pipeFd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                result.err.append(buf, static_cast<size_t>(n));
        // Waiting comes after the pipe is drained: a child blocked on a full pipe would never
        // exit.
        waitpid(pid, &result.status, 0);
    }
    close(pipeFd[0]);
    return result;
}

TEST(EventEcho, ThresholdFromEnvironmentSelectsEchoedSeverities) {
    const std::string info = "API Info: The timeout was reached.\n";
    const std::string warning = "VEL-Kite 2 VK0007 Warning: The device was disconnected.\n";
    const std::string error = "API Error: A read operation failed.\n";
    // A severity is echoed when it is not below the threshold, with Error at 48: "32" lets
    // warnings and errors through, "49" nothing. Text without a leading number acts like an unset
    // variable. Of a larger number the low 8 bits count, so 304 - 256 = 48 echoes errors alone.
    struct Case {
        const char* value; // nullptr: unset
        std::string once;  // the echo of one round
    } cases[] = {
        {nullptr, ""},
        {"16", info + warning + error},
        {"32", warning + error},
        {"48", error},
        {"0", info + warning + error},
        {"32abc", warning + error},
        {"   32abc", warning + error},
        {"+48", error},
        {"0x30", info + warning + error}, // the number read is the 0
        {"256", info + warning + error},  // low 8 bits: 0
        {"304", error},                   // 0x130
        {"-240", info + warning + error}, // low 8 bits: 16
        {"49", ""},
        {"255", ""},
        {"abc", ""},
        {"", ""},
        {"2147483647", ""}, // low 8 bits 0xFF
        {"2147483648", ""}, // beyond the 32-bit range
        {"-2147483649", ""},
        {"99999999999999999999", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? std::string("value \"") + c.value + "\"" : "unset");
        ChildResult r = runEchoChild(c.value);
        ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
        // The child's own expectations show up just here, in its exit code, since its report went
        // to /dev/null.
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
        // Read once: the second round, after the variable changed, echoes the same.
        EXPECT_EQ(r.err, c.once + c.once);
    }
}

} // namespace
