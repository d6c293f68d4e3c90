/*
 * Exercises subscribing, setting values, unsubscribing and clearing all live data, from the
 * caller's result and events down to the requests the simulated device received. The fixture
 * installs a handler that answers with a chosen status, a status for another command, a different
 * live-data message or nothing. It has to be installed before the call whose request it answers.
 * Received frames are decoded back into small records that can be compared whole. Two tests turn
 * to the clear-all request that belongs to opening a device.
 */
#include "qorzen/event/event_manager.h"
#include "qorzen/message/live_data_message.h"
#include "qorzen/models/zentra_models.h"
#include "sim/simulated_model.h"
#include "sim/test_device.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using T = APIEvent::Type;
using S = APIEvent::Severity;
using C = LiveDataCommand;

namespace {

// What the device answers a live-data request with.
struct Reply {
    enum class Kind { Status, OtherCommand, Values, None };
    Kind kind = Kind::Status;
    // Sent only for Kind::Status. OtherCommand sends status 0 itself, so nothing but the command
    // sets it apart from a success.
    uint32_t status = 0;
};
constexpr Reply Status(uint32_t status) {
    return {Reply::Kind::Status, status};
}
constexpr Reply OtherCommand{Reply::Kind::OtherCommand};
constexpr Reply Values{Reply::Kind::Values};
constexpr Reply Silence{Reply::Kind::None};

// The live-data requests the device saw: (command, handle, argument count).
struct Request {
    uint32_t cmd, handle, count;
    // Lets EXPECT_EQ compare whole request lists, order included.
    bool operator==(const Request&) const = default;
};

// Reads a little-endian 32-bit word, so bytes 4D 00 00 00 give 77. Nothing checks the range: the
// caller must make sure that at + 3 lies within data. The top byte is widened before its shift
// because a byte of 0x80 or more, shifted by 24, exceeds the range of int.
uint32_t Word(const std::vector<uint8_t>& data, size_t at) {
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t{data[at + 3]} << 24;
}

struct LiveDataFixture : ::testing::Test {
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
    std::shared_ptr<TestDevice> dev;

    void SetUp() override {
        TestModel model;
        // Without this flag the operations are refused with LiveDataNotSupported, as the plain
        // device further down shows.
        model.liveData = true;
        dev = std::make_shared<TestDevice>(sim, recorder, model);
        // Bounds the wait for a reply, which the rows with a silent device use up.
        dev->limitReplyWaits(250ms);
        // Opens the communication rather than the device. Device opening sends a clear-all for
        // this model, and that request would show up in requests().
        ASSERT_TRUE(dev->getCommunication()->open());
    }

    // The table test calls this once per row and relies on the new handler taking the place of the
    // old one. The reply is captured by value, so the handler does not refer to the caller's
    // argument.
    void answer(Reply reply) {
        sim->on(ExtendedCommand::LiveData, [reply](const HostFrame& frame) {
            const auto data = frame.extendedData();
            // The command is the word at byte 4 and the handle the word at byte 8; both go back in
            // the status reply so that it matches the request.
            const uint32_t cmd = Word(data, 4), handle = Word(data, 8);
            switch (reply.kind) {
            case Reply::Kind::Status:
                return std::vector{reply::LiveDataStatus(handle, cmd, reply.status)};
            case Reply::Kind::OtherCommand:
                // Handle and status are those of a success and only the command is wrong: a
                // request with command 1 is answered as 2, any other as 1. The operations must
                // therefore compare the command too.
                return std::vector{reply::LiveDataStatus(handle, cmd == 1 ? 2 : 1, 0)};
            case Reply::Kind::Values: {
                std::vector<uint8_t> body;
                // Builds 16 bytes from four little-endian words, with the request's handle as the
                // third. The operations must not take this for a status: subscribe reports
                // LiveDataNoDeviceResponse, unsubscribe MessageFormattingError.
                for (uint32_t w : {1u, 3u, handle, 0u})
                    for (int shift = 0; shift < 32; shift += 8)
                        body.push_back(static_cast<uint8_t>(w >> shift));
                return std::vector{reply::Extended(ExtendedCommand::LiveData, body)};
            }
            case Reply::Kind::None:
                break;
            }
            // An empty packet list sends nothing, so the caller runs into its wait limit.
            return std::vector<DevicePacket>{};
        });
    }

