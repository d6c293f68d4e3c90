/*
 * Checks a device's request services against a simulated device: a test scripts the simulation's
 * answers, makes the call, then compares the returned value, the frames the simulation saw and the
 * events that were recorded. The fixture hands one simulation and one recorder to the devices it
 * makes, so traffic and events of different devices land in the same records, and tests clear them
 * where earlier entries would blur a check. Calls that should be answered run under a raised wait
 * so that a slow machine does not fail them. Most silent ones keep their short waits, which bounds
 * the time a test spends on a missing reply.
 */
#include "qorzen/base/runelet_network.h"
#include "qorzen/message/extended_response_message.h"
#include "qorzen/message/main51_message.h"
#include "sim/test_device.h"
#include "tests/support/waiting.h"

#include <array>
#include <chrono>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using T = APIEvent::Type;
using S = APIEvent::Severity;

namespace {

// A wired device whose communication is open; nothing else runs.
struct ServiceFixture : ::testing::Test {
    // Shared by the devices that fresh() makes, so a fault or answer set here applies to whichever
    // of them asks next. Members are destroyed in reverse order, so the fixture releases dev
    // before these two.
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
    std::shared_ptr<TestDevice> dev;

    void SetUp() override { dev = fresh({}); }

    // With openIt false the device is wired but closed, for the tests of closed behaviour. A
    // failed open only marks the test as failed and the device is still returned, because a fatal
    // ASSERT cannot be used in a function that returns a value.
    std::shared_ptr<TestDevice> fresh(TestModel model, bool openIt = true) {
        auto d = std::make_shared<TestDevice>(sim, recorder, std::move(model));
        if (openIt) {
            EXPECT_TRUE(d->getCommunication()->open());
        }
        return d;
    }

    // The extended commands (code, data) the device saw.
    std::vector<std::pair<ExtendedCommand, std::vector<uint8_t>>> extended() const {
        // Frames that carry no extended command are skipped, so the result keeps the sending order
        // but not the positions within sim->frames().
        std::vector<std::pair<ExtendedCommand, std::vector<uint8_t>>> out;
        for (const auto& f : sim->frames())
            if (auto code = f.extendedCommand())
                out.emplace_back(*code, f.extendedData());
        return out;
    }
    std::vector<uint8_t> commands() const { return CommandsSent(*sim); }
    // Needed before checking that nothing was sent: absence cannot be awaited, so a stray frame
    // gets time to show up first.
    void settle() {
        sim->waitIdle(1s);
        std::this_thread::sleep_for(30ms);
    }
    // Makes `call`, whose requests the device answers: each waits for its
    // answer, however loaded the machine (the shipped 50 and 100 ms can pass
    // before it is read; an answer ends the wait). Silent requests are made
    // without it and keep the shipped waits.
    template <class F> static auto answered(F&& call) {
        // The floor is lifted only after call() has returned its result, since locals are
        // destroyed after the return expression is evaluated.
        const ReplyWaitFloor floor(AnsweredReply);
        return call();
    }
};

// Uses timegm, which reads the fields as UTC, so the expected values do not depend on the time
// zone of the machine. A tm counts years from 1900 and months from 0, hence the two subtractions.
Device::ClockTime Utc(int year, int month, int day, int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return Device::ClockTime(std::chrono::seconds(timegm(&tm)));
}

} // namespace

TEST(ExtendedResponseFilter, MatchesOneCommandAndOptionallyOneResponse) {
    auto reply = [](uint16_t cmd, int32_t response) {
        auto m = std::make_shared<ExtendedResponseMessage>();
        m->command = static_cast<ExtendedCommand>(cmd);
        m->response = response;
        return m;
    };
    ExtendedResponseFilter filter(ExtendedCommand::Protobuf);
    EXPECT_EQ(filter.messageType, Message::Type::ExtendedResponse);
    EXPECT_TRUE(filter.allowInternal);
    // With no response set, the response value is not looked at, so 3 passes. A different command,
    // another message type and a null pointer are each refused.
    EXPECT_TRUE(filter.match(reply(0x41, 3)));
    EXPECT_FALSE(filter.match(reply(0x40, 0)));
    EXPECT_FALSE(filter.match(std::make_shared<Main51Message>()));
    EXPECT_FALSE(filter.match(nullptr));
    filter.response = 3;
    EXPECT_TRUE(filter.match(reply(0x41, 3)));
    EXPECT_FALSE(filter.match(reply(0x41, 4)));
    // Without a command the response alone decides: 0x10 is not the Protobuf command, yet its
    // response 3 matches.
    filter.command.reset();
    EXPECT_TRUE(filter.match(reply(0x10, 3)));
}

