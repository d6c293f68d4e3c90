/*
 * Runs a device object against a simulated device to check network locking, the TC10, gPTP and PHY
 * register calls, and what a missing capability or a closed device does to them. A test builds its
 * device over the fixture's simulator and recorder, scripts the reply, makes the call, then
 * compares the return value, the frames the simulator received and the events reported. Devices
 * made within one test share that simulator and recorder. Both accumulate records, so a test
 * clears them before a step whose traffic or events it counts.
 */
#include "commands/network/v1/mutex.pb.h"
#include "common/v1/proto_header.pb.h"
#include "qorzen/message/codec/hardware_ethernet_phy_register_packet.h"
#include "qorzen/protocol/protoapi.h"
#include "sim/test_device.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using T = APIEvent::Type;
using S = APIEvent::Severity;
using Entries = std::vector<EventRecorder::Entry>;
using NetID = Network::NetID;

namespace {

// The deadline is tested after pred has failed, so pred runs at least once and a condition that
// already holds succeeds whatever the timeout. Since pred runs repeatedly, it must be free of side
// effects.
template <class Pred> bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 2s) {
    const auto end = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// One network-mutex request as the device read it.
struct MutexRequest {
    // Kept beside the message because PUT or GET stands in the protocol header, not in the mutex
    // message itself.
    int apiCommand;
    commands::network::v1::NetworkMutex message;
};

// Re-exports members of the base so that tests can read the assigned client id and the callback
// handle directly.
struct ServiceDevice : TestDevice {
    using TestDevice::assignedClientId;
    using TestDevice::networkMutexCallbackHandle;
    using TestDevice::TestDevice;
    // Returns a copy made under the lock, so a test can compare it at leisure while lock reports
    // go on changing the device's set.
    std::unordered_set<NetID> locked() const {
        std::lock_guard lk(lockedNetworksMutex);
        return lockedNetworks;
    }
};

struct MutexFixture : ::testing::Test {
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();

    std::shared_ptr<ServiceDevice> make(TestModel model, bool openIt = true) {
        auto d = std::make_shared<ServiceDevice>(sim, recorder, std::move(model));
        // Several tests leave the device silent and sit out the reply wait; the cap keeps those
        // cases short.
        d->limitReplyWaits(250ms);
        if (openIt) {
            // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
            // this function has to return the device.
            EXPECT_TRUE(d->getCommunication()->open());
        }
        return d;
    }
    // Passing nullopt gives a device without a client id, which the tests of that precondition
    // need.
    std::shared_ptr<ServiceDevice> mutexDevice(std::optional<uint32_t> clientId = 77) {
        TestModel model;
        model.networkMutex = true;
        // In requests and reports DWCAN_01 appears as id 1 and DWCAN_08 as id 2, not 8.
        model.networks = {Network(NetID::DWCAN_01), Network(NetID::DWCAN_08)};
        auto d = make(model);
        d->setClientId(clientId);
        return d;
    }

    std::vector<MutexRequest> mutexRequests() const {
        // Lets the simulator finish with what it has received; reading the frames earlier could
        // miss the last request.
        sim->waitIdle(1s);
        std::vector<MutexRequest> out;
        for (const auto& f : sim->frames()) {
            if (f.extendedCommand() != ExtendedCommand::Protobuf)
                continue;
            const auto data = f.extendedData();
            common::v1::ProtoHeader header;
            MutexRequest request;
            // A frame counts only if it parses and its header names the network mutex protocol.
            // Others are skipped without a failure, so a malformed request shows up as a wrong
            // size in the caller's check.
            if (protoapi::parseReply(data, header, request.message) &&
                header.proto_id() == common::v1::PROTO_ID_NETWORK_MUTEX) {
                request.apiCommand = header.api_command();
                out.push_back(std::move(request));
            }
        }
        return out;
    }
    // The code is part of the simulator's state and holds for later requests until it is set
    // again, so one call covers several locks.
    void respond(int32_t code) {
        sim->configure([code](DeviceState& s) { s.networkMutexResponse = code; });
    }
};

std::vector<int> Ids(const commands::network::v1::NetworkMutex& m) {
    return {m.network_ids().begin(), m.network_ids().end()};
}

} // namespace

