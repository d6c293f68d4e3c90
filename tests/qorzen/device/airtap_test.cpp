/*
 * Checks a device's Airtap services against a simulated device, both the one-shot calls and the
 * background thread that polls for captures, sleep requests and the VIN. A test sets the simulated
 * state through configure, the thread polls it and calls the registered callbacks, Seen keeps what
 * they got, and the recorder keeps the reported events. Since polling runs on its own thread, a
 * test calls observe after a change and before it looks at the results. Callbacks write into
 * objects of the test, so they are removed, or the device released, before those objects go.
 */
#include "sim/simulated_airtap.h"
#include "sim/test_device.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using T = APIEvent::Type;
using S = APIEvent::Severity;
using Entries = std::vector<EventRecorder::Entry>;
using Upload = Device::AirtapUpload;

namespace {

// In these tests isSleepRequested and allowSleep work on the first signal, isVINEnabled on the
// second.
constexpr uint16_t SleepSignal = 0x6D, VINEnabledSignal = 0x7D;

// What the callbacks saw, from the Airtap thread.
struct Seen {
    // Mutable so that the const readers can take it too; they return copies or counts, so nothing
    // refers to the lists once the lock is released.
    mutable std::mutex lock;
    std::vector<Upload> uploads;
    std::vector<uint16_t> sleeps;
    size_t vins = 0;

    // The callback keeps a bare pointer to this object, which must therefore outlive the
    // registration.
    auto captureCallback() {
        return [this](Upload u) {
            std::lock_guard lk(lock);
            uploads.push_back(u);
        };
    }
    auto sleepCallback() {
        return [this](uint16_t value) {
            std::lock_guard lk(lock);
            sleeps.push_back(value);
        };
    }
    auto vinCallback() {
        return [this] {
            std::lock_guard lk(lock);
            ++vins;
        };
    }
    size_t uploadCount() const {
        std::lock_guard lk(lock);
        return uploads.size();
    }
    std::vector<uint16_t> sleepValues() const {
        std::lock_guard lk(lock);
        return sleeps;
    }
    size_t vinCount() const {
        std::lock_guard lk(lock);
        return vins;
    }
};

// Members are destroyed in reverse order, so seen goes before dev and its thread. A test that
// leaves a callback of seen registered would let the thread write into a destroyed object.
struct AirtapFixture : ::testing::Test {
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    SimulatedAirtap airtap{*sim};
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
    std::shared_ptr<TestDevice> dev;
    Seen seen;

    void SetUp() override { dev = make(true); }

    // Each device made here shares the one simulator and recorder, so events of a second device
    // land in the same list. With openIt false the device stays closed, for the tests of calls
    // made too early.
    std::shared_ptr<TestDevice> make(bool supported, bool openIt = true) {
        TestModel model;
        model.airtap = supported;
        auto d = std::make_shared<TestDevice>(sim, recorder, model);
        d->limitReplyWaits(250ms);
        if (openIt) {
            EXPECT_TRUE(d->getCommunication()->open());
        }
        return d;
    }

    // One more poll has reached the device, so every earlier one is done.
    void cycle() {
        // The count is read before the poll is asked for; read afterwards, it could already
        // include that poll, and the wait would be for one more. A failed ASSERT here leaves only
        // this helper, not the test that called it.
        const size_t n = airtap.polls();
        dev->pollAirtapNow();
        ASSERT_TRUE(airtap.waitForPolls(n + 1, 5s));
    }
    // A poll that began after the last change has been handled completely.
    void observe() {
        // The first cycle brings a poll to the device after the change. The second poll can only
        // arrive once the thread has finished with the first, callbacks included.
        cycle();
        cycle();
    }
    size_t count(T type) const {
        size_t n = 0;
        for (const auto& e : recorder->events())
            n += e.first == type;
        return n;
    }
};

} // namespace

