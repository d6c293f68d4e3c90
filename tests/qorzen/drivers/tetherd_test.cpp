#include "qorzen/drivers/tetherd.h"
#include "qorzen/event/event_manager.h"
#include "sim/simd/stand_in_daemon.h"
#include "tests/support/simd/private_network.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace qorzen;
using namespace qorzen::sim;
using Type = APIEvent::Type;
using namespace std::chrono_literals;

namespace {

std::vector<Type> TakeEvents() {
    std::vector<APIEvent> events;
    EventManager::GetInstance().get(events);
    std::vector<Type> types;
    for (const auto& event : events)
        types.push_back(event.getType());
    return types;
}

std::vector<std::string> Serials(const std::vector<FoundDevice>& found) {
    std::vector<std::string> serials;
    for (const auto& entry : found)
        serials.emplace_back(entry.serial);
    return serials;
}

// A device that sends back whatever the host writes.
struct EchoDevice {
    ServedDevice served(const std::string& serial) {
        ServedDevice device;
        device.serial = serial;
        device.fromHost = [this](std::span<const uint8_t> bytes) {
            std::lock_guard<std::mutex> hold(lock);
            if (toHost)
                toHost(bytes);
        };
        device.attach = [this](ServedDevice::ToHost back, std::function<void()>) {
            std::lock_guard<std::mutex> hold(lock);
            toHost = std::move(back);
        };
        device.detach = [this] {
            std::lock_guard<std::mutex> hold(lock);
            toHost = nullptr;
        };
        return device;
    }

    std::mutex lock;
    ServedDevice::ToHost toHost;
};

// A device that notes each of the host's bytes, and sends back only what
// contains the byte Answered (a request; the rest are commands).
struct RecordingDevice {
    static constexpr uint8_t Answered = 0xEE;

    ServedDevice served(const std::string& serial) {
        ServedDevice device;
        device.serial = serial;
        device.fromHost = [this](std::span<const uint8_t> bytes) {
            std::lock_guard<std::mutex> hold(lock);
            arrivals.insert(arrivals.end(), bytes.begin(), bytes.end());
            if (toHost && std::find(bytes.begin(), bytes.end(), Answered) != bytes.end())
                toHost(bytes);
        };
        device.attach = [this](ServedDevice::ToHost back, std::function<void()>) {
            std::lock_guard<std::mutex> hold(lock);
            toHost = std::move(back);
        };
        device.detach = [this] {
            std::lock_guard<std::mutex> hold(lock);
            toHost = nullptr;
        };
        return device;
    }

    std::vector<uint8_t> taken() {
        std::lock_guard<std::mutex> hold(lock);
        return arrivals;
    }

    std::mutex lock;
    std::vector<uint8_t> arrivals;
    ServedDevice::ToHost toHost;
};

// Where the daemon leaves a request unanswered or never grants the lock,
// that wait is a few hundred milliseconds, not the shipped seconds. Every
// other case keeps the shipped waits: a reply ends its wait at once, and on
// a loaded machine it can come after a few hundred milliseconds.
constexpr Tetherd::Timing Fast{300ms, 300ms};

class TetherdTest : public testing::Test {
protected:
    void SetUp() override {
        Tetherd::SetTiming({});
        EventManager::GetInstance().ResetInstance();
        // Errors on this thread would otherwise keep only the last one.
        EventManager::GetInstance().downgradeErrorsOnCurrentThread();
        ::unsetenv("VAVEZIVIR_USE_TETHERD");
    }
    void TearDown() override { Tetherd::SetTiming({}); }

    void serve(StandInDaemon::Options options = {}, std::vector<std::string> serials = {"AB1234"}) {
        daemon.emplace(std::move(options));
        for (const auto& serial : serials)
            daemon->addDevice(echo.served(serial));
        ASSERT_TRUE(daemon->start());
    }

