/*
 * Tests how a device hands out received messages, transmits frames and takes in internal messages.
 * The polling and transmit tests share a fixture that brings a simulated device online and clears
 * the records of that start. Reports sent by the simulator pass the read thread into the polling
 * queue and carry small marks, so order and loss show when getMessages fetches them. Transmit is
 * judged from the other end, by counting the frames that reached the simulator. The last test
 * hands messages straight to handleInternalMessage and reads back the kept values.
 */
#include "sim/test_device.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using T = APIEvent::Type;
using S = APIEvent::Severity;

namespace {

// An online device whose liveness watch is suspended, so only what a test
// sends reaches the polling queue.
struct OnlineDevice : ::testing::Test {
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
    std::shared_ptr<TestDevice> dev;
    // Holds what suppressDisconnects returned. The tests do not call it, so the watch stays
    // suspended while they run.
    std::function<void()> resume;

    void SetUp() override {
        // Set before opening, so that connection checks are answered from the start.
        AnswerConnectionChecks(*sim);
        TestModel model;
        // The model's single network; a frame for DWCAN_08 is therefore refused as unsupported in
        // the transmit test.
        model.networks = {Network(Network::NetID::DWCAN_01)};
        dev = std::make_shared<TestDevice>(sim, recorder, model);
        ASSERT_TRUE(dev->open());
        ASSERT_TRUE(dev->goOnline());
        resume = dev->suppressDisconnects();
        // The traffic of going online has to settle before the records are cleared, or late frames
        // and events would be counted as the test's own.
        ASSERT_TRUE(sim->waitIdle(1s));
        sim->clearRecords();
        recorder->clear();
    }

    // Reports distinguished by their first flag byte.
    void sendReports(std::initializer_list<uint8_t> marks) {
        for (uint8_t m : marks)
            sim->send(ResetStatusReport(m));
        ASSERT_TRUE(sim->waitIdle(1s));
        std::this_thread::sleep_for(50ms); // through the read thread
    }

