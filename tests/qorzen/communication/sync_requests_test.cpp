/*
 * Runs the blocking requests of the communication layer against a simulated device and checks
 * three things: the value returned, the events reported and the bytes the device saw. A test
 * builds a DeviceLink, scripts the device through configure(), answer() or inject(), and then
 * calls a request on link.com with a timeout. The scripting has to come first, because the device
 * acts on its script when the request arrives. Replies are decoded on a reader thread while the
 * caller waits, so a test may have to wait again before it looks at frames or events.
 */
#include "qorzen/communication/communication.h"
#include "qorzen/device/device.h"
#include "qorzen/message/main51_message.h"
#include "sim/device_link.h"
#include "tests/support/waiting.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using sim::DeviceLink;
using sim::Fault;
using Entry = sim::EventRecorder::Entry;
namespace reply = sim::reply;

// Mostly for waits that are meant to run out, which cost their full length on each run. Waits that
// end with an answer use Slack instead and are normally over long before it.
constexpr auto Timeout = 50ms;
// Upper bounds are generous: the tests run on loaded two-core machines.
constexpr auto Slack = 5s;

// Returns the one request the device has recorded, without its pad byte. It counts from the
// creation of the link, so call it before sending a second request. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value; with no frame the result is empty and
// the caller's comparison fails too.
std::vector<uint8_t> OnlyFrame(const DeviceLink& link) {
    EXPECT_TRUE(link.device->waitForFrames(1, Slack));
    const auto frames = link.device->frames();
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? std::vector<uint8_t>{} : frames.front().wire;
}

TEST(SettingsRequestTest, ResponseCodes) {
    const std::vector<uint8_t> block{0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 0x11, 0x22};
    struct Case {
        uint8_t response;
        bool ok;
        std::vector<Entry> events;
    };
    const Case cases[] = {
        {0, true, {}},
        {7, true, {{APIEvent::Type::SettingsDefaultsUsed, APIEvent::Severity::Info}}},
        {1, false, {{APIEvent::Type::SettingsReadError, APIEvent::Severity::Error}}},
    };
    for (const auto& c : cases) {
        // Cast to int because a uint8_t would be printed as a character, and 7 is not a printable
        // one.
        SCOPED_TRACE(int(c.response));
        DeviceLink link;
        link.device->configure([&](sim::DeviceState& s) {
            s.settingsResponse = c.response;
            s.settingsBlock = block;
        });
        // The marker EE shows what happens to the caller's vector: a successful read replaces it,
        // a refused one leaves it as it was.
        std::vector<uint8_t> settings{0xEE};
        EXPECT_EQ(link.com->getSettingsSync(settings, Timeout * 20), c.ok);
        // The defaults the device applied arrive like a normal block.
        EXPECT_EQ(settings, c.ok ? reply::SettingsData(block) : std::vector<uint8_t>{0xEE});
        EXPECT_EQ(link.recorder->events(), c.events);
        // A short frame with 7 payload bytes on NetID B. The sum from 7B to BC is 200 hex, so 0
        // modulo 256.
        EXPECT_EQ(OnlyFrame(link), (std::vector<uint8_t>{0xAA, 0x7B, 0xC7, 0x00, 0x00, 0x00, 0x01,
                                                         0x00, 0x01, 0xBC}));
    }
}

TEST(SettingsRequestTest, NoAnswerIsFalseWithoutAnEvent) {
    DeviceLink link;
    link.device->inject(Command::ReadSettings, Fault::NoAnswer());
    std::vector<uint8_t> settings{0xEE};
    // The caller learns of the silence from the result alone; the client id request below reports
    // an event in the same situation.
    EXPECT_FALSE(link.com->getSettingsSync(settings, Timeout));
    EXPECT_EQ(settings, std::vector<uint8_t>{0xEE});
    EXPECT_TRUE(link.recorder->events().empty());
}

