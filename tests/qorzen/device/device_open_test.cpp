#include "qorzen/device/liveness_timing.h"
#include "qorzen/event/event_manager.h"
#include "sim/test_device.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using T = APIEvent::Type;
using S = APIEvent::Severity;

namespace {

template <class Pred> bool WaitFor(Pred pred, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The arguments of the last `cmd` once `count` of them have arrived.
std::vector<uint8_t> ArgsOfLast(const SimulatedDevice& sim, Command cmd, size_t count) {
    WaitFor([&] { return FramesOf(sim, cmd).size() >= count; }, 1s);
    auto frames = FramesOf(sim, cmd);
    return frames.size() < count ? std::vector<uint8_t>{} : frames.back().arguments();
}

// The LED states the host sent (raw messages 00 06 state on the device network).
std::vector<uint8_t> LedStates(const SimulatedDevice& sim) {
    std::vector<uint8_t> out;
    for (const auto& f : sim.frames())
        if (f.netId == Network::NetID::Device && f.payload.size() == 3 && f.payload[0] == 0 &&
            f.payload[1] == 6)
            out.push_back(f.payload[2]);
    return out;
}

uint8_t LastLed(const SimulatedDevice& sim, size_t count) {
    WaitFor([&] { return LedStates(sim).size() >= count; }, 1s);
    auto states = LedStates(sim);
    return states.size() < count ? 0xFF : states.back();
}

// The liveness waits of these tests, a fraction of the shipped seconds. Lower
// bounds are exact (no wait ends early); upper bounds leave a loaded machine
// a second and more.
constexpr LivenessTiming Fast{.heartbeatWindow = 500ms, .offlineCheck = 20ms, .keepAlive = 200ms};
constexpr auto Slack = 1500ms;

// An online device reports its status by itself, four times a window.
void StreamStatusReports(SimulatedDevice& sim, std::chrono::milliseconds duration) {
    for (auto at = Fast.heartbeatWindow / 4; at < duration; at += Fast.heartbeatWindow / 4)
        sim.send(ResetStatusReport(), at);
}

struct DeviceFixture : ::testing::Test {
    void SetUp() override { SetLivenessTiming(Fast); }
    void TearDown() override { SetLivenessTiming({}); }

    OpenReplyWait patient{PatientReply};
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();

    std::shared_ptr<TestDevice> make(TestDevice::Model model = {}) {
        return TestDevice::Make(sim, recorder, std::move(model));
    }
    size_t errors() const {
        size_t n = 0;
        for (const auto& e : recorder->events())
            n += e.second == S::Error;
        return n;
    }
};

// The events' codes, for a failure's message.
std::string Listed(const std::vector<EventRecorder::Entry>& events) {
    std::string out;
    for (const auto& e : events)
        out += std::to_string(static_cast<int>(e.first)) + " ";
    return out;
}

constexpr uint8_t A1 = 0xA1, A3 = 0xA3, A9 = 0xA9, C07 = 0x07, F0 = 0xF0;

} // namespace

// Every way the first contact can go, with the exact commands the device saw.
TEST_F(DeviceFixture, OpenScenarios) {
    struct Case {
        const char* name;
        int serialSilences; // unanswered serial requests before answers (-1: never)
        bool wrongSerial;
        bool extensionRetries;
        bool vehiclePower;
        bool opens;
        std::optional<T> event;
        std::vector<uint8_t> commands;
    };
    const std::vector<uint8_t> eightSerials(8, A1);
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Case cases[] = {
        {"answers at once", 0, false, false, true, true, {}, {C07, A1, A3, A9, F0}},
        {"serial on the fourth try",
         3,
         false,
         false,
         true,
         true,
         {},
         {C07, A1, A1, A1, A1, A3, A9, F0}},
        {"no answer, needs vehicle power", -1, false, false, true, false, T::NoSerialNumberFW12V,
         join({{C07}, eightSerials})},
        {"no answer, no vehicle power", -1, false, false, false, false, T::NoSerialNumberFW,
         join({{C07}, eightSerials})},
        {"wrong serial", 0, true, false, true, false, T::IncorrectSerialNumber, {C07, A1}},
        {"extension asks for one retry",
         8,
         false,
         true,
         true,
         true,
         {},
         join({{C07}, eightSerials, {C07, A1, A3, A9, F0}})},
        {"retry fails as well", -1, false, true, true, false, T::NoSerialNumberFW12V,
         join({{C07}, eightSerials, {C07}, eightSerials})},
    };
    // An attempt through which the device stays silent sits out every wait,
    // short here. One in which it answers at once waits for the answer: a
    // reply read after its wait on a loaded machine has the open send the
    // request again, so the commands would not be these. One that is silent
    // and then answers sits out its silences, so it waits the least that
    // still leaves a loaded machine seconds.
    constexpr auto reply = 100ms;
    constexpr auto silentThenAnswered = 4s;
    const int sends = static_cast<int>(eightSerials.size());
    const auto waitOf = [&](int silences) -> std::chrono::milliseconds {
        if (silences == 0)
            return AnsweredReply;
        return silences < 0 || silences >= sends ? reply : silentThenAnswered;
    };
    // These rows judge the open, not the watch that begins inside it: the
    // shipped window of silence, so that a connection check answered late on
    // a loaded machine does not count the opened device as lost.
    SetLivenessTiming({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<SimulatedDevice>();
        recorder->clear();
        AnswerConnectionChecks(*sim);
        if (c.serialSilences != 0)
            sim->inject(Command::RequestSerialNumber, Fault{Fault::Kind::NoAnswer},
                        c.serialSilences < 0 ? SimulatedDevice::Always : c.serialSilences);
        TestDevice::Model model;
        model.vehiclePower = c.vehiclePower;
        auto dev =
            std::make_shared<TestDevice>(sim, recorder, model, c.wrongSerial ? "ZZ0001" : nullptr);
        auto ext = std::make_shared<RecordingExtension>(*dev);
        ext->retry = c.extensionRetries;
        dev->addExtension(ext);
        const OpenReplyWait first(waitOf(c.serialSilences));
        // The first attempt uses the silences up; a retry answers at once.
        std::optional<OpenReplyWait> retried;
        ext->onDead = [&] {
            retried.emplace(waitOf(c.serialSilences < 0 ? -1 : 0));
        };

        const auto start = Clock::now();
        EXPECT_EQ(dev->open(1), c.opens);
        const auto took = Clock::now() - start;
        // What the host wrote reaches the device on threads of their own.
        WaitFor([&] { return CommandsSent(*sim).size() >= c.commands.size(); }, 10s);
        EXPECT_EQ(CommandsSent(*sim), c.commands);
        if (c.event) {
            EXPECT_EQ(recorder->count(*c.event, S::Error), 1u);
            EXPECT_EQ(errors(), 1u);
        } else {
            EXPECT_EQ(errors(), 0u) << Listed(recorder->events());
        }
        EXPECT_EQ(dev->isOpen(), c.opens);
        EXPECT_EQ(dev->hasHeartbeat(), c.opens);
        if (c.serialSilences < 0 && !c.extensionRetries) {
            EXPECT_GE(took, 10ms + 8 * reply); // 10 ms, then eight reply waits
        }
        if (c.opens) {
            EXPECT_EQ(ext->seenFlags, 1u);
            EXPECT_EQ(dev->getVersions().size(), 2u);
        }
        dev->close();
    }
}

TEST_F(DeviceFixture, ComponentVersionsAreAskedForWhenTheModelHasThem) {
    AnswerConnectionChecks(*sim);
    sim->configure([](DeviceState& s) { s.components = {{true, 0, 0, 82, 0x01020304, 0}}; });
    TestDevice::Model model;
    model.componentVersions = true;
    auto dev = make(model);
    ASSERT_TRUE(dev->open());
    // One request inside the attempt, one refresh after the hooks.
    EXPECT_EQ(CommandsSent(*sim), (std::vector<uint8_t>{C07, A1, A3, A9, F0, F0}));
    ASSERT_EQ(dev->getComponentVersions().size(), 1u);
    EXPECT_EQ(recorder->count(T::NotSupported, S::Warning), 0u);
    dev->close();

    // Silence is a warning; the open goes on. Each of its requests is sat
    // out: short here.
    sim->inject(ExtendedCommand::GetComponentVersions, Fault{Fault::Kind::NoAnswer},
                SimulatedDevice::Always);
    const OpenReplyWait quick(20ms);
    ASSERT_TRUE(dev->open());
    EXPECT_EQ(recorder->count(T::NotSupported, S::Warning), 1u);
    EXPECT_EQ(dev->getComponentVersions().size(), 1u); // the old list stays
}

// A loaded machine delivers a reply long after its request's wait has
// passed, later than eight of them: the open asks again meanwhile, waiting
// longer each time, and takes the late reply.
TEST_F(DeviceFixture, RepliesThatComeAfterTheirWaitStillOpen) {
    struct Case {
        const char* name;
        RequestKey late;
        uint8_t sent;  // as CommandsSent lists it
        long answered; // how many of them an answering device is sent
    };
    const Case cases[] = {
        {"serial number", Command::RequestSerialNumber, A1, 1},
        {"main version", Command::GetMainVersion, A3, 1},
        {"component versions", ExtendedCommand::GetComponentVersions, F0, 2},
    };
    // Every reply of that kind comes twelve shipped waits late.
    constexpr auto wait = 50ms;
    const OpenReplyWait interval(wait);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<SimulatedDevice>();
        recorder->clear();
        AnswerConnectionChecks(*sim);
        sim->configure([](DeviceState& s) { s.components = {{true, 0, 0, 82, 0x01020304, 0}}; });
        sim->inject(c.late, Fault::Late(wait * 12), SimulatedDevice::Always);
        TestDevice::Model model;
        model.componentVersions = true;
        auto dev = make(model);
        EXPECT_TRUE(dev->open());
        EXPECT_EQ(errors(), 0u);
        EXPECT_EQ(recorder->count(T::NotSupported, S::Warning), 0u) << "components missed";
        EXPECT_EQ(dev->getVersions().size(), 2u) << "the secondary chips' reply was missed";
        EXPECT_EQ(dev->getComponentVersions().size(), 1u);
        // Asked again while the first reply was on its way.
        const auto sent = CommandsSent(*sim);
        EXPECT_GT(std::count(sent.begin(), sent.end(), c.sent), c.answered);
        dev->close();
    }
}

TEST_F(DeviceFixture, ModelThatCannotStartCommunicationSendsNothing) {
    TestDevice::Model model;
    model.afterOpen = false;
    model.vehiclePower = false;
    auto dev = make(model);
    EXPECT_FALSE(dev->open());
    EXPECT_TRUE(CommandsSent(*sim).empty());
    EXPECT_EQ(recorder->count(T::NoSerialNumberFW, S::Error), 1u);
}

// A failed open leaves nothing watching a device that is not there.
TEST_F(DeviceFixture, FailedOpenStopsItsHeartbeatAndNeverReportsALoss) {
    sim->inject(Command::RequestSerialNumber, Fault{Fault::Kind::NoAnswer},
                SimulatedDevice::Always);
    auto dev = make();
    {
        const OpenReplyWait silent(10ms);
        ASSERT_FALSE(dev->open());
    }
    EXPECT_FALSE(dev->hasHeartbeat());

    // An extension that refuses the open also leaves no watch behind, though
    // the communication stays open.
    sim->clearFaults();
    auto ext = std::make_shared<RecordingExtension>(*dev);
    ext->allowOpen = false;
    dev->addExtension(ext);
    recorder->clear();
    ASSERT_FALSE(dev->open());
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_TRUE(dev->isOpen());
    EXPECT_FALSE(dev->hasHeartbeat());

    sim->clearRecords();
    std::this_thread::sleep_for(Fast.heartbeatWindow + 300ms);
    EXPECT_TRUE(FramesOf(*sim, Command::RequestStatusUpdate).empty());
    EXPECT_EQ(recorder->count(T::DeviceDisconnected, S::Error), 0u);
    EXPECT_FALSE(dev->isDisconnected());
}

// A device that does not answer, its application gone, sends no status
// either; an extension may bring it back, asking its user first, who takes
// seconds. However long the begin and the recovery take, no watch ends the
// link before the second begin decides: what the recovery sends reaches the
// device, and nothing reports it lost.
TEST_F(DeviceFixture, NoWatchEndsTheLinkOfAFailedBeginBeforeTheRecoveryIsDecided) {
    struct Case {
        const char* name;
        std::chrono::milliseconds recovery;
        bool recovered;
    };
    const Case cases[] = {
        {"recovered at once", 0ms, true},
        {"recovered after three windows", 3 * Fast.heartbeatWindow, true},
        {"not recovered after three windows", 3 * Fast.heartbeatWindow, false},
    };
    // Each begin sits out thirty reply waits, three windows in all.
    const OpenReplyWait wait(Fast.heartbeatWindow / 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<SimulatedDevice>();
        recorder->clear();
        sim->inject(Command::RequestSerialNumber, Fault{Fault::Kind::NoAnswer},
                    SimulatedDevice::Always);
        auto dev = make();
        auto ext = std::make_shared<RecordingExtension>(*dev);
        ext->retry = true;
        bool sent = false;
        ext->onDead = [&] {
            // As the update does, which starts the watch again at its end.
            const auto resume = dev->suppressDisconnects();
            std::this_thread::sleep_for(c.recovery);
            sent = dev->getCommunication()->sendCommand(Command::AuthenticateUpdate,
                                                        std::vector<uint8_t>(8, 0x5A));
            WaitFor([&] { return !FramesOf(*sim, Command::AuthenticateUpdate).empty(); }, 5s);
            if (c.recovered) {
                sim->clearFaults();
                AnswerConnectionChecks(*sim);
            }
            resume();
        };
        dev->addExtension(ext);

        EXPECT_EQ(dev->open(1), c.recovered);
        EXPECT_TRUE(sent);
        EXPECT_EQ(FramesOf(*sim, Command::AuthenticateUpdate).size(), 1u);
        EXPECT_EQ(recorder->count(T::DeviceDisconnected, S::Error), 0u);
        EXPECT_EQ(dev->isOpen(), c.recovered);
        EXPECT_EQ(dev->hasHeartbeat(), c.recovered);
        if (c.recovered) {
            // From here on the device is watched as any open one.
            sim->on(Command::RequestStatusUpdate,
                    [](const HostFrame&) { return std::vector<DevicePacket>{}; });
            EXPECT_TRUE(
                WaitFor([&] { return dev->isDisconnected(); }, Fast.heartbeatWindow + Slack));
        }
        dev->close();
    }
}

// A loaded machine stalls the device's replies, its status reports too,
// for longer than a window, while an open begins: the begin waits for its
// replies and opens the device, whose link no watch has cut meanwhile (an
// open must never give a device already marked lost).
TEST_F(DeviceFixture, ABeginLongerThanTheWindowOpensALiveLink) {
    sim->configure([](DeviceState& s) { s.components = {{true, 0, 0, 82, 0x01020304, 0}}; });
    sim->inject(ExtendedCommand::GetComponentVersions, Fault::Late(3 * Fast.heartbeatWindow),
                SimulatedDevice::Always);
    sim->inject(Command::RequestStatusUpdate, Fault{Fault::Kind::NoAnswer},
                SimulatedDevice::Always);
    TestDevice::Model model;
    model.componentVersions = true;
    auto dev = make(model);
    // The stall is over once the begin has its replies.
    auto ext = std::make_shared<RecordingExtension>(*dev);
    dev->addExtension(ext);
    ext->onOpen = [&] {
        sim->clearFaults();
        AnswerConnectionChecks(*sim);
    };
    ASSERT_TRUE(dev->open());
    EXPECT_FALSE(dev->isDisconnected());
    EXPECT_EQ(dev->getComponentVersions().size(), 1u);
    EXPECT_EQ(recorder->count(T::DeviceDisconnected, S::Error), 0u);
    dev->close();
}

TEST_F(DeviceFixture, NeverOpenedDeviceIsNotDisconnected) {
    auto dev = make();
    EXPECT_FALSE(dev->isOpen());
    EXPECT_FALSE(dev->isDisconnected());
    EXPECT_FALSE(dev->isOnline());
}

TEST_F(DeviceFixture, OnlineAndOfflineCommandsAndHooks) {
    AnswerConnectionChecks(*sim);
    auto dev = make();
    // Nothing here waits for the window or the keep-alive.
    SetLivenessTiming({.heartbeatWindow = 10s, .offlineCheck = 20ms, .keepAlive = 10s});
    auto ext = std::make_shared<RecordingExtension>(*dev);
    dev->addExtension(ext);
    ASSERT_TRUE(dev->open());
    sim->clearRecords();

    ASSERT_TRUE(dev->goOnline());
    EXPECT_TRUE(dev->isOnline());
    EXPECT_TRUE(dev->hasKeepAlive());
    EXPECT_EQ(ArgsOfLast(*sim, Command::EnableNetworkCommunication, 1),
              (std::vector<uint8_t>{1, 0, 0, 0, 0x88, 0x13, 0, 0}));
    EXPECT_EQ(LastLed(*sim, 1), 0x10);
    EXPECT_EQ(CommandsSent(*sim), (std::vector<uint8_t>{0x07}));
    // Online, the heartbeat only listens.
    sim->clearRecords();
    std::this_thread::sleep_for(10 * Fast.offlineCheck);
    EXPECT_TRUE(FramesOf(*sim, Command::RequestStatusUpdate).empty());

    ASSERT_TRUE(dev->goOffline());
    EXPECT_FALSE(dev->isOnline());
    EXPECT_FALSE(dev->hasKeepAlive());
    EXPECT_EQ(ArgsOfLast(*sim, Command::EnableNetworkCommunication, 1),
              (std::vector<uint8_t>(8, 0)));
    EXPECT_EQ(LastLed(*sim, 1), 0x04);
    // Offline, it asks for status reports again.
    EXPECT_TRUE(WaitFor([&] { return !FramesOf(*sim, Command::RequestStatusUpdate).empty(); }, 1s));

    // The newest status report decides the offline LED.
    auto status = std::make_shared<ResetStatusMessage>();
    status->byte4Bit2 = true;
    dev->handleInternalMessage(status);
    ASSERT_TRUE(dev->goOnline());
    ASSERT_TRUE(dev->goOffline());
    EXPECT_EQ(LastLed(*sim, 3), 0x08);

    ASSERT_TRUE(dev->goOnline());
    EXPECT_TRUE(dev->close());
    EXPECT_FALSE(dev->isOpen());
    EXPECT_FALSE(dev->isOnline());
    EXPECT_FALSE(dev->hasHeartbeat());
    EXPECT_EQ(ext->hooks(), (std::vector<std::string>{"open", "online", "offline", "online",
                                                      "offline", "online", "offline", "close"}));
    EXPECT_EQ(errors(), 0u);
}

TEST(DeviceLiveness, ShippedTiming) {
    const LivenessTiming shipped;
    EXPECT_EQ(shipped.heartbeatWindow, 2000ms);
    EXPECT_EQ(shipped.offlineCheck, 100ms);
    EXPECT_EQ(shipped.keepAlive, 1250ms);
}

TEST_F(DeviceFixture, KeepAliveEachPeriodAndOnlyOneAfterGoingOnlineTwice) {
    AnswerConnectionChecks(*sim);
    auto dev = make();
    ASSERT_TRUE(dev->open());
    StreamStatusReports(*sim, 5s);
    ASSERT_TRUE(dev->goOnline());
    // The second keep-alive starts inside this call: none comes sooner than
    // a period after it began, and a first one left running would.
    const auto online = Clock::now();
    ASSERT_TRUE(dev->goOnline());
    sim->clearRecords();
    constexpr auto KeepAlive = static_cast<Command>(0x09);
    ASSERT_TRUE(WaitFor([&] { return !FramesOf(*sim, KeepAlive).empty(); }, 3s));
    const auto first = Clock::now() - online;
    EXPECT_GE(first, Fast.keepAlive);
    EXPECT_LT(first, Fast.keepAlive + Slack);
    EXPECT_EQ(FramesOf(*sim, KeepAlive).front().arguments(),
              (std::vector<uint8_t>{0x88, 0x13, 0x00, 0x00}));
    ASSERT_TRUE(WaitFor([&] { return FramesOf(*sim, KeepAlive).size() >= 2; }, 3s));
    const auto second = Clock::now() - online;
    EXPECT_GE(second, 2 * Fast.keepAlive);
    // A second timer left running would have sent twice by now.
    EXPECT_EQ(FramesOf(*sim, KeepAlive).size(), 2u);

    ASSERT_TRUE(dev->goOffline());
    sim->clearRecords();
    std::this_thread::sleep_for(Fast.keepAlive + 150ms);
    EXPECT_TRUE(FramesOf(*sim, KeepAlive).empty());
}

// A transport that stopped taking data while reads still come, its queue
// full: the close, going offline included, still ends by its deadline.
TEST_F(DeviceFixture, CloseEndsByItsDeadlineOverATransportThatTakesNothing) {
    AnswerConnectionChecks(*sim);
    auto dev = make();
    ASSERT_TRUE(dev->open());
    StreamStatusReports(*sim, 5s);
    ASSERT_TRUE(dev->goOnline());
    auto& link = static_cast<LoopbackDriver&>(*dev->getCommunication()->driver);
    link.takesNothing = true;
    while (!link.writeQueueFull())
        ASSERT_TRUE(link.write({0x55}));
    bool closed = false;
    // Network off waits for room at most a flush's time, the flush its own.
    EXPECT_LT(Blocked([&] { closed = dev->close(); }), 2 * Driver::CloseFlush + 400ms);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(dev->isOpen());
    EXPECT_FALSE(dev->hasKeepAlive());
    EXPECT_FALSE(dev->hasHeartbeat());
}

TEST_F(DeviceFixture, GoingOfflineFromALostDeviceRunsTheHooksAndSendsNothing) {
    AnswerConnectionChecks(*sim);
    auto dev = make();
    auto ext = std::make_shared<RecordingExtension>(*dev);
    dev->addExtension(ext);
    ASSERT_TRUE(dev->open());
    ASSERT_TRUE(dev->goOnline());
    sim->disconnect();
    ASSERT_TRUE(dev->isDisconnected());
    sim->clearRecords();
    EXPECT_TRUE(dev->goOffline());
    EXPECT_FALSE(dev->isOnline());
    EXPECT_EQ(ext->hooks().back(), "offline");
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(CommandsSent(*sim).empty());
}

TEST_F(DeviceFixture, EnableNetworkCommunicationAsksTheDriverFirst) {
    struct Quiet : LoopbackDriver {
        using LoopbackDriver::LoopbackDriver;
        bool enableCommunication(bool, bool& send) override {
            send = false;
            return true;
        }
    };
    struct Refusing : LoopbackDriver {
        using LoopbackDriver::LoopbackDriver;
        bool enableCommunication(bool, bool&) override { return false; }
    };
    auto quiet = std::make_shared<TestDevice>(
        sim, recorder, TestDevice::Model{}, nullptr,
        [this](const ReportFunction& r, zendevice_t&) { return std::make_unique<Quiet>(r, sim); });
    ASSERT_TRUE(quiet->getCommunication()->open());
    EXPECT_TRUE(quiet->enableNetworkCommunication(true, 10));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(CommandsSent(*sim).empty());
    quiet.reset();

    auto refusing = std::make_shared<TestDevice>(sim, recorder, TestDevice::Model{}, nullptr,
                                                 [this](const ReportFunction& r, zendevice_t&) {
                                                     return std::make_unique<Refusing>(r, sim);
                                                 });
    AnswerConnectionChecks(*sim);
    ASSERT_TRUE(refusing->getCommunication()->open());
    EXPECT_FALSE(refusing->goOnline()); // and nothing changes
    EXPECT_FALSE(refusing->isOnline());
    EXPECT_FALSE(refusing->hasKeepAlive());
}

TEST_F(DeviceFixture, LogDataCommand) {
    auto dev = make();
    ASSERT_TRUE(dev->getCommunication()->open());
    ASSERT_TRUE(dev->enableLogData());
    ASSERT_TRUE(dev->disableLogData());
    ASSERT_TRUE(sim->waitForFrames(2, 1s));
    auto frames = FramesOf(*sim, Command::EnableLogData);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].arguments(), std::vector<uint8_t>{1});
    EXPECT_EQ(frames[1].arguments(), std::vector<uint8_t>{0});
}