TEST_F(ServiceFixture, HardwareInfo) {
    // The year is little-endian: 0xE9, 0x07 is 0x07E9, which is 2025. The 2 right after it is the
    // major hardware revision, and the last byte, 4, is the minor bootloader version.
    sim->answer(
        Command::RequestHardwareInfo,
        {reply::Main51(Command::RequestHardwareInfo, {0, 15, 12, 0xE9, 0x07, 2, 1, 0, 3, 4})});
    auto info = answered([&] { return dev->getHardwareInfo(100ms); });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->manufactureDate.year, 2025);
    EXPECT_EQ(info->hardwareRevision.major, 2);
    EXPECT_EQ(info->bootloaderVersion.minor, 4);
    EXPECT_EQ(commands(), std::vector<uint8_t>{0xB7});
    EXPECT_TRUE(recorder->events().empty());

    // No reply is a timeout, not a missing response.
    sim->answer(Command::RequestHardwareInfo, {});
    // Not wrapped in answered(), so the silent request gives up after its own short wait instead
    // of the raised one.
    EXPECT_FALSE(dev->getHardwareInfo(100ms));
    EXPECT_EQ(recorder->count(T::Timeout, S::Error), 1u);
    EXPECT_EQ(recorder->count(T::NoDeviceResponse, S::Error), 0u);

    auto closed = fresh({}, false);
    sim->clearRecords();
    recorder->clear();
    // The open check ends the call at once: the closed event is the only entry, with no timeout
    // behind it.
    EXPECT_FALSE(closed->getHardwareInfo(100ms));
    EXPECT_EQ(recorder->events(),
              (std::vector<EventRecorder::Entry>{{T::DeviceCurrentlyClosed, S::Error}}));
}

TEST_F(ServiceFixture, MACAddresses) {
    const std::array<uint8_t, 6> serialMac{0, 0xFC, 0x70, 1, 2, 3};
    sim->configure([&](DeviceState& s) { s.mac = serialMac; });
    const std::array<uint8_t, 6> macA{1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> body = {1, 0, 1, 0};
    body.insert(body.end(), macA.begin(), macA.end());
    sim->answer(ExtendedCommand::GetAllMACAddresses,
                {reply::Extended(ExtendedCommand::GetAllMACAddresses, body)});

    auto all = answered([&] { return dev->getMACAddresses(); });
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at(NetIDFromRuneletNetwork(1)), macA);
    EXPECT_EQ(commands(), std::vector<uint8_t>{0xF0});

    // Silence falls back to the serial-number reply's address, quietly.
    sim->answer(ExtendedCommand::GetAllMACAddresses, {});
    sim->clearRecords();
    // Also left unwrapped, because the first of its two requests goes unanswered and a raised
    // floor would stretch that wait.
    auto fallback = dev->getMACAddresses();
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback.at(Network::NetID::Ethernet_01), serialMac);
    // The order matters: the serial number is asked for only after the address query has had its
    // chance.
    EXPECT_EQ(commands(), (std::vector<uint8_t>{0xF0, 0xA1}));

    // A model without the query asks only for the serial number.
    TestModel noQuery;
    noQuery.allMACAddresses = false;
    auto plain = fresh(noQuery);
    sim->clearRecords();
    EXPECT_EQ(answered([&] { return plain->getMACAddresses(); }).size(), 1u);
    EXPECT_EQ(commands(), std::vector<uint8_t>{0xA1});
    // A serial-number reply without an address gives an empty map, not an entry with a made-up
    // address.
    sim->configure([](DeviceState& s) { s.mac.reset(); });
    EXPECT_TRUE(answered([&] { return plain->getMACAddresses(); }).empty());
    // The recorder has not been cleared since the test began, so this covers the silent query, the
    // model without the query and the missing address together.
    EXPECT_TRUE(recorder->events().empty());

    // Closed, with the query: one event and nothing sent.
    auto closed = fresh({}, false);
    sim->clearRecords();
    EXPECT_TRUE(closed->getMACAddresses().empty());
    EXPECT_EQ(recorder->events(),
              (std::vector<EventRecorder::Entry>{{T::DeviceCurrentlyClosed, S::Error}}));
    settle();
    EXPECT_TRUE(sim->frames().empty());
}