TEST(SerialNumberRequestTest, IgnoresRepliesToOtherCommands) {
    struct Case {
        const char* name;
        std::vector<sim::DevicePacket> answer;
        std::optional<std::string> serial;
    };
    // A foreign reply must neither be taken for the answer nor end the wait: in the last case the
    // serial number is still picked up after a version reply.
    const Case cases[] = {
        {"own reply", {reply::SerialNumber(16796160 + 1)}, Device::SerialNumToString(16796160 + 1)},
        {"foreign only",
         {reply::MainVersion({1, 2}), reply::Main51(Command::GetSecondaryVersions, {})},
         std::nullopt},
        {"foreign first", {reply::MainVersion({1, 2}), reply::SerialNumber(1234)}, "1234"},
    };
    for (const auto& c : cases) {
        DeviceLink link;
        link.device->answer(Command::RequestSerialNumber, c.answer);
        // With a serial number to come, the wait ends at the reply and may be long. With foreign
        // replies alone it has to run out, so it is kept to 200 ms.
        const auto got = link.com->getSerialNumberSync(c.serial ? Slack : Timeout * 4);
        ASSERT_EQ(got != nullptr, c.serial.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->serial, *c.serial) << c.name;
        }
        EXPECT_EQ(OnlyFrame(link), (std::vector<uint8_t>{0xAA, 0x1B, 0xA1, 0x44})) << c.name;
    }
}

TEST(SerialNumberRequestTest, FaultyAnswersGiveNothing) {
    // The late answer comes after 500 ms against a wait of 100 ms. The truncated one stops after 6
    // of the 12 bytes of a serial number frame, so it never becomes a packet.
    const std::pair<const char*, Fault> cases[] = {
        {"no answer", Fault::NoAnswer()},          {"too late", Fault::Late(500ms)},
        {"short payload", Fault::ShortPayload(3)}, {"truncated frame", Fault::Truncated(6)},
        {"corrupt checksum", Fault::Corrupt()},    {"disconnect", Fault::Disconnect()},
    };
    for (const auto& [name, fault] : cases) {
        DeviceLink link;
        // A good packet first, so that a bad checksum is reported.
        link.device->send(reply::Main51(static_cast<Command>(0x55), {0x01}));
        // Makes sure the good packet has gone out before the fault is set up and the request sent.
        ASSERT_TRUE(link.device->waitIdle(Slack));
        link.device->inject(Command::RequestSerialNumber, fault);
        EXPECT_EQ(link.com->getSerialNumberSync(100ms), nullptr) << name;
        // A missing or damaged answer must not be taken for a lost device; the disconnect fault
        // alone changes this state.
        EXPECT_EQ(link.com->isDisconnected(), fault.kind == Fault::Kind::Disconnect) << name;
    }
}

// The damaged frame must leave nothing behind, neither in the stream nor in the waiting code, that
// would spoil the following answer.
TEST(SerialNumberRequestTest, NextRequestWorksAfterAFault) {
    DeviceLink link;
    link.device->inject(Command::RequestSerialNumber, Fault::Corrupt());
    EXPECT_EQ(link.com->getSerialNumberSync(Timeout), nullptr);
    const auto got = link.com->getSerialNumberSync(Slack);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->serial, Device::SerialNumToString(link.device->state().serial));
}