// Liveness ------------------------------------------------------------------

TEST_F(DeviceFixture, SilentOnlineDeviceIsReportedLostOnceAfterItsWindow) {
    AnswerConnectionChecks(*sim);
    auto& events = EventManager::GetInstance();
    events.ResetInstance();
    TestDevice::Model model;
    model.libraryEvents = true;
    auto dev = make(model);
    ASSERT_TRUE(dev->open());
    const auto online = Clock::now(); // the watch restarts inside goOnline
    ASSERT_TRUE(dev->goOnline());
    ASSERT_TRUE(WaitFor([&] { return dev->isDisconnected(); }, 5s));
    const auto took = Clock::now() - online;
    EXPECT_GE(took, Fast.heartbeatWindow);
    EXPECT_LT(took, Fast.heartbeatWindow + Slack);
    std::this_thread::sleep_for(Fast.heartbeatWindow / 2);
    // Raised as an error on the heartbeat's thread, which downgrades it.
    EXPECT_EQ(events.count({.type = T::DeviceDisconnected, .severity = S::Warning}), 1u);
    EXPECT_EQ(events.count({.type = T::DeviceDisconnected, .severity = S::Error}), 0u);
    EXPECT_EQ(events.count({.type = T::DeviceDisconnected, .byDevice = true, .device = dev.get()}),
              1u);
}