TEST_F(MutexFixture, WithoutTheProtocolEveryOperationIsRefusedAndNothingSent) {
    auto dev = make({});
    // With a client id in place, the missing protocol is the one reason left for a refusal.
    dev->setClientId(5);
    EXPECT_FALSE(dev->lockNetworks({NetID::DWCAN_01}, 1, 2, NetworkMutexType::Shared, [](auto) {}));
    EXPECT_FALSE(dev->lockAllNetworks(1, 2, NetworkMutexType::Shared, {}));
    EXPECT_FALSE(dev->unlockNetworks({NetID::DWCAN_01}));
    EXPECT_FALSE(dev->unlockAllNetworks());
    EXPECT_FALSE(dev->getNetworkMutexStatus(NetID::DWCAN_01));
    // One event for each of the five calls above.
    EXPECT_EQ(recorder->events(), Entries(5, {T::NotSupported, S::Error}));
    // An empty frame list proves something only after the simulator had time to take in whatever
    // was sent.
    sim->waitIdle(1s);
    EXPECT_TRUE(sim->frames().empty());
}

TEST_F(MutexFixture, LocksCarryTheClientIdAndAcceptMinusFourUnlocksDoNot) {
    auto dev = mutexDevice();
    // Atomic because the test thread polls it while message callbacks may count on another thread.
    std::atomic<int> seen{0};
    // Makes a new callback on each use, so the two locks register separately and a single report
    // raises the count by two.
    auto counting = [&seen] {
        return [&seen](std::shared_ptr<Message>) {
            ++seen;
        };
    };
    // Responses 0 and -4 both grant a lock. A refusal and silence both give no id, but they differ
    // in the events checked below.
    struct Case {
        const char* name;
        std::optional<int32_t> response; // none: the device is silent
        bool accepted;
    } cases[] = {{"accepted", 0, true},
                 {"also accepted", -4, true},
                 {"refused", 5, false},
                 {"silent", std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        sim->clearRecords();
        seen = 0;
        // The fault count of 2 covers the two lock calls that follow, one reply withheld for each.
        if (c.response)
            respond(*c.response);
        else
            sim->inject(ExtendedCommand::Protobuf, Fault::NoAnswer(), 2);
        auto some = dev->lockNetworks({NetID::DWCAN_08, NetID::DWCAN_01}, 7, 900,
                                      NetworkMutexType::TxExclusive, counting());
        auto all = dev->lockAllNetworks(8, 901, NetworkMutexType::FullyExclusive, counting());
        EXPECT_EQ(some.has_value(), c.accepted);
        EXPECT_EQ(all.has_value(), c.accepted);
        // A refusal that the device answered is an ordinary result without an event. Silence is
        // reported once per call, hence two entries.
        EXPECT_EQ(recorder->events(),
                  c.response ? Entries{} : Entries(2, {T::NoDeviceResponse, S::Error}));

        const auto requests = mutexRequests();
        // The requests arrive even when the device does not answer, so this holds for the silent
        // case too. ASSERT guards the indexing below.
        ASSERT_EQ(requests.size(), 2u);
        const auto& lock = requests[0].message;
        EXPECT_EQ(requests[0].apiCommand, common::v1::PROTO_API_CMD_PUT);
        // The call named DWCAN_08 first, yet the ids are expected in ascending order.
        EXPECT_EQ(Ids(lock), (std::vector<int>{1, 2}));
        EXPECT_EQ(lock.client_id(), 77u);
        EXPECT_EQ(lock.priority(), 7u);
        EXPECT_EQ(lock.ttl(), 900u);
        EXPECT_EQ(lock.type(), commands::network::v1::TxExclusive);
        EXPECT_FALSE(lock.global());
        const auto& lockAll = requests[1].message;
        EXPECT_TRUE(lockAll.global());
        // Locking all and unlocking all both set the global flag; release tells them apart.
        EXPECT_FALSE(lockAll.release());
        EXPECT_EQ(lockAll.type(), commands::network::v1::FullyExclusive);

        // Only an accepted lock keeps its callback.
        sim->send(reply::NetworkMutexReport({1}, 4));
        if (c.accepted) {
            // One report reaches both callbacks, so the count goes from 0 to 2.
            EXPECT_TRUE(WaitFor([&] { return seen == 2; }));
            // The id a lock returns is the handle of its callback. Both are removed here, or they
            // would also count the report sent in the next case.
            EXPECT_TRUE(dev->getCommunication()->removeMessageCallback(*some));
            EXPECT_TRUE(dev->getCommunication()->removeMessageCallback(*all));
        } else {
            sim->waitIdle(1s);
            // A callback that must not come cannot be waited for, so the test allows a short grace
            // period before looking at the count.
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(seen, 0);
        }
    }

    // Without a callback there is no id, accepted or not.
    recorder->clear();
    for (int32_t code : {0, 5}) {
        respond(code);
        // Code 0 gives no id here either, so for a caller without a callback an empty result does
        // not mean that the device refused.
        EXPECT_FALSE(dev->lockNetworks({NetID::DWCAN_01}, 1, 1, NetworkMutexType::Shared, {}));
    }
    EXPECT_TRUE(recorder->events().empty());

    // Unlocking is stricter than locking: of these responses 0 alone succeeds, while -4, which
    // grants a lock, makes an unlock return false.
    struct Unlock {
        std::optional<int32_t> response;
        bool result;
    } unlocks[] = {{0, true}, {-4, false}, {1, false}, {std::nullopt, false}};
    for (const auto& u : unlocks) {
        recorder->clear();
        sim->clearRecords();
        if (u.response)
            respond(*u.response);
        else
            sim->inject(ExtendedCommand::Protobuf, Fault::NoAnswer(), 2);
        // Both calls run under the same response, so naming one network and naming all of them
        // must give the same result.
        EXPECT_EQ(dev->unlockNetworks({NetID::DWCAN_08}), u.result);
        EXPECT_EQ(dev->unlockAllNetworks(), u.result);
        EXPECT_EQ(recorder->events(),
                  u.response ? Entries{} : Entries(2, {T::NoDeviceResponse, S::Error}));
        const auto requests = mutexRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(Ids(requests[0].message), std::vector<int>{2});
        EXPECT_TRUE(requests[0].message.release());
        EXPECT_FALSE(requests[0].message.global());
        EXPECT_TRUE(requests[1].message.release());
        EXPECT_TRUE(requests[1].message.global());
        EXPECT_EQ(requests[1].message.client_id(), 77u);
    }
}

TEST_F(MutexFixture, LocksNeedAClientIdTheStatusDoesNot) {
    auto dev = mutexDevice(std::nullopt);
    EXPECT_FALSE(dev->lockNetworks({NetID::DWCAN_01}, 1, 1, NetworkMutexType::Shared, [](auto) {}));
    EXPECT_FALSE(dev->unlockAllNetworks());
    // The missing id is found before anything is sent: one event per call, and no request at the
    // device.
    EXPECT_EQ(recorder->events(), Entries(2, {T::RequiredParameterNull, S::Error}));
    EXPECT_TRUE(mutexRequests().empty());

    recorder->clear();
    auto status = dev->getNetworkMutexStatus(NetID::DWCAN_08);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->networks, std::set<NetID>{NetID::DWCAN_08});
    const auto requests = mutexRequests();
    ASSERT_EQ(requests.size(), 1u);
    // A status query is a GET, where the locks are sent as PUT, and it works on this device
    // although no client id was set.
    EXPECT_EQ(requests[0].apiCommand, common::v1::PROTO_API_CMD_GET);
    EXPECT_EQ(Ids(requests[0].message), std::vector<int>{2});

    // Silence is no status, and no event.
    sim->inject(ExtendedCommand::Protobuf, Fault::NoAnswer());
    EXPECT_FALSE(dev->getNetworkMutexStatus(NetID::DWCAN_08));
    // The lock and unlock calls differ here: they report NoDeviceResponse for the same fault.
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(MutexFixture, OnlineLocksTheTransmitNetworksAndOfflineUnlocksThemFirst) {
    // Gives the device a status report to read when it asks for one during the steps below.
    sim->on(Command::RequestStatusUpdate,
            [](const HostFrame&) { return std::vector{ResetStatusReport()}; });
    // Starts without a client id, so the 0x1234 expected below can only come from going online.
    auto dev = mutexDevice(std::nullopt);
    ASSERT_TRUE(dev->goOnline());
    EXPECT_EQ(dev->assignedClientId, 0x1234u);
    // The handle belongs to the callback that follows lock reports; the events sent below rely on
    // it being registered.
    ASSERT_TRUE(dev->networkMutexCallbackHandle);

    auto requests = mutexRequests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& lock = requests[0].message;
    EXPECT_EQ(Ids(lock), (std::vector<int>{0, 1, 2})); // the device's own network too
    EXPECT_EQ(lock.client_id(), 0x1234u);
    EXPECT_EQ(lock.priority(), 0xFFFFFFFFu);
    EXPECT_EQ(lock.ttl(), 0xFFFFFFFFu);
    EXPECT_EQ(lock.type(), commands::network::v1::Shared);

    // The lock events move the first network they name in and out.
    auto event = [&](std::vector<uint16_t> networks, uint8_t kind) {
        sim->send(reply::NetworkMutexReport(networks, kind));
        // Idle means that the simulator is done, not that the device object has handled the
        // report, so the expected changes are polled for with WaitFor.
        sim->waitIdle(1s);
    };
    event({2, 1}, 4); // acquired: the lowest, DWCAN_01
    event({2}, 4);
    // The report {2, 1} contributes DWCAN_01 alone and {2} contributes DWCAN_08, which makes two.
    ASSERT_TRUE(WaitFor([&] { return dev->locked().size() == 2; }));
    event({1}, 3); // queued changes nothing
    event({1}, 0); // released
    // Of the two reports for network 1, kind 3 leaves the set alone and kind 0 takes DWCAN_01 out,
    // so DWCAN_08 remains.
    ASSERT_TRUE(
        WaitFor([&] { return dev->locked() == std::unordered_set<NetID>{NetID::DWCAN_08}; }));
    event({2}, 2); // preempted
    ASSERT_TRUE(WaitFor([&] { return dev->locked().empty(); }));
    event({1}, 4);
    event({1}, 1); // expired
    ASSERT_TRUE(WaitFor([&] { return dev->locked().empty(); }));
    event({}, 4); // names no network
    // The expected outcome is no change, so there is no condition to poll for; the pause gives a
    // wrong insertion time to show.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(dev->locked().empty());

    // Drops the traffic of going online, so that the order below covers going offline alone.
    sim->clearRecords();
    ASSERT_TRUE(dev->goOffline());
    EXPECT_FALSE(dev->assignedClientId);
    // Unlock all, then network traffic off.
    auto order = [&] {
        std::vector<std::string> out;
        for (const auto& f : sim->frames()) {
            if (f.extendedCommand() == ExtendedCommand::Protobuf)
                out.push_back("unlock");
            else if (f.command() == Command::EnableNetworkCommunication)
                out.push_back(f.arguments().at(0) ? "enable" : "disable");
        }
        return out;
    };
    EXPECT_TRUE(WaitFor([&] { return order().size() >= 2; }));
    // Comparing the whole list catches swapped steps as well as an extra unlock or a stray enable.
    EXPECT_EQ(order(), (std::vector<std::string>{"unlock", "disable"}));
    requests = mutexRequests();
    // A single global release covers every network, so no request per network is expected.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].message.global());
    EXPECT_TRUE(requests[0].message.release());

    // The callback went with the online state.
    event({1}, 4);
    std::this_thread::sleep_for(20ms);
    // Kind 4 added DWCAN_01 while the device was online; with the callback gone the same report
    // has no effect.
    EXPECT_TRUE(dev->locked().empty());
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(MutexFixture, TC10RequestsSendTheNetIdLittleEndian) {
    TestModel model;
    model.tc10 = true;
    auto dev = make(model);
    // The two bytes differ, so a swapped order would show: 0x0211 has to go out as 0x11, 0x02.
    const auto net = static_cast<NetID>(0x0211);
    struct Case {
        ExtendedCommand cmd;
        // Wraps each request as a plain call, so wake and sleep go through the same checks.
        std::function<bool()> call;
    } cases[] = {{ExtendedCommand::RequestTC10Wake,
                  [&] {
                      return dev->requestTC10Wake(net);
                  }},
                 {ExtendedCommand::RequestTC10Sleep, [&] {
                      return dev->requestTC10Sleep(net);
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cmd));
        // Any extended reply answers them; only its response code counts.
        for (auto [answered, code, result] :
             {std::tuple{c.cmd, 0, true}, std::tuple{c.cmd, 3, false},
              std::tuple{ExtendedCommand::GetDiskDetails, 0, true}}) {
            sim->clearRecords();
            // The answer is registered for the command sent, while the reply inside may carry
            // another one: in the third case a wake request gets a GetDiskDetails reply with code
            // 0 and still succeeds.
            sim->answer(c.cmd, {reply::ExtendedResult(answered, code)});
            EXPECT_EQ(c.call(), result);
            sim->waitIdle(1s);
            ASSERT_EQ(sim->frames().size(), 1u);
            EXPECT_EQ(sim->frames()[0].extendedCommand(), c.cmd);
            EXPECT_EQ(sim->frames()[0].extendedData(), (std::vector<uint8_t>{0x11, 0x02}));
        }
        // An empty answer list makes the device take the request and stay silent.
        sim->answer(c.cmd, {});
        EXPECT_FALSE(c.call());
    }
    // One entry for the silent wake and one for the silent sleep. The refusals with code 3 added
    // none.
    EXPECT_EQ(recorder->events(), Entries(2, {T::NoDeviceResponse, S::Error}));

    recorder->clear();
    sim->answer(ExtendedCommand::GetTC10Status,
                {reply::Extended(ExtendedCommand::GetTC10Status, {0xA5, 0x5A})});
    auto status = dev->getTC10Status(net);
    ASSERT_TRUE(status);
    // The two reply bytes differ, so mixing up the fields would show.
    EXPECT_EQ(status->statusByte4, 0xA5);
    EXPECT_EQ(status->statusByte5, 0x5A);
    sim->answer(ExtendedCommand::GetTC10Status, {});
    EXPECT_FALSE(dev->getTC10Status(net));
    EXPECT_EQ(recorder->events(), Entries(1, {T::NoDeviceResponse, S::Error}));

    // Without TC10 nothing is sent.
    auto plain = make({});
    // Cleared after the second device was made, because opening it may leave records of its own in
    // the shared simulator and recorder.
    recorder->clear();
    sim->clearRecords();
    EXPECT_FALSE(plain->requestTC10Wake(net));
    EXPECT_FALSE(plain->requestTC10Sleep(net));
    EXPECT_FALSE(plain->getTC10Status(net));
    EXPECT_EQ(recorder->events(), Entries(3, {T::NotSupported, S::Error}));
    sim->waitIdle(1s);
    EXPECT_TRUE(sim->frames().empty());
}

TEST_F(MutexFixture, GPTPStatusChecksCapabilityThenOpen) {
    TestModel model;
    model.gptp = true;
    auto dev = make(model);
    // A body with the first timestamp only still decodes.
    std::vector<uint8_t> body(10, 0);
    body[2] = 0x34; // seconds, low byte
    sim->answer(ExtendedCommand::GPTPStatus, {reply::Extended(ExtendedCommand::GPTPStatus, body)});
    auto status = dev->getGPTPStatus(500ms);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->firstTimestamp.seconds, 0x34u);
    // The flag tells the caller that the reply ended early and that fields beyond the first
    // timestamp were not filled from it.
    EXPECT_TRUE(status->shortReply);
    sim->waitIdle(1s);
    ASSERT_EQ(sim->frames().size(), 1u);
    // The request is the bare command without a body.
    EXPECT_TRUE(sim->frames()[0].extendedData().empty());
    EXPECT_TRUE(recorder->events().empty());

    sim->answer(ExtendedCommand::GPTPStatus, {});
    EXPECT_FALSE(dev->getGPTPStatus(500ms));
    EXPECT_EQ(recorder->events(), Entries(1, {T::NoDeviceResponse, S::Error}));

    recorder->clear();
    EXPECT_FALSE(make({})->getGPTPStatus(500ms));
    EXPECT_FALSE(make({}, false)->getGPTPStatus(500ms)); // capability first
    EXPECT_FALSE(make(model, false)->getGPTPStatus(500ms));
    // The second device is closed and also lacks gPTP, yet it reports GPTPNotSupported, which
    // shows that the capability is tested first. The third has the capability, so its closed state
    // comes to light.
    EXPECT_EQ(recorder->events(), (Entries{{T::GPTPNotSupported, S::Error},
                                           {T::GPTPNotSupported, S::Error},
                                           {T::DeviceCurrentlyClosed, S::Error}}));
}

TEST_F(MutexFixture, PHYRegisterMessagesGoOutOnlyWhenTheyEncode) {
    TestModel model;
    model.ethPhyRegControl = true;
    auto dev = make(model);
    // The encoder carries a support flag of its own, apart from the model's ethPhyRegControl, and
    // the test sets it by hand.
    dev->getCommunication()->encoder->ethPhySupported = true;

    EthPhyMessage message;
    // The last argument is the register value: 0 in this request, 0x1234 in the answer built
    // below.
    ASSERT_TRUE(message.appendPhyMessage(false, false, 3, 0, 2, 0));
    std::vector<uint8_t> request;
    // Encoded separately from the send, as the bytes that the frame's arguments are later compared
    // with.
    ASSERT_TRUE(HardwareEthernetPhyRegisterPacket::EncodeFromMessage(message, request, {}));
    // The device answers with the same batch, the value read filled in.
    EthPhyMessage answered;
    ASSERT_TRUE(answered.appendPhyMessage(false, false, 3, 0, 2, 0x1234));
    std::vector<uint8_t> answer;
    ASSERT_TRUE(HardwareEthernetPhyRegisterPacket::EncodeFromMessage(answered, answer, {}));
    sim->answer(Command::PHYControlRegisters, {DevicePacket{NetID::EthPhyControl, answer}});

    auto reply = dev->sendEthPhyMsg(message, 500ms);
    ASSERT_TRUE(reply);
    // Guards the access to the first entry on the next line.
    ASSERT_EQ(reply->getMessageCount(), 1u);
    EXPECT_EQ(reply->phyMessages[0]->clause22.registerValue, 0x1234);
    const auto sent = FramesOf(*sim, Command::PHYControlRegisters);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].arguments(), request);
    EXPECT_TRUE(recorder->events().empty());

    // An empty message is refused by its encoder and never sent.
    sim->clearRecords();
    EXPECT_FALSE(dev->sendEthPhyMsg(EthPhyMessage{}, 500ms));
    // A single entry also shows that the call did not go on to wait for a reply, which would have
    // added NoDeviceResponse.
    EXPECT_EQ(recorder->events(), Entries(1, {T::RequiredParameterNull, S::Error}));
    sim->answer(Command::PHYControlRegisters, {});
    recorder->clear();
    EXPECT_FALSE(dev->sendEthPhyMsg(message, 500ms));
    EXPECT_EQ(recorder->events(), Entries(1, {T::NoDeviceResponse, S::Error}));

    recorder->clear();
    EXPECT_FALSE(make(model, false)->sendEthPhyMsg(message, 500ms));
    EXPECT_FALSE(make({})->sendEthPhyMsg(message, 500ms));
    // Each device fails one condition: the first is closed but has the capability, the second is
    // open but lacks it. The order of the two checks is therefore left open here, unlike in the
    // gPTP test.
    EXPECT_EQ(recorder->events(), (Entries{{T::DeviceCurrentlyClosed, S::Error},
                                           {T::EthPhyRegisterControlNotAvailable, S::Error}}));
}