// The main version is asked for first, and the secondary ones only if it was answered. The result
// starts with the main version, followed by the secondary ones in their places, with nullopt for
// an absent one: 3.7, 1.4, none, 2.0. If the second request fails, the main version is still
// returned alone; if the first fails, there is no result.
TEST(VersionsRequestTest, MainThenSecondary) {
    using reply::Version;
    using Versions = std::vector<std::optional<DeviceAppVersion>>;
    struct Case {
        const char* name;
        // Runs after the common configure(), so it changes how a device with known versions
        // answers.
        std::function<void(sim::SimulatedDevice&)> script;
        std::optional<Versions> expected;
        size_t requests; // frames the device saw
        bool twoTimeouts;
        // The wait of each request: one the device answers ends with the
        // answer, so a case with an answer to wait for waits long.
        std::chrono::milliseconds wait;
    };
    // For a case of which no request is answered.
    constexpr auto Short = 200ms;
    const Case cases[] = {
        {"both replies", [](sim::SimulatedDevice&) {},
         Versions{DeviceAppVersion{3, 7}, DeviceAppVersion{1, 4}, std::nullopt,
                  DeviceAppVersion{2, 0}},
         2, false, sim::AnsweredReply},
        {"second reply missing",
         [](sim::SimulatedDevice& d) {
             d.inject(Command::GetSecondaryVersions, Fault::NoAnswer());
         },
         Versions{DeviceAppVersion{3, 7}}, 2, true, sim::PatientReply},
        {"second answered by a main reply",
         [](sim::SimulatedDevice& d) {
             // 9.9 differs from the configured 3.7, so a main reply wrongly accepted here would be
             // visible in the result.
             d.answer(Command::GetSecondaryVersions, {reply::MainVersion({9, 9})});
         },
         Versions{DeviceAppVersion{3, 7}}, 2, false, sim::PatientReply},
        {"main reply missing",
         [](sim::SimulatedDevice& d) { d.inject(Command::GetMainVersion, Fault::NoAnswer()); },
         std::nullopt, 1, false, Short},
        {"main answered by a secondary reply",
         [](sim::SimulatedDevice& d) {
             d.answer(Command::GetMainVersion, {reply::SecondaryVersions({Version{1, 1}})});
         },
         std::nullopt, 1, false, Short},
        {"main reply too short",
         [](sim::SimulatedDevice& d) { d.inject(Command::GetMainVersion, Fault::ShortPayload(2)); },
         std::nullopt, 1, false, Short},
    };
    for (const auto& c : cases) {
        DeviceLink link;
        link.device->configure([](sim::DeviceState& s) {
            s.mainVersion = {3, 7};
            s.secondaryVersions = {Version{1, 4}, std::nullopt, Version{2, 0}};
        });
        c.script(*link.device);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link.com->getVersionsSync(c.wait), c.expected) << c.name;
        const auto waited = std::chrono::steady_clock::now() - start;
        if (c.twoTimeouts) {
            // The unanswered second request has to wait out its full time. The upper bound grants
            // both requests a wait of their own.
            EXPECT_GE(waited, c.wait) << c.name;
            EXPECT_LT(waited, 2 * c.wait + Slack) << c.name;
        }
        ASSERT_TRUE(link.device->waitForFrames(c.requests, Slack)) << c.name;
        // waitForFrames() returns once the expected number is there. The pause gives a surplus
        // request time to arrive, so that the exact count below can catch it.
        std::this_thread::sleep_for(20ms);
        const auto frames = link.device->frames();
        ASSERT_EQ(frames.size(), c.requests) << c.name;
        EXPECT_EQ(frames[0].wire, (std::vector<uint8_t>{0xAA, 0x1B, 0xA3, 0x42})) << c.name;
        if (c.requests > 1) {
            EXPECT_EQ(frames[1].wire, (std::vector<uint8_t>{0xAA, 0x1B, 0xA9, 0x3C})) << c.name;
        }
        // The request itself reports nothing; a short reply is the decoder's.
        std::vector<Entry> expectedEvents;
        // Tied to the case by its name: renaming it in the table without changing this line drops
        // the expected event.
        if (std::string(c.name) == "main reply too short")
            expectedEvents.push_back(
                {APIEvent::Type::PacketDecodingError, APIEvent::Severity::Error});
        // The reader decodes a reply on its own thread, on a loaded machine
        // after the request's wait has passed.
        sim::Eventually([&] { return link.recorder->events().size() >= expectedEvents.size(); });
        EXPECT_EQ(link.recorder->events(), expectedEvents) << c.name;
    }
}

TEST(LogicalDiskInfoRequestTest, AnswerAndSilence) {
    DeviceLink link;
    // The third value, 9, is different from the others so that a mix-up with the sector count or
    // sector size would show.
    link.device->configure([](sim::DeviceState& s) { s.disk = {true, 1048576, 9, 512}; });
    const auto got = link.com->getLogicalDiskInfoSync(Slack);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->connected);
    EXPECT_EQ(got->numSectors, 1048576u);
    EXPECT_EQ(got->recordWord6, 9u);
    EXPECT_EQ(got->bytesPerSector, 512u);
    // Length 6 is one more than the five bytes shown; the pad that follows an odd frame is not
    // part of wire.
    EXPECT_EQ(OnlyFrame(link), (std::vector<uint8_t>{0xAA, 0x0B, 0x06, 0x00, 0xBB}));

    // A full reply has 14 bytes. One byte less must give no result and not a partly filled one.
    link.device->inject(Command::GetLogicalDiskInfo, Fault::ShortPayload(13));
    EXPECT_EQ(link.com->getLogicalDiskInfoSync(Timeout), nullptr);
    link.device->inject(Command::GetLogicalDiskInfo, Fault::NoAnswer());
    EXPECT_EQ(link.com->getLogicalDiskInfoSync(Timeout), nullptr);
}