TEST_F(ServiceFixture, SupportedFeaturesAndPCBSerial) {
    // The features are a bit set: 0b101 has bits 0 and 2 set, which gives features 0 and 2.
    sim->answer(
        ExtendedCommand::GetSupportedFeatures,
        {reply::Extended(ExtendedCommand::GetSupportedFeatures, {1, 0, 3, 0, 0b101, 0, 0, 0})});
    auto features = answered([&] { return dev->getSupportedFeatures(); });
    ASSERT_TRUE(features);
    EXPECT_EQ(*features, (std::set<SupportedFeature>{static_cast<SupportedFeature>(0),
                                                     static_cast<SupportedFeature>(2)}));
    EXPECT_EQ(extended().at(0).first, ExtendedCommand::GetSupportedFeatures);
    EXPECT_TRUE(extended().at(0).second.empty());

    sim->answer(ExtendedCommand::GetSupportedFeatures, {});
    EXPECT_FALSE(dev->getSupportedFeatures());
    EXPECT_EQ(recorder->count(T::NoDeviceResponse, S::Error), 1u);

    // No open check: a closed device sends (and fails), then has no reply.
    auto closed = fresh({}, false);
    recorder->clear();
    EXPECT_FALSE(closed->getSupportedFeatures());
    EXPECT_EQ(recorder->count(T::NoDeviceResponse, S::Error), 1u);

    std::array<uint8_t, 16> board;
    // The bytes run from 0xB0 to 0xBF, all different, so a shifted or reordered copy would not
    // compare equal.
    for (size_t i = 0; i < board.size(); ++i)
        board[i] = static_cast<uint8_t>(0xB0 + i);
    recorder->clear();
    EXPECT_FALSE(answered([&] { return dev->getPCBSerial(); })); // the default reply carries none
    sim->answer(Command::RequestSerialNumber,
                {reply::SerialNumber(sim->state().serial, std::array<uint8_t, 6>{}, board)});
    EXPECT_EQ(answered([&] { return dev->getPCBSerial(); }),
              std::vector<uint8_t>(board.begin(), board.end()));
    sim->answer(Command::RequestSerialNumber, {});
    EXPECT_FALSE(dev->getPCBSerial());
    // Unlike the feature query, a missing board serial is quiet: neither the reply without one nor
    // the silence raised an event.
    EXPECT_TRUE(recorder->events().empty());
}

// A test's wait floor reaches every request service, also those that ask
// the link directly, and a device's limit still cuts it short.
TEST_F(ServiceFixture, TheWaitFloorAndLimitReachEveryRequestService) {
    std::array<uint8_t, 16> board{};
    board.fill(0xB5);
    sim->answer(Command::RequestSerialNumber,
                {reply::SerialNumber(sim->state().serial, std::array<uint8_t, 6>{}, board)});
    sim->answer(ExtendedCommand::GetSupportedFeatures,
                {reply::Extended(ExtendedCommand::GetSupportedFeatures, {1, 0, 1, 0, 1, 0, 0, 0})});
    sim->answer(
        Command::RequestHardwareInfo,
        {reply::Main51(Command::RequestHardwareInfo, {0, 15, 12, 0xE9, 0x07, 2, 1, 0, 3, 4})});
    // Pairs each request, which the loops use to aim a fault, with the call that sends it. The
    // call is reduced to whether a value came back, so that services with different return types
    // fit in one table.
    const struct {
        const char* name;
        RequestKey request;
        std::function<bool(TestDevice&)> answered;
    } cases[] = {
        {"disk information", Command::GetLogicalDiskInfo,
         [](TestDevice& d) {
             return d.getLogicalDiskSize().has_value();
         }},
        {"board serial", Command::RequestSerialNumber,
         [](TestDevice& d) {
             return d.getPCBSerial().has_value();
         }},
        {"supported features", ExtendedCommand::GetSupportedFeatures,
         [](TestDevice& d) {
             return d.getSupportedFeatures().has_value();
         }},
        {"hardware information", Command::RequestHardwareInfo,
         [](TestDevice& d) {
             return d.getHardwareInfo(100ms) != nullptr;
         }},
    };
    // Later than every shipped wait of these (50 and 100 ms).
    constexpr auto late = 300ms;
    // Stays in force to the end of the test, so the second loop runs with both the floor and the
    // limit set and shows which of them wins.
    const ReplyWaitFloor floor(AnsweredReply);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An answer after 300 ms comes too late for the shipped waits, so the call can succeed
        // only if the floor reached this service.
        sim->inject(c.request, Fault::Late(late));
        EXPECT_TRUE(c.answered(*dev));
    }
    // Unanswered, each gives up at the limit, not at the floor.
    dev->limitReplyWaits(20ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->inject(c.request, Fault::NoAnswer());
        const auto start = Clock::now();
        EXPECT_FALSE(c.answered(*dev));
        // If a service ignored the 20 ms limit, it would sit out the whole floor and fail this
        // bound.
        EXPECT_LT(Clock::now() - start, AnsweredReply);
    }
}