TEST_F(DeviceFixture, OfflineDeviceLivesWhileItAnswersTheConnectionChecks) {
    // When the device answered each check: the next one is sent a pause
    // after that answer came, so each is answered a pause or more after the
    // one before, however late the device or the watcher runs.
    std::mutex answeredLock;
    std::vector<Clock::time_point> answered;
    sim->on(Command::RequestStatusUpdate, [&](const HostFrame&) {
        std::lock_guard hold(answeredLock);
        answered.push_back(Clock::now());
        return std::vector{ResetStatusReport()};
    });
    const auto answers = [&] {
        std::lock_guard hold(answeredLock);
        return answered;
    };
    auto dev = make();
    ASSERT_TRUE(dev->open());
    {
        std::lock_guard hold(answeredLock);
        answered.clear();
    }
    const auto watched = 3 * Fast.heartbeatWindow;
    std::this_thread::sleep_for(watched);
    EXPECT_FALSE(dev->isDisconnected());
    EXPECT_EQ(recorder->count(T::DeviceDisconnected, S::Error), 0u);
    // At most one check per pause: no burst after a late pause.
    ASSERT_TRUE(WaitFor([&] { return answers().size() >= 5; }, 5s));
    const auto times = answers();
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], Fast.offlineCheck) << "check " << i;

    // A reply that is not a status report is no sign of life.
    sim->on(Command::RequestStatusUpdate, [](const HostFrame&) {
        return std::vector{reply::Main51(Command::RequestStatusUpdate)};
    });
    const auto silent = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return dev->isDisconnected(); }, 5s));
    // The check under way when the answers changed may have begun just before.
    EXPECT_GE(Clock::now() - silent, Fast.heartbeatWindow - 2 * Fast.offlineCheck);
    EXPECT_EQ(recorder->count(T::DeviceDisconnected, S::Error), 1u);
}