    std::vector<Request> requests() const {
        std::vector<Request> out;
        for (const auto& f : sim->frames()) {
            if (f.extendedCommand() != ExtendedCommand::LiveData)
                continue;
            const auto data = f.extendedData();
            const uint32_t cmd = Word(data, 4);
            // Commands 1 and 5, subscribe and set value, carry an argument count at byte 12. For
            // others that word is not read and the count is given as 0.
            const bool counted = cmd == 1 || cmd == 5;
            out.push_back({cmd, Word(data, 8), counted ? Word(data, 12) : 0});
        }
        return out;
    }
};

// The arguments are default-made, since the tests look at their number alone. A handle of 0 makes
// subscribeLiveData assign one.
std::shared_ptr<LiveDataCommandMessage> Subscription(size_t args, uint32_t handle = 0) {
    auto m = std::make_shared<LiveDataCommandMessage>();
    m->cmd = C::Subscribe;
    m->handle = handle;
    for (size_t i = 0; i < args; ++i)
        m->args.push_back(std::make_shared<LiveDataArgument>());
    return m;
}

// Arguments and values are counted apart so that a row can make them differ: two arguments with
// one value must be refused.
std::shared_ptr<LiveDataSetValueMessage> Setting(size_t args, size_t values) {
    auto m = std::make_shared<LiveDataSetValueMessage>();
    m->cmd = C::SetValue;
    m->handle = 77;
    for (size_t i = 0; i < args; ++i)
        m->args.push_back(std::make_shared<LiveDataArgument>());
    for (size_t i = 0; i < values; ++i)
        m->values.push_back(std::make_shared<LiveDataValue>());
    return m;
}

} // namespace