TEST_F(ServiceFixture, SendOnlyServices) {
    // The default model does not offer a reboot, so the call is refused with an event.
    EXPECT_FALSE(dev->reboot(true));
    EXPECT_EQ(recorder->count(T::NotSupported, S::Error), 1u);

    TestModel rebootable;
    rebootable.reboot = true;
    auto r = fresh(rebootable);
    EXPECT_TRUE(r->reboot(true));
    EXPECT_TRUE(r->reboot(false));

    std::array<uint8_t, 16> key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i + 1);
    EXPECT_TRUE(r->sendSPIPortKeyOperation(2, SPIPortKeyMessage::Operation{0}, key));
    // These calls do not wait for an answer, so they can return before the simulation has seen the
    // frames. Stop here if the three do not arrive, as the comparison below needs them all.
    ASSERT_TRUE(sim->waitForFrames(3, 2s));

    // Four bytes precede the key, and the first argument of the call, 2, is the second of them.
    // The sixteen key bytes follow in their own order.
    std::vector<uint8_t> spi = {0, 2, 0, 0};
    spi.insert(spi.end(), key.begin(), key.end());
    using E = ExtendedCommand;
    EXPECT_EQ(extended(), (std::vector<std::pair<E, std::vector<uint8_t>>>{
                              {E::Reboot, {1}}, {E::Reboot, {0}}, {E::SPIPortKey, spi}}));

    auto closed = fresh(rebootable, false);
    EXPECT_FALSE(closed->reboot(true));
}