TEST_F(DeviceFixture, SuppressedDisconnectsAndPromptHeartbeatShutdown) {
    AnswerConnectionChecks(*sim);
    auto dev = make();
    ASSERT_TRUE(dev->open());
    auto resume = dev->suppressDisconnects();
    EXPECT_FALSE(dev->hasHeartbeat());
    sim->on(Command::RequestStatusUpdate,
            [](const HostFrame&) { return std::vector<DevicePacket>{}; });
    std::this_thread::sleep_for(Fast.heartbeatWindow + 300ms);
    EXPECT_FALSE(dev->isDisconnected());
    // A window the wait below cannot outlast.
    SetLivenessTiming({.heartbeatWindow = 10s, .offlineCheck = 20ms});
    resume();
    resume();
    EXPECT_TRUE(dev->hasHeartbeat());

    // The watcher is waiting now; stopping it is prompt and reports nothing.
    std::this_thread::sleep_for(Fast.heartbeatWindow / 4);
    const auto start = Clock::now();
    dev->stopHeartbeat();
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_EQ(recorder->count(T::DeviceDisconnected, S::Error), 0u);
}

// Every thread the device started ends with it, promptly, also when its
// communication was closed underneath it. The members would carry this by
// themselves: the keep-alive and the heartbeat are declared after what their
// threads use (the communication, the report function), so their own
// destructors join first; the explicit stopThreads() in ~Device keeps it so
// whatever the order of declaration. What this checks is that nothing waits
// out a period or a window on the way.
TEST_F(DeviceFixture, DestructionJoinsEveryThread) {
    AnswerConnectionChecks(*sim);
    {
        auto dev = make();
        SetLivenessTiming({}); // the shipped seconds, which no join may wait out
        ASSERT_TRUE(dev->open());
        ASSERT_TRUE(dev->goOnline());
        const auto start = Clock::now();
        dev.reset();
        EXPECT_LT(Clock::now() - start, 1s);
    }
    {
        auto dev = make();
        SetLivenessTiming({}); // the shipped seconds, which no join may wait out
        ASSERT_TRUE(dev->open());
        ASSERT_TRUE(dev->goOnline());
        dev->getCommunication()->close();
        ASSERT_TRUE(dev->hasHeartbeat());
        ASSERT_TRUE(dev->hasKeepAlive());
        const auto start = Clock::now();
        dev.reset();
        EXPECT_LT(Clock::now() - start, 1s);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder->count(T::DeviceDisconnected, S::Error), 0u);
}