    // A driver for the daemon's device, made the way a device object makes it.
    std::unique_ptr<Driver> driverFor(const std::string& serial, zendevice_t& record) {
        std::vector<FoundDevice> found;
        Tetherd::Find(found);
        for (auto& entry : found)
            if (entry.serial == serial)
                return entry.makeDriver([](Type, APIEvent::Severity) {}, record);
        ADD_FAILURE() << "daemon did not offer " << serial;
        return nullptr;
    }

    EchoDevice echo;
    RecordingDevice recorder;
    std::optional<StandInDaemon> daemon;
    zendevice_t recordA;
    zendevice_t recordB;
};

TEST_F(TetherdTest, ShippedTiming) {
    Tetherd::SetTiming({});
    EXPECT_EQ(Tetherd::GetTiming().reply, 5000ms);
    EXPECT_EQ(Tetherd::GetTiming().lockGiveUp, 1000ms);
    EXPECT_EQ(Tetherd::GetTiming().closing, 250ms);
}

TEST_F(TetherdTest, EnabledUnlessTheVariableSaysOtherwise) {
    const struct {
        const char* value; // null: unset
        bool enabled;
    } cases[] = {{nullptr, true}, {"1", true}, {"10", true},
                 {"0", false},    {"", false}, {"yes", false}};
    for (const auto& c : cases) {
        if (c.value)
            ::setenv("VAVEZIVIR_USE_TETHERD", c.value, 1);
        else
            ::unsetenv("VAVEZIVIR_USE_TETHERD");
        EXPECT_EQ(Tetherd::Enabled(), c.enabled) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("VAVEZIVIR_USE_TETHERD");
}

TEST_F(TetherdTest, SplitKeepsEmptyFields) {
    const struct {
        const char* text;
        std::vector<std::string> fields;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a b", {"a", "b"}},
        {"a  b", {"a", "", "b"}},
        {"a b ", {"a", "b", ""}},
        {" ", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tetherd::split(c.text, ' '), c.fields) << '"' << c.text << '"';
}

// "S00007" for 7.
std::string NumberedSerial(int i) {
    const std::string digits = std::to_string(i);
    return "S" + std::string(5 - digits.size(), '0') + digits;
}

// A reply longer than the 512-byte buffer whose cut falls inside the
// port of a line: read as it stands, that line would name port 400.
std::string OversizedFindReply() {
    std::string reply = "PADDIN 127.0.0.1 40000 xxxxxxxx\n"; // 32 bytes, extra field ignored
    for (int i = 0; i < 24; ++i)
        reply += NumberedSerial(i) + " 127.0.0.1 40001\n"; // 23 bytes
    return reply;
}

TEST_F(TetherdTest, FindReplies) {
    std::vector<std::string> truncatedSerials{"PADDIN"};
    for (int i = 0; i < 20; ++i)
        truncatedSerials.push_back(NumberedSerial(i));
    const auto find = [](std::string text) {
        StandInDaemon::Options options;
        options.find = std::move(text);
        return options;
    };
    const auto version = [](std::string text) {
        StandInDaemon::Options options;
        options.version = std::move(text);
        return options;
    };
    StandInDaemon::Options silent;
    silent.silent = true;

    const struct {
        const char* name;
        std::optional<StandInDaemon::Options> daemon; // none: nothing listens
        std::vector<std::string> serials;
        std::vector<Type> events;
    } cases[] = {
        {"served devices", StandInDaemon::Options{}, {"AB1234", "CD5678"}, {}},
        {"trailing newline",
         find("AB1234 127.0.0.1 4000\nCD5678 127.0.0.1 4001\n"),
         {"AB1234", "CD5678"},
         {}},
        {"two fields, later lines still used",
         find("AB1234 127.0.0.1\nCD5678 127.0.0.1 4001\nEF 1\n"),
         {"CD5678"},
         {Type::TetherdUnexpectedResponse, Type::TetherdUnexpectedResponse}},
        {"bad ports",
         find("A1 127.0.0.1 x\nA2 127.0.0.1 0\nA3 127.0.0.1 65536\nA4 127.0.0.1 -1\n"
              "A5 127.0.0.1 65535\nA6 127.0.0.1 99999999999\n"),
         {"A5"},
         std::vector<Type>(5, Type::TetherdUnexpectedResponse)},
        {"extra fields ignored, long serial cut",
         find("ABCDEFGH 127.0.0.1 4000 more fields\n"),
         {"ABCDEF"},
         {}},
        {"addresses off the loopback refused",
         find("AB1234 10.1.2.3 4000\nCD5678 127.9.0.2 4001\nEF9012 localhost 4002\n"
              "GH3456 128.0.0.1 4003\n"),
         {"CD5678"},
         std::vector<Type>(3, Type::TetherdUnexpectedResponse)},
        {"truncated reply drops its partial line",
         find(OversizedFindReply()),
         truncatedSerials,
         {Type::TetherdUnexpectedResponse}},
        {"version 1", version("1"), {}, {Type::TetherdVersionTooOld}},
        {"version 3", version(" 3\n"), {"AB1234", "CD5678"}, {}},
        {"version not a number", version("two"), {}, {Type::TetherdUnexpectedResponse}},
        {"no daemon", std::nullopt, {}, {Type::TetherdUnreachable}},
        {"silent daemon", silent, {}, {Type::TetherdUnreachable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.reset();
        if (c.daemon)
            serve(*c.daemon, {"AB1234", "CD5678"});
        TakeEvents();
        Tetherd::SetTiming(c.daemon && c.daemon->silent ? Fast : Tetherd::Timing{});
        std::vector<FoundDevice> found;
        Tetherd::Find(found);
        EXPECT_EQ(Serials(found), c.serials);
        EXPECT_EQ(TakeEvents(), c.events);
        for (const auto& entry : found) {
            EXPECT_EQ(entry.handle, 0);
            EXPECT_TRUE(entry.makeDriver);
        }
    }
}

TEST_F(TetherdTest, OpenCarriesBytesBothWaysAndCloseNamesTheStream) {
    serve();
    auto driver = driverFor("AB1234", recordA);
    ASSERT_TRUE(driver);
    EXPECT_TRUE(driver->close()) << "a driver that never opened closes quietly";
    EXPECT_TRUE(daemon->requests("AB1234").empty());

    ASSERT_TRUE(driver->open());
    EXPECT_TRUE(driver->isOpen());
    const std::vector<uint8_t> bytes{0xAA, 0x0B, 0x02, 0x00, 0xA1, 0x55};
    ASSERT_TRUE(driver->write(bytes));
    std::vector<uint8_t> back;
    ASSERT_TRUE(driver->readWait(back, 2s, bytes.size()));
    EXPECT_EQ(back, bytes);

    ASSERT_TRUE(driver->close());
    EXPECT_FALSE(driver->isOpen());
    const auto requests = daemon->requests("AB1234");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "2 open");
    EXPECT_TRUE(requests[1].rfind("2 close 127.0.0.1 ", 0) == 0) << requests[1];
    EXPECT_FALSE(daemon->streamConnected("AB1234"));
    EXPECT_EQ(TakeEvents(), std::vector<Type>{});
}

// A refused request (nobody at the control endpoint) leaves its error on
// the socket; the next request must not fail on it without being sent.
TEST_F(TetherdTest, ARefusedRequestLeavesNothingForTheNext) {
    serve();
    auto driver = driverFor("AB1234", recordA);
    ASSERT_TRUE(driver);
    ASSERT_TRUE(driver->open());
    daemon->controlEndpoint("AB1234", false);
    bool send = false;
    EXPECT_FALSE(driver->enableCommunication(true, send));
    daemon->controlEndpoint("AB1234", true);
    EXPECT_TRUE(driver->enableCommunication(true, send)) << "the next request went nowhere";
    EXPECT_EQ(daemon->count("AB1234"), 1);
    EXPECT_TRUE(driver->close());
    TakeEvents();
}

// A sender writes on while another thread closes and opens the driver: its
// open state is read on the sender's thread.
TEST_F(TetherdTest, ASenderWritesOnWhileTheDriverClosesAndOpens) {
    serve();
    auto driver = driverFor("AB1234", recordA);
    ASSERT_TRUE(driver);
    ASSERT_TRUE(driver->open());
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        while (!stop) {
            driver->write({0x55});
            ++sent;
        }
    });
    for (int round = 0; round < 3; ++round) {
        const int before = sent;
        ASSERT_TRUE(Eventually([&] { return sent > before + 10; }));
        EXPECT_TRUE(driver->close());
        EXPECT_FALSE(driver->isOpen());
        ASSERT_TRUE(driver->open());
    }
    stop = true;
    sender.join();
    EXPECT_TRUE(driver->close());
    TakeEvents();
}

TEST_F(TetherdTest, OpenRefusesBadStreams) {
    const struct {
        const char* name;
        const char* reply;
        Type event;
    } cases[] = {
        {"device gone", "0", Type::DeviceDisconnected},
        {"three fields", "127.0.0.1 4000 1", Type::TetherdUnexpectedResponse},
        {"empty", "", Type::TetherdUnexpectedResponse},
        {"port zero", "127.0.0.1 0", Type::TetherdUnexpectedResponse},
        {"port too large", "127.0.0.1 70000", Type::TetherdUnexpectedResponse},
        {"stream off the loopback", "192.168.1.20 4000", Type::TetherdUnexpectedResponse},
        {"nothing listens", "127.0.0.1 1", Type::DriverFailedToOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.reset();
        StandInDaemon::Options options;
        options.open = c.reply;
        serve(options);
        auto driver = driverFor("AB1234", recordA);
        ASSERT_TRUE(driver);
        TakeEvents();
        EXPECT_FALSE(driver->open());
        EXPECT_FALSE(driver->isOpen());
        EXPECT_EQ(TakeEvents(), std::vector<Type>{c.event});
        driver.reset();
        EXPECT_EQ(daemon->requests("AB1234"), std::vector<std::string>{"2 open"})
            << "a failed open sends no close";
    }
}

TEST_F(TetherdTest, EndOfStreamDisconnects) {
    EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
    serve();
    auto driver = driverFor("AB1234", recordA);
    ASSERT_TRUE(driver && driver->open());
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!daemon->streamConnected("AB1234") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    daemon->dropStream("AB1234");
    // The read thread marks the driver, then reports: both are waited for.
    while ((!driver->disconnected || EventManager::GetInstance().count() == 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(driver->disconnected);

    std::vector<APIEvent> events;
    EventManager::GetInstance().get(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].getType(), Type::DeviceDisconnected);
    EXPECT_EQ(events[0].getSeverity(), APIEvent::Severity::Warning) << "raised on the read thread";
    EXPECT_TRUE(driver->close());
}

// Two clients of one device: the first to turn communication on and the
// last to turn it off are the ones that send the device's command.
TEST_F(TetherdTest, EnableCountWithTwoDrivers) {
    serve();
    auto a = driverFor("AB1234", recordA);
    auto b = driverFor("AB1234", recordB);
    ASSERT_TRUE(a && b);
    const struct {
        const char* name;
        char driver;
        bool enable;
        std::optional<int> countBefore; // set in the daemon first
        int countAfter;
        bool stores;
        bool sendMessage;
    } steps[] = {
        {"A on", 'A', true, std::nullopt, 1, true, true},
        {"A on again", 'A', true, std::nullopt, 1, false, true},
        {"B on", 'B', true, std::nullopt, 2, true, true},
        {"A off, B still on", 'A', false, std::nullopt, 1, true, false},
        {"A off again", 'A', false, std::nullopt, 1, false, false},
        {"B off, last one", 'B', false, std::nullopt, 0, true, true},
        {"B off again", 'B', false, std::nullopt, 0, false, true},
        {"A on", 'A', true, std::nullopt, 1, true, true},
        {"A off after the daemon lost the count", 'A', false, 0, 0, true, true},
        {"B off while others count", 'B', false, 3, 3, false, false},
        {"B on over others", 'B', true, 3, 4, true, true},
        {"B off over others", 'B', false, std::nullopt, 3, true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.countBefore)
            daemon->setCount("AB1234", *step.countBefore);
        const size_t before = daemon->requests("AB1234").size();
        bool sendMessage = !step.sendMessage;
        auto& driver = step.driver == 'A' ? *a : *b;
        ASSERT_TRUE(driver.enableCommunication(step.enable, sendMessage));
        EXPECT_EQ(sendMessage, step.sendMessage);
        EXPECT_EQ(daemon->count("AB1234"), step.countAfter);
        EXPECT_FALSE(daemon->locked("AB1234"));

        const auto all = daemon->requests("AB1234");
        std::vector<std::string> sent(all.begin() + static_cast<long>(before), all.end());
        std::vector<std::string> expected{"2 lock com 1000", "2 load com"};
        if (step.stores)
            expected.push_back("2 store com " + std::to_string(step.countAfter));
        expected.push_back("2 unlock com");
        EXPECT_EQ(sent, expected);
    }
    EXPECT_EQ(TakeEvents(), std::vector<Type>{});
}

TEST_F(TetherdTest, LockNeverGrantedGivesUp) {
    StandInDaemon::Options options;
    options.lockNeverGranted = true;
    serve(options);
    auto driver = driverFor("AB1234", recordA);
    ASSERT_TRUE(driver);
    Tetherd::SetTiming(Fast);
    bool sendMessage = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(driver->enableCommunication(true, sendMessage));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, Fast.lockGiveUp);
    EXPECT_LT(took, Fast.lockGiveUp + 1500ms);
    EXPECT_EQ(TakeEvents(), std::vector<Type>{Type::TetherdMutexLock});
    for (const auto& request : daemon->requests("AB1234"))
        EXPECT_EQ(request, "2 lock com 1000") << "nothing but lock attempts";
}

// Once the lock is held, no way out leaves it held.
TEST_F(TetherdTest, UnlockOnEveryExit) {
    const struct {
        const char* name;
        const char* unanswered;
        Type event;
    } cases[] = {
        {"load unanswered", "load com", Type::TetherdSendReceive},
        {"store unanswered", "store com", Type::TetherdSend},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.reset();
        serve();
        daemon->ignore("AB1234", c.unanswered);
        Tetherd::SetTiming({});
        auto driver = driverFor("AB1234", recordA);
        ASSERT_TRUE(driver);
        TakeEvents();
        // The lock and the unlock around the silent request are answered,
        // and on a loaded machine need more than the silence's wait.
        Tetherd::SetTiming({PatientReply, PatientReply});
        bool sendMessage = false;
        EXPECT_FALSE(driver->enableCommunication(true, sendMessage));
        EXPECT_EQ(TakeEvents(), std::vector<Type>{c.event});
        // The unlock may still be on its way to the daemon.
        Eventually([&] {
            const auto sent = daemon->requests("AB1234");
            return !sent.empty() && sent.back() == "2 unlock com";
        });
        const auto requests = daemon->requests("AB1234");
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back(), "2 unlock com");
        EXPECT_FALSE(daemon->locked("AB1234"));
    }
}

// Requests are small: each goes out when written, not once the one before
// it has been acknowledged. A frame held back for an acknowledgement leaves
// with those written meanwhile, in one segment: the daemon's end of the
// stream counts a segment per frame only when none was held.
TEST_F(TetherdTest, BackToBackFramesGoOutAsWritten) {
    daemon.emplace();
    daemon->addDevice(recorder.served("AB1234"));
    ASSERT_TRUE(daemon->start());
    auto driver = driverFor("AB1234", recordA);
    ASSERT_TRUE(driver && driver->open());
    // Requests and answers, as when a device is opened: the peer then holds
    // its acknowledgements back for an answer to carry them.
    for (int i = 0; i < 20; ++i) {
        const std::vector<uint8_t> request{0xAA, 0x1B, RecordingDevice::Answered, 0x00};
        ASSERT_TRUE(driver->write(request));
        std::vector<uint8_t> back;
        ASSERT_TRUE(driver->readWait(back, 2s, request.size()));
    }
    const size_t warmUp = recorder.taken().size();
    const uint32_t segmentsBefore = daemon->streamSegmentsIn("AB1234");
    // Commands, which nothing answers, written back to back: fewer than the
    // ten segments a connection may first have unacknowledged, so that only
    // a wait for an acknowledgement can join two.
    constexpr uint8_t Frames = 8;
    for (uint8_t frame = 0; frame < Frames; ++frame)
        ASSERT_TRUE(driver->write({0xAA, 0x1B, frame, 0x00}));
    ASSERT_TRUE(Eventually([&] { return recorder.taken().size() >= warmUp + 4u * Frames; }));
    const auto arrivals = recorder.taken();
    ASSERT_EQ(arrivals.size(), warmUp + 4u * Frames);
    for (uint8_t frame = 0; frame < Frames; ++frame)
        EXPECT_EQ(arrivals[warmUp + 4u * frame + 2], frame) << "in order";
    EXPECT_GE(daemon->streamSegmentsIn("AB1234") - segmentsBefore, uint32_t{Frames})
        << "a frame waited for the one before it to be acknowledged";
    EXPECT_TRUE(driver->close());
}

// Close writes what was queued before it (a device's last frames) and only
// then ends the stream.
TEST_F(TetherdTest, CloseWritesWhatIsQueuedFirst) {
    daemon.emplace();
    daemon->addDevice(recorder.served("AB1234"));
    ASSERT_TRUE(daemon->start());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto driver = driverFor("AB1234", recordA);
        ASSERT_TRUE(driver && driver->open());
        const size_t before = recorder.taken().size();
        for (uint8_t i = 0; i < 5; ++i)
            ASSERT_TRUE(driver->write({0xAA, 0x1B, i, static_cast<uint8_t>(round)}));
        ASSERT_TRUE(driver->close());
        // The daemon takes the bytes on its own thread, after the close.
        EXPECT_TRUE(Eventually([&] { return recorder.taken().size() - before >= 20u; }));
        EXPECT_EQ(recorder.taken().size() - before, 20u);
    }
    EXPECT_EQ(TakeEvents(), std::vector<Type>{});
}

// A daemon restarted after the device was found serves it on other ports:
// the driver asks where, and opens there.
TEST_F(TetherdTest, OpenFollowsTheDeviceToARestartedDaemon) {
    serve();
    auto driver = driverFor("AB1234", recordA);
    ASSERT_TRUE(driver);
    recordA.setSerial("AB1234");
    const uint16_t before = daemon->controlPort("AB1234");
    daemon.reset();
    serve();
    ASSERT_NE(daemon->controlPort("AB1234"), before);
    TakeEvents();

    ASSERT_TRUE(driver->open());
    EXPECT_EQ(daemon->requests("AB1234"), std::vector<std::string>{"2 open"});
    const std::vector<uint8_t> bytes{0xAA, 0x0B, 0x02, 0x00, 0xA1, 0x55};
    ASSERT_TRUE(driver->write(bytes));
    std::vector<uint8_t> back;
    ASSERT_TRUE(driver->readWait(back, 2s, bytes.size()));
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(driver->close());
    EXPECT_EQ(TakeEvents(), std::vector<Type>{});

    // Gone from the daemon's list: the open fails as before.
    daemon.reset();
    serve({}, {"CD5678"});
    EXPECT_FALSE(driver->open());
    EXPECT_EQ(TakeEvents(), std::vector<Type>{Type::TetherdSendReceive});
}

} // namespace