TEST_F(ServiceFixture, ClockRoundTripAndAnswers) {
    // The device keeps what it is set to and reports it on NetID 40.
    std::vector<uint8_t> stored;
    // Held by both handlers while they replace or copy stored, so a clock read cannot copy a
    // half-written value.
    std::mutex lock;
    sim->on(Command::SetRTC, [&](const HostFrame& f) {
        std::lock_guard lk(lock);
        stored = f.arguments();
        return std::vector{reply::Main51(Command::SetRTC, {1})};
    });
    sim->on(Command::GetRTC, [&](const HostFrame&) {
        std::lock_guard lk(lock);
        return std::vector{DevicePacket{Network::NetID::TEALGetRTC, stored}};
    });

    const auto sunday = Utc(2025, 3, 9, 14, 5, 7);
    ASSERT_TRUE(answered([&] { return dev->setRTC(sunday + 750ms); }));
    // After a leading zero come second 7, minute 5, hour 14, weekday, day 9, month 3 and year 25.
    // The weekday counts Sunday as 1, and the year is kept as two digits.
    EXPECT_EQ(stored, (std::vector<uint8_t>{0x00, 0x07, 0x05, 0x0E, 0x01, 0x09, 0x03, 0x19}));
    EXPECT_EQ(dev->getRTC(), sunday); // whole seconds only

    // Years outside the device's century come back inside it.
    ASSERT_TRUE(answered([&] { return dev->setRTC(Utc(1999, 6, 1, 0, 0, 0)); }));
    // 1999 is stored as 99 and read back as 2099. 2156 below is stored as 0, not 56: it lies 256
    // years after 1900, which is 0 in a single byte, and it reads back as 2000.
    EXPECT_EQ(stored.at(7), 99);
    EXPECT_EQ(dev->getRTC(), Utc(2099, 6, 1, 0, 0, 0));
    ASSERT_TRUE(answered([&] { return dev->setRTC(Utc(2156, 6, 1, 0, 0, 0)); }));
    EXPECT_EQ(stored.at(7), 0);
    EXPECT_EQ(dev->getRTC(), Utc(2000, 6, 1, 0, 0, 0));
    EXPECT_TRUE(recorder->events().empty());

    // Replies of the wrong length are no time, and raise nothing.
    for (size_t size : {7u, 9u}) {
        sim->answer(Command::GetRTC,
                    {DevicePacket{Network::NetID::TEALGetRTC, std::vector<uint8_t>(size, 1)}});
        EXPECT_FALSE(dev->getRTC()) << size;
    }
    EXPECT_TRUE(recorder->events().empty());

    // One row for each way the device can react to setting the clock. With one or two bytes the
    // first byte is the verdict, and a 0 is a plain refusal without an event. No bytes or three
    // are a formatting error.
    struct Answer {
        // An empty vector is a reply with no body, which is different from no reply at all.
        std::optional<std::vector<uint8_t>> data; // none: no answer
        bool result;
        std::optional<T> event;
    } answers[] = {
        {std::vector<uint8_t>{1}, true, {}},
        {std::vector<uint8_t>{0}, false, {}},
        {std::vector<uint8_t>{1, 0}, true, {}},
        {std::vector<uint8_t>{}, false, T::MessageFormattingError},
        {std::vector<uint8_t>{1, 2, 3}, false, T::MessageFormattingError},
        {std::nullopt, false, T::NoDeviceResponse},
    };
    for (const auto& a : answers) {
        recorder->clear();
        sim->answer(Command::SetRTC, a.data ? std::vector{reply::Main51(Command::SetRTC, *a.data)}
                                            : std::vector<DevicePacket>{});
        const auto set = [&] {
            return dev->setRTC(sunday);
        };
        // Only the rows with a reply get the raised wait; the silent row would otherwise have to
        // sit it out.
        EXPECT_EQ(a.data ? answered(set) : set(), a.result);
        if (a.event) {
            EXPECT_EQ(recorder->events(),
                      (std::vector<EventRecorder::Entry>{{*a.event, S::Error}}));
        } else {
            EXPECT_TRUE(recorder->events().empty());
        }
    }

    // No open check: on a closed device the send fails and nothing is awaited.
    auto closed = fresh({}, false);
    recorder->clear();
    const auto start = Clock::now();
    EXPECT_FALSE(closed->getRTC());
    EXPECT_LT(Clock::now() - start, 1s);
}

// Identity, networks and versions ------------------------------------------