// Reconnect -----------------------------------------------------------------

namespace {

// What the transport finds: devices come and go under changing handles.
struct Registry {
    std::mutex lock;
    std::vector<FoundDevice> present;
    std::vector<int32_t> handlesMadeWith;
    std::atomic<int> finds{0};
};

struct FindableDriver : LoopbackDriver {
    FindableDriver(ReportFunction r, std::shared_ptr<SimulatedDevice> sim,
                   std::shared_ptr<Registry> registry)
        : LoopbackDriver(std::move(r), std::move(sim)), registry(std::move(registry)) {}
    std::function<void(std::vector<FoundDevice>&)> getFinder() override {
        return [reg = registry](std::vector<FoundDevice>& out) {
            ++reg->finds;
            std::lock_guard lk(reg->lock);
            out = reg->present;
        };
    }
    std::shared_ptr<Registry> registry;
};

FoundDevice Found(int32_t handle, const std::string& serial, std::shared_ptr<SimulatedDevice> sim,
                  std::shared_ptr<Registry> registry) {
    FoundDevice f;
    f.handle = handle;
    std::memcpy(f.serial, serial.c_str(), std::min<size_t>(serial.size(), 6));
    // Weak: the registry holds this record.
    f.makeDriver = [sim, weak = std::weak_ptr(registry)](const ReportFunction& r,
                                                         zendevice_t& record) {
        auto registry = weak.lock();
        {
            std::lock_guard lk(registry->lock);
            registry->handlesMadeWith.push_back(record.handle);
        }
        return std::make_unique<FindableDriver>(r, sim, registry);
    };
    return f;
}

} // namespace