TEST_F(AirtapFixture, OneShotServices) {
    // The value 5 must read as true and 0 as false, so a signal need not be exactly 1 to count as
    // on.
    airtap.configure([](AirtapState& s) {
        s.signals = {{VINEnabledSignal, 5}, {SleepSignal, 0}};
        s.vin = "1FTFW1E50PFA12345";
    });
    EXPECT_EQ(dev->isVINEnabled(), true);
    EXPECT_EQ(dev->isSleepRequested(), false);
    EXPECT_EQ(dev->getVIN(), "1FTFW1E50PFA12345");
    EXPECT_TRUE(dev->allowSleep(false));
    EXPECT_TRUE(dev->allowSleep(true));
    using Bytes = std::vector<uint8_t>;
    const auto set = airtap.state().set;
    ASSERT_EQ(set.size(), 2u);
    // Forbidding sleep writes 2 into byte 4 of the eight-byte value; allowing it writes all zeros.
    EXPECT_EQ(set[0], (std::pair{SleepSignal, Bytes{0, 0, 0, 0, 2, 0, 0, 0}}));
    EXPECT_EQ(set[1], (std::pair{SleepSignal, Bytes(8, 0)}));
    EXPECT_TRUE(recorder->events().empty());

    struct Case {
        const char* name;
        std::function<void(AirtapState&)> device;
        std::function<bool()> call; // true when the call gave a value
        T event;
    } cases[] = {
        {"signal refused", [](AirtapState& s) { s.signals.clear(); },
         [&] { return dev->isVINEnabled().has_value(); }, T::ValueNotYetPresent},
        {"set refused", [](AirtapState& s) { s.setSucceeds = false; },
         [&] { return dev->allowSleep(true); }, T::ValueNotYetPresent},
        {"no VIN answer", [](AirtapState& s) { s.vin.reset(); },
         [&] { return dev->getVIN().has_value(); }, T::NoDeviceResponse},
    };
    // The changes add up, as no case restores the state, but each call depends only on what its
    // own case broke. The recorder is cleared each time, so exactly one event per failed call is
    // checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        airtap.configure(c.device);
        recorder->clear();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(recorder->events(), (Entries{{c.event, S::Error}}));
    }

    // Open first, then the feature; nothing is sent.
    sim->clearRecords();
    recorder->clear();
    EXPECT_FALSE(make(true, false)->isSleepRequested());
    // This device is both closed and without the feature; the event expected for it is the closed
    // one, which fixes the order of the two checks.
    EXPECT_FALSE(make(false, false)->getVIN());
    EXPECT_FALSE(make(false)->allowSleep(true));
    EXPECT_FALSE(make(false)->addVINAvailableCallback([] {}));
    EXPECT_FALSE(make(true, false)->addNewCaptureCallback([](Upload) {}));
    EXPECT_EQ(recorder->events(), (Entries{{T::DeviceCurrentlyClosed, S::Error},
                                           {T::DeviceCurrentlyClosed, S::Error},
                                           {T::WirelessNotSupported, S::Error},
                                           {T::WirelessNotSupported, S::Error},
                                           {T::DeviceCurrentlyClosed, S::Error}}));
    // Gives frames still under way time to arrive, so that an empty list means none were sent.
    sim->waitIdle(1s);
    EXPECT_TRUE(FramesOf(*sim, Command::AirtapCommand).empty());
}

TEST_F(AirtapFixture, PendingUploadsAreHandedOnAndAcknowledgedOnce) {
    airtap.configure([](AirtapState& s) { s.captures = {Capture(0x15, true, true, 0x40)}; });
    auto remove = dev->addNewCaptureCallback(seen.captureCallback());
    ASSERT_TRUE(remove);
    ASSERT_TRUE(airtap.waitForPolls(1, 5s)); // the first poll comes at once
    observe();

    // One capture entry with two pending slots gives two uploads, one per slot. The ASSERT also
    // guards the indexing below.
    ASSERT_EQ(seen.uploadCount(), 2u);
    const auto info = Capture(0x15, true, true, 0x40);
    for (size_t k = 0; k < 2; ++k) {
        const Upload& u = seen.uploads[k];
        // Status 0x15 is binary 0001 0101: bits 0 and 2 are set, bits 1 and 3 are clear.
        EXPECT_TRUE(u.statusBit2);
        EXPECT_TRUE(u.statusBit0);
        EXPECT_FALSE(u.statusBit1);
        EXPECT_FALSE(u.statusBit3);
        EXPECT_EQ(u.captureHalfword, info[0] | info[1] << 8);
        EXPECT_EQ(u.captureLowNibble, info[3] & 0x0F);
        // The word is little-endian. The cast makes the top byte's shift unsigned; as an int, a
        // byte of 0x80 or more would be shifted into the sign bit.
        EXPECT_EQ(u.captureWord, info[4] | info[5] << 8 | info[6] << 16 | uint32_t{info[7]} << 24);
        uint64_t slot = 0;
        // Runs b from 7 down to 0, testing before the decrement so that the unsigned index stops
        // at zero. Taking the highest byte first assembles a little-endian value: bytes 18 to 25
        // for slot 0, 28 to 35 for slot 1.
        for (size_t b = 8; b-- > 0;)
            slot = slot << 8 | info[18 + 10 * k + b];
        EXPECT_EQ(u.slotValue, slot);
    }
    // One acknowledgement; the device then has nothing pending.
    EXPECT_EQ(airtap.state().acknowledged, std::vector<std::vector<uint8_t>>{{0x03}});
    EXPECT_TRUE(recorder->events().empty());
    remove();
}