TEST(ComponentVersionsRequestTest, ListsTheReplyEntries) {
    DeviceLink link;
    link.device->configure([](sim::DeviceState& s) {
        // The second entry is invalid but has an identifier. It must stay in the list with valid
        // false and not be dropped.
        s.components = {{true, 1, 2, 0x0A0B0C0D, 0x01020304, 7}, {false, 0, 0, 0x99, 0, 0}};
    });
    const auto got = link.com->getComponentVersionsSync(Slack);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_TRUE((*got)[0].valid);
    EXPECT_EQ((*got)[0].identifier, 0x0A0B0C0Du);
    EXPECT_EQ((*got)[0].dotVersion, 0x01020304u);
    EXPECT_FALSE((*got)[1].valid);
    EXPECT_EQ((*got)[1].identifier, 0x99u);
    EXPECT_EQ(OnlyFrame(link),
              (std::vector<uint8_t>{0xAA, 0x0B, 0x0A, 0x00, 0xF0, 0x1A, 0x00, 0x00, 0x00}));

    // A malformed reply is still an answer: an empty list.
    link.device->inject(ExtendedCommand::GetComponentVersions, Fault::ShortPayload(20));
    const auto malformed = link.com->getComponentVersionsSync(Slack);
    ASSERT_TRUE(malformed);
    EXPECT_TRUE(malformed->empty());
    link.device->inject(ExtendedCommand::GetComponentVersions, Fault::NoAnswer());
    // Silence gives no value at all, which keeps it apart from the empty list above.
    EXPECT_FALSE(link.com->getComponentVersionsSync(Timeout));
}

TEST(ClientIdRequestTest, Answers) {
    struct Case {
        std::optional<uint32_t> id;
    };
    // An id of 0 is a real id and must not be read as a missing one. A device without an id still
    // answers, so the result is nullopt but no event is reported.
    for (const auto& c : {Case{0x12345678}, Case{0}, Case{std::nullopt}}) {
        DeviceLink link;
        link.device->configure([&](sim::DeviceState& s) { s.clientId = c.id; });
        EXPECT_EQ(link.com->getClientIDSync(Slack), c.id);
        EXPECT_TRUE(link.recorder->events().empty());
        EXPECT_EQ(OnlyFrame(link),
                  (std::vector<uint8_t>{0xAA, 0x0B, 0x13, 0x00, 0xF0, 0x41, 0x00, 0x09, 0x00, 0x08,
                                        0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01}));
    }
}

TEST(ClientIdRequestTest, TimesOutAfterItsOwnTimeout) {
    DeviceLink link;
    link.device->inject(ExtendedCommand::Protobuf, Fault::NoAnswer());
    const auto start = std::chrono::steady_clock::now();
    // Called without an argument to test the default, which is 250 ms.
    EXPECT_EQ(link.com->getClientIDSync(), std::nullopt);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 250ms + Slack);
    EXPECT_EQ(link.recorder->events(),
              (std::vector<Entry>{{APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error}}));

    // An answer later than 250 ms is too late, however long others wait.
    link.recorder->clear();
    link.device->inject(ExtendedCommand::Protobuf, Fault::Late(600ms));
    EXPECT_EQ(link.com->getClientIDSync(), std::nullopt);
    EXPECT_EQ(link.recorder->count(APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error),
              1u);
}

// A device lost while a request waits answers nothing more: the wait ends
// with the loss, not with its timeout, whoever waits (a window closing the
// device waits for its settings operations).
TEST(SyncRequestTest, AWaitEndsWhenTheDeviceIsLost) {
    DeviceLink link;
    link.device->inject(Command::RequestSerialNumber, Fault::NoAnswer());
    std::thread loss([&] {
        // Waits until the request has reached the device. Marking the driver as lost earlier could
        // make the send fail, and the test would no longer be about a wait in progress.
        link.device->waitForFrames(1, Slack);
        link.driver().disconnected = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // Were the loss ignored, this would take 20 s and miss the limit of 5 s below. The check is
    // EXPECT so that the thread is joined even when it fails; destroying a joinable std::thread
    // ends the program.
    EXPECT_EQ(link.com->getSerialNumberSync(20s), nullptr);
    loss.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, Slack);
}

TEST(SyncRequestTest, FailedSendReturnsAtOnce) {
    DeviceLink link(false); // writes to a closed driver fail
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> settings;
    EXPECT_FALSE(link.com->getSettingsSync(settings, 10s));
    EXPECT_EQ(link.com->getSerialNumberSync(10s), nullptr);
    // Either request would exceed this limit alone if it waited for an answer after its send had
    // failed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // One event for each of the two requests: a send that fails is reported, even though silence
    // after a settings request is not.
    EXPECT_EQ(
        link.recorder->count(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error), 2u);
}

} // namespace
} // namespace qorzen