TEST_F(LiveDataFixture, EachOperationJudgesItsStatusReply) {
    // The order is used below: an enumerator's value is the index into cmds.
    enum class Op { Subscribe, SetValue, Unsubscribe, ClearAll };
    // Subscribing accepts 20 arguments and refuses 0 and 21 without sending. Statuses 2 and 3 both
    // mean an invalid handle to subscribe, while a status it does not know, such as 9, counts as
    // no response. Unsubscribe and clear all turn the non-zero statuses tried here into
    // LiveDataCommandFailed. A reply for another command is no response to the first two
    // operations but a formatting error to the last two.
    struct Case {
        Op op;
        size_t args, values; // subscribe and set value; a handle to unsubscribe
        Reply reply;
        std::optional<T> event; // none: the operation succeeds
        bool sent = true;
    } cases[] = {
        {Op::Subscribe, 1, 0, Status(0), {}},
        {Op::Subscribe, 20, 0, Status(0), {}},
        {Op::Subscribe, 21, 0, Status(0), T::LiveDataInvalidArgument, false},
        {Op::Subscribe, 0, 0, Status(0), T::LiveDataInvalidArgument, false},
        {Op::Subscribe, 1, 0, Status(1), T::LiveDataCommandFailed},
        {Op::Subscribe, 1, 0, Status(2), T::LiveDataInvalidHandle},
        {Op::Subscribe, 1, 0, Status(3), T::LiveDataInvalidHandle},
        {Op::Subscribe, 1, 0, Status(4), T::LiveDataMaxSignalsReached},
        {Op::Subscribe, 1, 0, Status(9), T::LiveDataNoDeviceResponse},
        {Op::Subscribe, 1, 0, OtherCommand, T::LiveDataNoDeviceResponse},
        {Op::Subscribe, 1, 0, Values, T::LiveDataNoDeviceResponse},
        {Op::Subscribe, 1, 0, Silence, T::LiveDataNoDeviceResponse},
        {Op::SetValue, 2, 2, Status(0), {}},
        {Op::SetValue, 2, 1, Status(0), T::LiveDataInvalidArgument, false},
        {Op::SetValue, 0, 0, Status(0), T::LiveDataInvalidArgument, false},
        {Op::SetValue, 1, 1, Status(3), T::LiveDataInvalidHandle},
        {Op::SetValue, 1, 1, Status(4), T::LiveDataMaxSignalsReached},
        {Op::SetValue, 1, 1, OtherCommand, T::LiveDataNoDeviceResponse},
        {Op::Unsubscribe, 9, 0, Status(0), {}},
        {Op::Unsubscribe, 0, 0, Status(0), T::RequiredParameterNull, false},
        {Op::Unsubscribe, 9, 0, Status(1), T::LiveDataCommandFailed},
        {Op::Unsubscribe, 9, 0, Status(3), T::LiveDataCommandFailed},
        {Op::Unsubscribe, 9, 0, OtherCommand, T::MessageFormattingError},
        {Op::Unsubscribe, 9, 0, Values, T::MessageFormattingError},
        {Op::Unsubscribe, 9, 0, Silence, T::LiveDataNoDeviceResponse},
        {Op::ClearAll, 0, 0, Status(0), {}},
        {Op::ClearAll, 0, 0, Status(2), T::LiveDataCommandFailed},
        {Op::ClearAll, 0, 0, OtherCommand, T::MessageFormattingError},
        {Op::ClearAll, 0, 0, Silence, T::LiveDataNoDeviceResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "op " << static_cast<int>(c.op) << " args " << c.args << " values "
                     << c.values << " reply " << static_cast<int>(c.reply.kind) << "/"
                     << c.reply.status);
        // The answer is set and both records are emptied before the call, so what is compared
        // afterwards belongs to this row.
        answer(c.reply);
        sim->clearRecords();
        recorder->clear();
        bool result = false;
        switch (c.op) {
        case Op::Subscribe:
            result = dev->subscribeLiveData(Subscription(c.args, 5));
            break;
        case Op::SetValue:
            result = dev->setValueLiveData(Setting(c.args, c.values));
            break;
        case Op::Unsubscribe:
            // The args column holds the handle here: 9 is sent, 0 is refused beforehand.
            result = dev->unsubscribeLiveData(static_cast<uint32_t>(c.args));
            break;
        case Op::ClearAll:
            result = dev->clearAllLiveData();
            break;
        }
        EXPECT_EQ(result, !c.event);
        using Entries = std::vector<EventRecorder::Entry>;
        const Entries want = c.event ? Entries{{*c.event, S::Error}} : Entries{};
        EXPECT_EQ(recorder->events(), want);
        // Lets the simulator settle first, so that a request from a call that should have sent
        // nothing would still be counted.
        sim->waitIdle(1s);
        const auto seen = requests();
        // ASSERT guards the seen[0] below; with an unexpected number of requests the test ends
        // here and later rows do not run.
        ASSERT_EQ(seen.size(), c.sent ? 1u : 0u);
        if (!c.sent)
            continue;
        // Request commands in the order of Op: subscribe 1, set value 5, unsubscribe 2, clear all
        // 4.
        const uint32_t cmds[] = {1, 5, 2, 4};
        EXPECT_EQ(seen[0].cmd, cmds[static_cast<int>(c.op)]);
        if (c.op == Op::Subscribe || c.op == Op::SetValue) {
            EXPECT_EQ(seen[0].count, c.args);
        }
    }
}