    // Rebuilds the mark from three bits, so marks 0 to 7 survive the round trip; 4 comes back
    // through byte4Bit2 << 2. A message of another type gives 0xFF, which no such mark equals, so
    // an intruder shows in the list.
    static uint8_t MarkOf(const std::shared_ptr<Message>& m) {
        auto status = std::dynamic_pointer_cast<ResetStatusMessage>(m);
        if (!status)
            return 0xFF;
        return static_cast<uint8_t>(status->byte4Bit0 | status->byte4Bit1 << 1 |
                                    status->byte4Bit2 << 2);
    }
    static std::vector<uint8_t> Marks(const std::vector<std::shared_ptr<Message>>& ms) {
        std::vector<uint8_t> out;
        for (const auto& m : ms)
            out.push_back(MarkOf(m));
        return out;
    }
};

// Frames on one network; the keep-alive timer may add commands meanwhile.
size_t FramesOn(const SimulatedDevice& sim, Network::NetID id) {
    size_t n = 0;
    for (const auto& f : sim.frames())
        n += f.netId == id;
    return n;
}

// Counts the frames that take the place of plain CAN frames once a client id is set.
size_t Descriptors(const SimulatedDevice& sim) {
    size_t n = 0;
    for (const auto& f : sim.frames())
        n += f.extendedCommand() == ExtendedCommand::TransmitDescriptor;
    return n;
}

// Looks at the condition every 5 ms for about a second and returns false on expiry. The condition
// is tested before the clock, so one that already holds returns without a pause.
template <class Pred> bool WaitFor(Pred pred) {
    const auto end = Clock::now() + 1s;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::shared_ptr<CANMessage> CanFrame(Network::NetID id, uint32_t arbId = 0x123) {
    auto frame = std::make_shared<CANMessage>();
    frame->network = Network(id);
    frame->arbitrationId = arbId;
    frame->data = {1, 2, 3};
    return frame;
}

} // namespace

TEST_F(OnlineDevice, PollingQueuesInArrivalOrderAndHonoursLimitAndTimeout) {
    ASSERT_TRUE(dev->enableMessagePolling());
    std::vector<std::shared_ptr<Message>> out;
    // An empty queue with no timeout is a success with an empty list. A limit of 0 does not mean
    // "fetch none": the timed call further down gets its message with it.
    ASSERT_TRUE(dev->getMessages(out, 0, 0ms));
    EXPECT_TRUE(out.empty());

    sendReports({1, 2, 4});
    ASSERT_TRUE(dev->getMessages(out, 10, 0ms));
    EXPECT_EQ(Marks(out), (std::vector<uint8_t>{1, 2, 4}));

    sendReports({1, 2, 4});
    // Takes the two oldest and leaves 4 queued for the next call. out still held three messages
    // from the previous fetch, so its contents are replaced, not extended.
    ASSERT_TRUE(dev->getMessages(out, 2, 0ms));
    EXPECT_EQ(Marks(out), (std::vector<uint8_t>{1, 2}));
    auto [rest, ok] = dev->getMessages();
    EXPECT_TRUE(ok);
    EXPECT_EQ(Marks(rest), std::vector<uint8_t>{4});

    // A positive timeout waits for the first message; an expiry is no failure.
    sim->send(ResetStatusReport(2), 100ms);
    auto start = Clock::now();
    ASSERT_TRUE(dev->getMessages(out, 0, 2000ms));
    EXPECT_EQ(Marks(out), std::vector<uint8_t>{2});
    // The report leaves after 100 ms, so ending well before the 2 s timeout shows that its arrival
    // ended the wait.
    EXPECT_LT(Clock::now() - start, 1500ms);
    start = Clock::now();
    ASSERT_TRUE(dev->getMessages(out, 0, 150ms));
    EXPECT_TRUE(out.empty());
    EXPECT_GE(Clock::now() - start, 150ms);
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(OnlineDevice, FullQueueDropsTheOldestWithOneWarningEach) {
    dev->setPollingLimit(3);
    ASSERT_TRUE(dev->enableMessagePolling());
    // Marks 0, 1 and 2 fill the queue; 3 then pushes out 0, and 4 pushes out 1. That makes two
    // warnings and leaves 2, 3, 4.
    sendReports({0, 1, 2, 3, 4});
    EXPECT_EQ(dev->getCurrentMessageCount(), 3u);
    EXPECT_EQ(recorder->count(T::PollingMessageOverflow, S::Warning), 2u);
    std::vector<std::shared_ptr<Message>> out;
    ASSERT_TRUE(dev->getMessages(out));
    EXPECT_EQ(Marks(out), (std::vector<uint8_t>{2, 3, 4}));
}

TEST_F(OnlineDevice, PollingSwitchesAndTheirMisuse) {
    // The first filter stays when a second enable is refused.
    MessageFilter onlyStatus(Message::Type::ResetStatus);
    onlyStatus.allowInternal = true;
    ASSERT_TRUE(dev->enableMessagePolling(onlyStatus));
    EXPECT_FALSE(dev->enableMessagePolling());
    EXPECT_EQ(recorder->count(T::DeviceCurrentlyPolling, S::Error), 1u);
    // A message of another type goes in first. If it got past the filter, it would show up as 0xFF
    // ahead of the 1.
    sim->send(reply::Main51(Command::GetRTC, {1}));
    sendReports({1});
    std::vector<std::shared_ptr<Message>> out;
    ASSERT_TRUE(dev->getMessages(out));
    EXPECT_EQ(Marks(out), std::vector<uint8_t>{1});

    sendReports({2});
    EXPECT_TRUE(dev->disableMessagePolling());
    EXPECT_EQ(dev->getCurrentMessageCount(), 0u); // drained
    recorder->clear();
    EXPECT_FALSE(dev->disableMessagePolling());
    EXPECT_FALSE(dev->getMessages(out));
    EXPECT_EQ(recorder->count(T::DeviceNotCurrentlyPolling, S::Error), 2u);

    // Offline: fetching fails, and switching off leaves the queue as it was.
    ASSERT_TRUE(dev->enableMessagePolling());
    sendReports({4});
    ASSERT_TRUE(dev->goOffline());
    recorder->clear();
    // One null entry acts as a marker: a failed fetch must leave it, while a successful one would
    // replace the list.
    out.assign(1, nullptr);
    EXPECT_FALSE(dev->getMessages(out));
    EXPECT_EQ(out.size(), 1u); // untouched
    // Switching off offline returns true and still raises an error: of the two counted below, one
    // comes from the refused fetch and one from this call.
    EXPECT_TRUE(dev->disableMessagePolling());
    EXPECT_FALSE(dev->isMessagePollingEnabled());
    EXPECT_EQ(recorder->count(T::DeviceCurrentlyOffline, S::Error), 2u);
}

TEST_F(OnlineDevice, ClosedDeviceRefusesToHandOutMessages) {
    ASSERT_TRUE(dev->enableMessagePolling());
    ASSERT_TRUE(dev->close());
    EXPECT_FALSE(dev->isMessagePollingEnabled()); // close switched it off
    recorder->clear();
    std::vector<std::shared_ptr<Message>> out(2);
    EXPECT_FALSE(dev->getMessages(out));
    EXPECT_EQ(out.size(), 2u);
    // Polling is off by now too, but the error looked for is the one about the closed device, so
    // the open check must come ahead of the polling check.
    EXPECT_EQ(recorder->count(T::DeviceCurrentlyClosed, S::Error), 1u);
}

TEST_F(OnlineDevice, TransmitChecksHooksAndEncodings) {
    // Records the hooks called on it and can take a frame over, which lets the test see whether
    // transmit reached the extensions.
    auto ext = std::make_shared<RecordingExtension>(*dev);
    dev->addExtension(ext);

    // Not a transmit network: neither the extension nor the device sees it.
    EXPECT_FALSE(dev->transmit(CanFrame(Network::NetID::DWCAN_08)));
    EXPECT_EQ(recorder->count(T::UnsupportedTXNetwork, S::Error), 1u);
    EXPECT_TRUE(ext->hooks().empty());

    // Through the encoder onto the CAN network.
    ASSERT_TRUE(dev->transmit(CanFrame(Network::NetID::DWCAN_01)));
    // The simulator may see the frame only after transmit has returned, so the count is polled
    // instead of read once.
    EXPECT_TRUE(WaitFor([&] { return FramesOn(*sim, Network::NetID::DWCAN_01) == 1; }));
    EXPECT_EQ(ext->hooks(), std::vector<std::string>{"transmit"});

    // An extension that takes the frame over decides the result alone.
    for (bool result : {true, false}) {
        ext->takeOver = true;
        ext->takeOverResult = result;
        sim->clearRecords();
        EXPECT_EQ(dev->transmit(CanFrame(Network::NetID::DWCAN_01)), result);
        // With no frame expected there is nothing to wait for, so a fixed pause gives a stray one
        // time to arrive.
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(FramesOn(*sim, Network::NetID::DWCAN_01), 0u);
    }
    ext->takeOver = false;

    // With a client id the frame goes as a transmit descriptor.
    dev->setClientId(0x55);
    sim->clearRecords();
    ASSERT_TRUE(dev->transmit(CanFrame(Network::NetID::DWCAN_01)));
    EXPECT_TRUE(WaitFor([&] { return Descriptors(*sim) == 1; }));
    // The descriptor replaces the plain frame; it does not go out in addition to it.
    EXPECT_EQ(FramesOn(*sim, Network::NetID::DWCAN_01), 0u);
    // Goes back to plain frames, because the list below is judged by the frames on DWCAN_01.
    dev->setClientId(std::nullopt);

    // A list stops at its first failure.
    sim->clearRecords();
    recorder->clear();
    std::vector<std::shared_ptr<Frame>> frames = {CanFrame(Network::NetID::DWCAN_01),
                                                  CanFrame(Network::NetID::DWCAN_08),
                                                  CanFrame(Network::NetID::DWCAN_01)};
    // The first frame goes out and the second is refused, so the third is not tried: one frame on
    // DWCAN_01 instead of two.
    EXPECT_FALSE(dev->transmit(frames));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(FramesOn(*sim, Network::NetID::DWCAN_01), 1u);
    // An empty list contains no failure and so succeeds.
    EXPECT_TRUE(dev->transmit(std::vector<std::shared_ptr<Frame>>{}));

    // Offline and closed devices send nothing.
    ASSERT_TRUE(dev->goOffline());
    EXPECT_FALSE(dev->transmit(CanFrame(Network::NetID::DWCAN_01)));
    EXPECT_EQ(recorder->count(T::DeviceCurrentlyOffline, S::Error), 1u);
    ASSERT_TRUE(dev->close());
    EXPECT_FALSE(dev->transmit(CanFrame(Network::NetID::DWCAN_01)));
    EXPECT_EQ(recorder->count(T::DeviceCurrentlyClosed, S::Error), 1u);
}

// Internal handling ---------------------------------------------------------

TEST(DeviceIntake, StatusMessageFeedsTheIOValuesOnlyWhenLongEnough) {
    auto sim = std::make_shared<SimulatedDevice>();
    auto recorder = std::make_shared<EventRecorder>();
    // Messages are handed in by direct calls below, so results can be read straight after each
    // call without waiting.
    auto dev = TestDevice::Make(sim, recorder);
    auto ext = std::make_shared<RecordingExtension>(*dev);
    dev->addExtension(ext);

    auto status = [](size_t size) {
        auto m = std::make_shared<CANMessage>();
        m->network = Network(Network::NetID::Device);
        m->arbitrationId = 0x103;
        m->data.assign(size, 0);
        // Byte 31 is the last one written, so the check keeps the indexes inside the frame. Both
        // sizes used, 33 and 34, get the same values, which leaves the length as the only
        // difference between refusal and acceptance.
        if (size > 31) {
            m->data[24] = 0xE8, m->data[25] = 0x03; // 1000 counts
            m->data[26] = 0x01;
            // 0xFE has every bit set except bit 0 and must read as off, while 0x03 has bit 0 set
            // and must read as on.
            m->data[28] = 1, m->data[29] = 0xFE, m->data[30] = 0x03, m->data[31] = 0;
        }
        return m;
    };
    // At 33 bytes the values read below lie inside the frame, yet none may be kept: a short frame
    // is refused as a whole.
    dev->handleInternalMessage(status(33));
    EXPECT_EQ(recorder->count(T::PacketDecodingError, S::Warning), 1u);
    EXPECT_FALSE(dev->miscAnalogInput(0));
    EXPECT_FALSE(dev->miscDigitalPin(0));

    dev->handleInternalMessage(status(34));
    // 1000 counts times 0.01015511 gives 10.15511; the second input holds a single count.
    EXPECT_NEAR(*dev->miscAnalogInput(0), 10.15511, 1e-9);
    EXPECT_NEAR(*dev->miscAnalogInput(1), 0.01015511, 1e-12);
    EXPECT_EQ(dev->miscDigitalPin(0), true);
    EXPECT_EQ(dev->miscDigitalPin(1), false); // bit 0 only
    // Index 4 is pin 5, fed from byte 30. The report holds pins 1, 2, 5 and 6 in consecutive
    // bytes, so the indexes do not follow the byte order.
    EXPECT_EQ(dev->miscDigitalPin(4), true);
    EXPECT_EQ(dev->miscDigitalPin(5), false);
    EXPECT_FALSE(dev->miscDigitalPin(2)); // pins 3 and 4 are not in the report
    EXPECT_FALSE(dev->miscDigitalPin(3));

    // Another arbitration id is not the status message.
    auto other = status(34);
    other->arbitrationId = 0x104;
    // Would switch pin 1 off if the frame were taken; the pin still reading true shows that it was
    // ignored.
    other->data[28] = 0;
    dev->handleInternalMessage(other);
    EXPECT_EQ(dev->miscDigitalPin(0), true);

    // NetID 513 goes to the model; reset status is kept, newest first.
    auto deviceStatus = std::make_shared<RawMessage>();
    deviceStatus->network = Network(Network::NetID::DeviceStatus);
    dev->handleInternalMessage(deviceStatus);
    EXPECT_EQ(dev->deviceStatusCalls.load(), 1);
    auto first = std::make_shared<ResetStatusMessage>();
    auto second = std::make_shared<ResetStatusMessage>();
    dev->handleInternalMessage(first);
    dev->handleInternalMessage(second);
    // Shared pointers compare by address, so the very object handed in last must be the one
    // returned.
    EXPECT_EQ(dev->resetStatus(), second);
    // The six are the short and the full status frame, the one with the other id, the device
    // status and two reset statuses. Even the refused short frame reaches the extension.
    EXPECT_EQ(ext->messages.load(), 6); // every message, whatever its kind
}