TEST_F(AirtapFixture, CaptureEntriesAreJudgedByTheirStatusByte) {
    struct Case {
        const char* name;
        std::vector<Airtap::CaptureInfo> captures;
        size_t uploads;
        // Each acknowledgement holds one byte per capture entry and one bit per slot: {0, 2}
        // leaves the first entry alone and takes slot 1 of the second.
        std::vector<std::vector<uint8_t>> acknowledged;
        std::vector<T> events;
    } cases[] = {
        {"nothing pending", {Capture(0x15, false, false), Capture(0x00, false, false)}, 0, {}, {}},
        {"second entry",
         {Capture(0x00, false, false), Capture(0x10, false, true)},
         1,
         {{0, 2}},
         {}},
        // Four slots claimed: only 0 and 1 exist.
        {"slot count 4", {Capture(0x30, true, true)}, 2, {{0x03}}, {T::WirelessCommunicationError}},
        // An overflow is reported and the entry still processed.
        {"overflow", {Capture(0x80, true, false)}, 1, {{0x01}}, {T::WirelessUploadOverflow}},
    };
    auto remove = dev->addNewCaptureCallback(seen.captureCallback());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        airtap.configure([&](AirtapState& s) {
            s.captures = c.captures;
            s.acknowledged.clear();
        });
        const size_t before = seen.uploadCount();
        recorder->clear();
        observe();
        // The count is exact although observe spans several polls, because an acknowledged slot is
        // no longer pending at the next one.
        EXPECT_EQ(seen.uploadCount() - before, c.uploads);
        EXPECT_EQ(airtap.state().acknowledged, c.acknowledged);
        // Each poll of an unchanged entry reports again.
        for (T event : c.events)
            EXPECT_GE(count(event), 1u) << static_cast<uint32_t>(event);
        if (c.events.empty()) {
            EXPECT_TRUE(recorder->events().empty());
        }
    }
    remove();
}

TEST_F(AirtapFixture, WithoutACaptureCallbackCapturesAreLeftAlone) {
    airtap.configure([](AirtapState& s) { s.captures = {Capture(0x15, true, true)}; });
    // These two keep the thread polling, so the test shows that captures stay unacknowledged while
    // polls do run.
    auto removeSleep = dev->addSleepRequestedCallback(seen.sleepCallback());
    auto removeVin = dev->addVINAvailableCallback(seen.vinCallback());
    observe();
    EXPECT_TRUE(airtap.state().acknowledged.empty());
    EXPECT_TRUE(recorder->events().empty());
    removeSleep();
    removeVin();
}

TEST_F(AirtapFixture, SleepRequestsOncePerRequestAndVINOncePerRegistration) {
    Seen other;
    auto removeFirst = dev->addSleepRequestedCallback(seen.sleepCallback());
    auto removeSecond = dev->addSleepRequestedCallback(other.sleepCallback());
    auto removeVin = dev->addVINAvailableCallback(seen.vinCallback());
    airtap.configure([](AirtapState& s) {
        s.sleepFlags = 1;
        s.sleepValue = 0x1234;
        s.vinFlags = 1;
    });
    observe();
    observe(); // still requested: no second call
    EXPECT_EQ(seen.sleepValues(), std::vector<uint16_t>{0x1234});
    EXPECT_EQ(other.sleepValues(), std::vector<uint16_t>{0x1234});
    EXPECT_EQ(seen.vinCount(), 1u);

    airtap.configure([](AirtapState& s) { s.sleepFlags = 0; });
    // The thread must see the request withdrawn before it is raised again; without this wait, both
    // could fall between two polls and look like one lasting request.
    observe();
    airtap.configure([](AirtapState& s) {
        s.sleepFlags = 1;
        s.sleepValue = 7;
    });
    observe();
    EXPECT_EQ(seen.sleepValues(), (std::vector<uint16_t>{0x1234, 7}));
    EXPECT_EQ(other.sleepValues(), (std::vector<uint16_t>{0x1234, 7}));
    EXPECT_EQ(seen.vinCount(), 1u);

    // A new registration is told of the VIN afresh.
    removeVin();
    removeVin = dev->addVINAvailableCallback(seen.vinCallback());
    observe();
    EXPECT_EQ(seen.vinCount(), 2u);
    removeFirst();
    removeSecond();
    removeVin();
}