TEST_F(LiveDataFixture, ASubscriptionWithoutAHandleGetsOneToUnsubscribeWith) {
    answer(Status(0));
    auto first = Subscription(2);
    ASSERT_TRUE(dev->subscribeLiveData(first));
    // The call writes the new handle into the caller's own message, where the caller finds it for
    // unsubscribing.
    ASSERT_NE(first->handle, 0u);
    auto second = Subscription(1);
    ASSERT_TRUE(dev->subscribeLiveData(second));
    EXPECT_NE(second->handle, first->handle);
    ASSERT_TRUE(dev->unsubscribeLiveData(first->handle));
    EXPECT_EQ(requests(),
              (std::vector<Request>{
                  {1, first->handle, 2}, {1, second->handle, 1}, {2, first->handle, 0}}));
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(LiveDataFixture, ChecksComeBeforeAnythingIsSent) {
    // A model without live data.
    auto plain = std::make_shared<TestDevice>(sim, recorder);
    // Opened so that the refusals come from the model and not from a closed device.
    ASSERT_TRUE(plain->getCommunication()->open());
    EXPECT_FALSE(plain->clearAllLiveData());
    EXPECT_FALSE(plain->subscribeLiveData(Subscription(1)));
    EXPECT_EQ(recorder->count(T::LiveDataNotSupported, S::Error), 2u);

    // A closed device.
    recorder->clear();
    ASSERT_TRUE(dev->getCommunication()->close());
    EXPECT_FALSE(dev->unsubscribeLiveData(4));
    EXPECT_EQ(recorder->events(),
              (std::vector<EventRecorder::Entry>{{T::DeviceCurrentlyClosed, S::Error}}));

    // A message the encoder refuses (a command it does not know).
    ASSERT_TRUE(dev->getCommunication()->open());
    recorder->clear();
    auto odd = Subscription(1);
    odd->cmd = C::Response;
    EXPECT_FALSE(dev->subscribeLiveData(odd));
    EXPECT_EQ(recorder->count(T::LiveDataEncoding, S::Error), 1u);
    // The call has to end at the encoder; waiting for a reply to a request that never went out
    // would add this event.
    EXPECT_EQ(recorder->count(T::LiveDataNoDeviceResponse, S::Error), 0u);
    sim->waitIdle(1s);
    // The simulator's records are not cleared in this test, so this covers the earlier refusals as
    // well.
    EXPECT_TRUE(requests().empty());
}

TEST(LiveDataAtOpen, LiveDataModelsClearItWhenTheyOpenAndRaiseNothing) {
    auto& events = EventManager::GetInstance();
    // Counts clear-all requests by the low byte of the command word, 4. The size check comes first
    // so that the byte at offset 4 is read only when the whole word is there.
    auto cleared = [](const SimulatedDevice& sim) {
        size_t n = 0;
        for (const auto& f : sim.frames())
            if (f.extendedCommand() == ExtendedCommand::LiveData && f.extendedData().size() >= 8 &&
                f.extendedData()[4] == 4)
                ++n;
        return n;
    };
    {
        events.ResetInstance();
        auto sim = std::make_shared<SimulatedDevice>();
        auto onyx3 = MakeModelOver<PlainModel<DeviceType::ONYX3>>(sim, "ZentraONYX3");
        // No handler is set here, yet opening raises no event, so the simulator's own answer to
        // the clear-all is enough.
        ASSERT_TRUE(onyx3->open());
        EXPECT_EQ(cleared(*sim), 1u);
        EXPECT_EQ(events.count(), 0u);
        EXPECT_EQ(events.getLastError().getType(), T::NoErrorFound);
        onyx3->close();
    }
    {
        events.ResetInstance();
        auto sim = std::make_shared<SimulatedDevice>();
        auto onyx2 = MakeModelOver<ZentraONYX2>(sim, "ZentraONYX2");
        ASSERT_TRUE(onyx2->open());
        // This model opens without a clear-all, so sending one depends on the model.
        EXPECT_EQ(cleared(*sim), 0u);
        EXPECT_EQ(events.count(), 0u);
        EXPECT_EQ(events.getLastError().getType(), T::NoErrorFound);
        onyx2->close();
    }
}

TEST_F(LiveDataFixture, AClearAllThatFailsAtOpenIsReportedButTheDeviceOpens) {
    answer(Silence);
    // SetUp left the communication open; closing it lets open() run from the start, including its
    // clear-all.
    ASSERT_TRUE(dev->getCommunication()->close());
    ASSERT_TRUE(dev->open());
    EXPECT_EQ(recorder->events(),
              (std::vector<EventRecorder::Entry>{{T::LiveDataNoDeviceResponse, S::Error}}));
    EXPECT_EQ(requests(), (std::vector<Request>{{4, 0, 0}}));
    dev->close();
}