TEST_F(DeviceFixture, ReconnectReopensADeviceThatCameBackUnderAnotherHandle) {
    AnswerConnectionChecks(*sim);
    auto registry = std::make_shared<Registry>();
    auto dev =
        std::make_shared<TestDevice>(sim, recorder, TestDevice::Model{}, nullptr,
                                     [this, registry](const ReportFunction& r, zendevice_t&) {
                                         return std::make_unique<FindableDriver>(r, sim, registry);
                                     });
    ASSERT_TRUE(dev->open());
    ASSERT_TRUE(dev->goOnline());
    const std::string serial = TestDevice::SerialOf(*sim);
    {
        std::lock_guard lk(registry->lock);
        registry->present = {Found(3, "OTHER1", sim, registry), Found(99, serial, sim, registry)};
    }
    sim->disconnect();
    ASSERT_TRUE(dev->isDisconnected());

    // Ends as soon as the reopen succeeds; long for a loaded, sanitized run.
    EXPECT_TRUE(dev->reconnect(10s, 10ms));
    EXPECT_TRUE(dev->isOpen());
    EXPECT_FALSE(dev->isOnline());
    EXPECT_FALSE(dev->isDisconnected());
    EXPECT_EQ(dev->getRecord().handle, 99);
    {
        std::lock_guard lk(registry->lock);
        EXPECT_EQ(registry->handlesMadeWith, std::vector<int32_t>{99});
    }
    // The new driver carries traffic.
    EXPECT_TRUE(dev->getCommunication()->getSerialNumberSync(PatientReply));
}