TEST_F(ServiceFixture, ChipVersionsFromComponentsOrApplicationVersions) {
    const ChipID main = ChipID::ONYX3_ZCHIP, second = ChipID::ONYX3_SCHIP,
                 third = ChipID::ONYX3_LinuxFlash;
    // Each answered request waits for its answer, however loaded the machine.
    const OpenReplyWait answered(AnsweredReply);
    TestModel model;
    model.chips = {{main, true, "ZCHIP", "", 0, 0, {}},
                   {second, true, "SCHIP", "", 1, 0, {}},
                   {third, false, "Linux", "", 2, 0, {}}};
    auto d = fresh(model);

    // Without component versions: the application versions of the chips
    // that report one, where an entry holds a value.
    d->setVersions({DeviceAppVersion{3, 7}, std::nullopt, DeviceAppVersion{9, 9}});
    auto reports = d->getChipVersions(false);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, main);
    EXPECT_EQ(reports[0].name, "ZCHIP");
    EXPECT_EQ(std::tie(reports[0].major, reports[0].minor, reports[0].maintenance),
              std::make_tuple(3, 7, 0));
    d->setVersions({DeviceAppVersion{3, 7}}); // index 1 lies outside
    EXPECT_EQ(d->getChipVersions(false).size(), 1u);

    auto comp = [](ChipID id, uint32_t v, bool valid = true) {
        return ComponentVersion{valid, 0, static_cast<uint32_t>(id), v, 0, 0};
    };
    // Deliberately out of chip order, with two entries for the main chip and an invalid one for
    // the third. The value is packed one byte per part, and its size decides where the parts
    // begin: 0x0102 is 1.2, 0x00010203 is 1.2.3 and 0x01020304 is 1.2.3.4.
    d->setComponentVersions({comp(second, 0x0102), comp(main, 0x00010203), comp(main, 0x01020304),
                             comp(third, 0x0A0B0C0D, false), comp(third, 0x05)});
    reports = d->getChipVersions(false);
    struct Want {
        ChipID id;
        uint8_t major, minor, maintenance, build;
    };
    // Reports follow the order of the model's chips, not that of the list; both main entries are
    // kept in their own order and the invalid one is dropped. The third chip appears although it
    // reports no application version, and its 0x05 reads as 0.5.
    const Want want[] = {
        {main, 1, 2, 3, 0}, {main, 1, 2, 3, 4}, {second, 1, 2, 0, 0}, {third, 0, 5, 0, 0}};
    ASSERT_EQ(reports.size(), std::size(want));
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].id, want[i].id) << i;
        EXPECT_EQ(
            std::tie(reports[i].major, reports[i].minor, reports[i].maintenance, reports[i].build),
            std::tie(want[i].major, want[i].minor, want[i].maintenance, want[i].build))
            << i;
    }

    // A refresh that gets an answer replaces the list; silence keeps it.
    sim->configure([&](DeviceState& s) {
        s.components = {{true, 0, 0, static_cast<uint32_t>(main), 0x0203, 0}};
    });
    reports = d->getChipVersions(true);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(std::tie(reports[0].major, reports[0].minor), std::make_tuple(2, 3));
    sim->inject(ExtendedCommand::GetComponentVersions, Fault{Fault::Kind::NoAnswer});
    {
        // Shortens the wait for this block only, since the outer one would make the silent request
        // last far longer.
        const OpenReplyWait silent(20ms);
        EXPECT_FALSE(d->refreshComponentVersions());
    }
    // Still the single entry from the refresh before, so a failed refresh has not emptied the
    // list.
    EXPECT_EQ(d->getComponentVersions().size(), 1u);
    // Support is judged by the list itself: once it is empty, the device counts as having no
    // component versions.
    d->setComponentVersions({});
    EXPECT_FALSE(d->supportsComponentVersions());
}

TEST_F(ServiceFixture, NetworksByTypeAndNumber) {
    TestModel model;
    // The Ethernet network sits between the two CAN ones to show that numbering runs within a type
    // and skips the others.
    model.networks = {Network(Network::NetID::DWCAN_01), Network(Network::NetID::Ethernet_01),
                      Network(Network::NetID::DWCAN_08)};
    auto d = fresh(model, false);
    const auto can = Network(Network::NetID::DWCAN_01).getType();
    EXPECT_EQ(d->getNetworkCountByType(can), 2u);
    // Numbers start at 1, so DWCAN_08 is number 2 by its place in the model, not by its name. Both
    // 0 and a number past the last give the Invalid network instead of failing.
    EXPECT_EQ(d->getNetworkByNumber(can, 1).getNetID(), Network::NetID::DWCAN_01);
    EXPECT_EQ(d->getNetworkByNumber(can, 2).getNetID(), Network::NetID::DWCAN_08);
    EXPECT_EQ(d->getNetworkByNumber(can, 3).getNetID(), Network::NetID::Invalid);
    EXPECT_EQ(d->getNetworkByNumber(can, 0).getNetID(), Network::NetID::Invalid);
    // The wiring puts the device's own network behind the model's.
    EXPECT_TRUE(d->isSupportedRXNetwork(Network(Network::NetID::Device)));
    EXPECT_TRUE(d->isSupportedTXNetwork(Network(Network::NetID::Ethernet_01)));
    EXPECT_FALSE(d->isSupportedTXNetwork(Network(Network::NetID::SWCAN_01)));

    EXPECT_EQ(d->getTimestampResolution(), 25);
    d->setWriteBlocks(false);
    EXPECT_FALSE(d->getCommunication()->driver->blockWhenFull);
    // Both calls must hand out the same object, not a list rebuilt for each call.
    EXPECT_EQ(&d->getChipInfo(), &d->getChipInfo());
    EXPECT_EQ(d->describe(), "Test Device " + TestDevice::SerialOf(*sim));
}