TEST_F(AirtapFixture, TheThreadRunsWhileAnyCallbackIsRegistered) {
    // A silent device is a communication error, and the thread polls on.
    airtap.silence(true);
    auto removeVin = dev->addVINAvailableCallback(seen.vinCallback());
    auto removeCapture = dev->addNewCaptureCallback(seen.captureCallback());
    // The waits in here work on a silent device because polls are counted when they reach it,
    // answered or not.
    observe();
    EXPECT_GE(count(T::WirelessCommunicationError), 1u);
    airtap.silence(false);

    removeCapture();
    observe(); // the VIN callback keeps it polling
    removeVin();
    // The last callback is gone, so this count must be final. Asking for a poll must not raise it
    // either, and the sleep gives a thread still running time to show itself.
    const size_t polls = airtap.polls();
    dev->pollAirtapNow();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(airtap.polls(), polls);

    // A later registration starts it again, its first poll at once.
    auto again = dev->addVINAvailableCallback(seen.vinCallback());
    EXPECT_TRUE(airtap.waitForPolls(polls + 1, 5s));
    again();
}

TEST_F(AirtapFixture, RemoversActOnceAndOnlyOnTheirOwnRegistration) {
    Seen other;
    auto removeFirst = dev->addNewCaptureCallback(seen.captureCallback());
    // Keeps the thread running while the capture callbacks change, so that the slot is reused
    // without a restart in between.
    auto removeKeeper = dev->addVINAvailableCallback([] {});
    removeFirst();
    // The freed slot is reused; the stale remover must not take the new one.
    auto removeSecond = dev->addNewCaptureCallback(other.captureCallback());
    removeFirst();
    airtap.configure([](AirtapState& s) { s.captures = {Capture(0x00, true, false)}; });
    observe();
    EXPECT_EQ(seen.uploadCount(), 0u);
    EXPECT_EQ(other.uploadCount(), 1u);
    removeSecond();
    removeSecond();
    removeKeeper();
}

TEST_F(AirtapFixture, ACallbackMayRemoveItselfAndTheLastOneStopsTheThread) {
    std::function<void()> remove;
    std::mutex lock;
    std::atomic<int> calls{0};
    airtap.configure([](AirtapState& s) { s.vinFlags = 1; });
    {
        // The flag is already set, so the callback may run before the registration returns.
        // Holding the lock until remove is assigned makes the callback wait instead of calling an
        // empty function.
        std::lock_guard lk(lock);
        remove = dev->addVINAvailableCallback([&] {
            ++calls;
            std::lock_guard inner(lock);
            remove(); // on the Airtap thread: the thread ends after this call
        });
    }
    ASSERT_TRUE(airtap.waitForPolls(1, 5s));
    ASSERT_TRUE([&] {
        // Waits up to 500 times 2 ms, about a second, for the first call; the final comparison
        // also fails if a second one came.
        for (int i = 0; i < 500 && calls == 0; ++i)
            std::this_thread::sleep_for(2ms);
        return calls == 1;
    }());
    // The counter rises before the callback removes itself, so the thread may still be finishing;
    // the poll count is read only after this pause.
    std::this_thread::sleep_for(30ms);
    const size_t polls = airtap.polls();
    dev->pollAirtapNow();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(airtap.polls(), polls);

    // The next registration joins the finished thread and starts a new one.
    auto again = dev->addVINAvailableCallback(seen.vinCallback());
    ASSERT_TRUE(airtap.waitForPolls(polls + 1, 5s));
    observe();
    EXPECT_EQ(seen.vinCount(), 1u);
    again();
}

TEST_F(AirtapFixture, ReleasingTheDeviceStopsItsThread) {
    auto remove = dev->addNewCaptureCallback(seen.captureCallback());
    auto removeSleep = dev->addSleepRequestedCallback(seen.sleepCallback());
    ASSERT_TRUE(airtap.waitForPolls(1, 5s));
    // Destroys the device only if nothing else owns it, so the removers kept above must not keep
    // it alive.
    dev.reset(); // joins the thread
    const size_t polls = airtap.polls();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(airtap.polls(), polls);
    // Removers of a device that is gone do nothing.
    remove();
    removeSleep();
}