TEST_F(DeviceFixture, ReconnectGivesUpAfterTheTimeoutAndPollsWithoutPauseAtIntervalZero) {
    auto registry = std::make_shared<Registry>();
    auto dev =
        std::make_shared<TestDevice>(sim, recorder, TestDevice::Model{}, nullptr,
                                     [this, registry](const ReportFunction& r, zendevice_t&) {
                                         return std::make_unique<FindableDriver>(r, sim, registry);
                                     });
    ASSERT_TRUE(dev->getCommunication()->open());
    {
        std::lock_guard lk(registry->lock);
        registry->present = {Found(3, "OTHER1", sim, registry)};
    }
    const auto start = Clock::now();
    EXPECT_FALSE(dev->reconnect(200ms, 0ms));
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_GT(registry->finds.load(), 20);
    EXPECT_TRUE(recorder->events().empty());
}

// Settings --------------------------------------------------------------------

TEST_F(DeviceFixture, OpenReadsTheSettingsBlockOnceWithErrorsDowngraded) {
    AnswerConnectionChecks(*sim);
    auto& events = EventManager::GetInstance();
    events.ResetInstance();
    TestDevice::Model model;
    model.settingsSize = 8;
    model.libraryEvents = true;
    auto dev = make(model);
    ASSERT_TRUE(dev->open());
    EXPECT_EQ(CommandsSent(*sim), (std::vector<uint8_t>{C07, A1, A3, A9, F0, 0xC7}));
    ASSERT_TRUE(dev->getSettings()->blockLoaded);
    EXPECT_EQ(dev->getSettings()->deviceBlock, sim->state().settingsBlock);
    ASSERT_TRUE(dev->close());

    // A block that cannot be read does not stop the open, and shows as a
    // warning on a thread that does not downgrade its errors.
    sim->inject(Command::ReadSettings, Fault{Fault::Kind::NoAnswer}, SimulatedDevice::Always);
    events.ResetInstance();
    ASSERT_FALSE(events.isDowngradingErrorsOnCurrentThread());
    ASSERT_TRUE(dev->open());
    EXPECT_FALSE(events.isDowngradingErrorsOnCurrentThread());
    EXPECT_EQ(events.count({.type = T::SettingsReadError, .severity = S::Warning}), 1u);
    EXPECT_EQ(events.count({.severity = S::Error}), 0u);
    ASSERT_TRUE(dev->close());

    // A thread that already downgrades keeps doing so.
    events.downgradeErrorsOnCurrentThread();
    ASSERT_TRUE(dev->open());
    EXPECT_TRUE(events.isDowngradingErrorsOnCurrentThread());
    events.cancelErrorDowngradingOnCurrentThread();
}

TEST_F(DeviceFixture, ModelWiring) {
    auto& events = EventManager::GetInstance();
    events.ResetInstance();
    TestDevice::Model model;
    model.networks = {Network(Network::NetID::DWCAN_01), Network(Network::NetID::DWCAN_08)};
    model.libraryEvents = true;
    auto dev = make(model);
    // The model's networks, then the device's own.
    EXPECT_TRUE(dev->isSupportedRXNetwork(Network(Network::NetID::DWCAN_08)));
    EXPECT_EQ(dev->getNetworkByNumber(Network(Network::NetID::Device).getType(), 1).getNetID(),
              Network::NetID::Device);
    auto com = dev->getCommunication();
    ASSERT_TRUE(com);
    EXPECT_TRUE(com->packetizer); // installed by the wiring
    EXPECT_TRUE(com->encoder && com->decoder && com->driver);
    EXPECT_FALSE(com->isOpen());
    EXPECT_TRUE(dev->getSettings() && dev->getSettings()->disabled);
    // Events name the device once it is shared.
    dev->getReportFunction()(T::Timeout, S::Warning);
    EXPECT_EQ(events.count({.type = T::Timeout, .byDevice = true, .device = dev.get()}), 1u);
}
