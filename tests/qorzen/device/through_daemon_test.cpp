// A simulated device reached the way a real one is: found through the
// daemon, opened over the stream the daemon names, its settings block read
// and written back.

#include "qorzen/communication/communication.h"
#include "qorzen/device/idevice_settings.h"
#include "qorzen/device_finder.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/version_message.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/model_table.h"
#include "sim/simd/served_simulation.h"
#include "tests/support/simd/private_network.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;

namespace {

constexpr const char* Serial = "O31234"; // a Zentra ONYX 3

// A block that no default and no all-zero block can be mistaken for.
std::vector<uint8_t> PatternBlock(size_t size) {
    std::vector<uint8_t> block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<uint8_t>(i * 7 + 3);
    return block;
}

class ThroughDaemonTest : public testing::Test {
protected:
    void SetUp() override {
        const ModelRule* rule = ModelFactory::FindRule(Serial);
        ASSERT_TRUE(rule && rule->make) << "no model class made for " << Serial;
        ::unsetenv("VAVEZIVIR_USE_TETHERD");
        simulated->configure([](DeviceState& state) {
            state.serial = Device::SerialStringToNum(Serial);
            state.mainVersion = {9, 2};
            state.secondaryVersions = {reply::Version{4, 1}, std::nullopt};
            state.settingsBlock = PatternBlock(64);
        });
        BehaveAsAttached(*simulated);
        daemon.addDevice(Serve(simulated, Serial));
        ASSERT_TRUE(daemon.start());
    }

    std::shared_ptr<Device> find() {
        const auto found = DeviceFinder::FindAll();
        if (found.size() != 1 || found[0]->getSerial() != Serial) {
            ADD_FAILURE() << "the daemon's device was not found";
            return nullptr;
        }
        return found[0];
    }

    OpenReplyWait patient{PatientReply};
    std::shared_ptr<SimulatedDevice> simulated = std::make_shared<SimulatedDevice>();
    StandInDaemon daemon;
};

TEST_F(ThroughDaemonTest, OpensAndReadsIdentityAndVersions) {
    const auto device = find();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->getRecord().type, DeviceType::ONYX3);
    ASSERT_TRUE(device->open());
    EXPECT_TRUE(daemon.streamConnected(Serial));

    const auto serial = device->getCommunication()->getSerialNumberSync(1000ms);
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->serial, Serial);

    const auto versions = device->getCommunication()->getVersionsSync(1000ms);
    ASSERT_TRUE(versions);
    ASSERT_EQ(versions->size(), 3u);
    EXPECT_EQ((*versions)[0], (DeviceAppVersion{9, 2}));
    EXPECT_EQ((*versions)[1], (DeviceAppVersion{4, 1}));
    EXPECT_FALSE((*versions)[2]);
    // Opening asked for them too.
    EXPECT_EQ(device->getVersions(), *versions);

    EXPECT_TRUE(device->close());
    EXPECT_FALSE(daemon.streamConnected(Serial));
    EXPECT_EQ(daemon.count(Serial), 0);
}

TEST_F(ThroughDaemonTest, AChangedSettingsBlockIsStoredByTheDevice) {
    const auto device = find();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->open());
    const auto settings = device->getSettings();
    ASSERT_TRUE(settings);
    // Opening read the block once.
    ASSERT_TRUE(settings->blockLoaded);
    EXPECT_EQ(settings->editableBlock, PatternBlock(64));

    settings->editableBlock[5] ^= 0xFF;
    settings->editableBlock[63] = 0x00;
    const auto changed = settings->editableBlock;
    ASSERT_TRUE(settings->apply(false));
    EXPECT_EQ(simulated->state().settingsBlock, changed);

    // Read back through the daemon, the change is what the device now holds.
    ASSERT_TRUE(settings->refresh());
    EXPECT_EQ(settings->deviceBlock, changed);
    EXPECT_TRUE(device->close());
}

// A device closed by an owner that still holds it is found again as the same
// object, unless its link was lost before the close (which clears the
// driver's mark): then its serial, still served, is a new object that opens,
// and the old one's later close leaves the new one open.
TEST_F(ThroughDaemonTest, ALostDeviceStillHeldIsNotFoundAgain) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost, then closed" : "closed");
        const auto device = find();
        ASSERT_TRUE(device);
        ASSERT_TRUE(device->open());
        if (lost) {
            daemon.dropStream(Serial);
            ASSERT_TRUE(Eventually([&] { return device->isDisconnected(); }));
        }
        device->close();
        ASSERT_FALSE(device->isDisconnected());
        const auto again = find();
        ASSERT_TRUE(again);
        if (!lost) {
            EXPECT_EQ(again, device);
            continue;
        }
        ASSERT_NE(again, device) << "the lost object was handed out again";
        ASSERT_TRUE(again->open());
        device->close();
        EXPECT_TRUE(again->isOpen());
        const auto serial = again->getCommunication()->getSerialNumberSync(1000ms);
        ASSERT_TRUE(serial);
        EXPECT_EQ(serial->serial, Serial);
        EXPECT_TRUE(again->close());
    }
}

// Closing right after going online: the frames close queues (network off)
// still reach the device before the stream ends, every time.
TEST_F(ThroughDaemonTest, CloseWritesNetworkOffBeforeTheStreamEnds) {
    const auto device = find();
    ASSERT_TRUE(device);
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        simulated->clearRecords();
        ASSERT_TRUE(device->open());
        ASSERT_TRUE(device->goOnline());
        ASSERT_TRUE(device->close());
        std::vector<uint8_t> last_enable;
        for (const auto& frame : simulated->frames())
            if (frame.command() == Command::EnableNetworkCommunication)
                last_enable = frame.arguments();
        ASSERT_FALSE(last_enable.empty()) << "no network frame at all";
        EXPECT_EQ(last_enable[0], 0) << "the last network frame did not turn the networks off";
    }
}

// Five models served as simd serves them, each closed right after a
// settings read: every close must leave the device with its networks off
// and its LED showing offline before the link ends.
class CloseAfterSettingsRead : public testing::Test {
protected:
    static constexpr std::array<const char*, 5> Models = {"ZentraONYX2", "ZentraONYX3", "VELTessel",
                                                          "VELMarl", "VELLark2"};
    // Online long enough for the read thread to sit idle; the keep-alive's
    // period is far longer.
    static constexpr auto Hold = 30ms;

    struct Served {
        std::string serial;
        std::shared_ptr<SimulatedDevice> simulated;
        std::shared_ptr<Device> device;
    };

    void SetUp() override {
        ::unsetenv("VAVEZIVIR_USE_TETHERD");
        for (const char* model : Models) {
            const ModelRule* rule = ModelFactory::FindRuleFor(model);
            const ModelInfo* info = ModelInfo::Find(model);
            ASSERT_TRUE(rule && info) << model;
            const std::string serial = ModelFactory::ExampleSerial(*rule);
            const uint32_t number = Device::SerialStringToNum(serial);
            std::shared_ptr<SimulatedDevice> simulated;
            try {
                simulated = SimulateModel(*info, number);
            } catch (const std::runtime_error&) {
                // A build without the settings layouts (ThreadSanitizer's)
                // cannot write the model's block: any block of its size does.
                simulated = SimulateModel(*info, number, std::vector<uint8_t>(info->structureSize));
            }
            daemon.addDevice(Serve(simulated, serial));
            served.push_back({serial, simulated, nullptr});
        }
        ASSERT_TRUE(daemon.start());
        std::map<std::string, std::shared_ptr<Device>> found;
        for (auto& device : DeviceFinder::FindAll())
            found[device->getSerial()] = device;
        for (auto& entry : served) {
            entry.device = found[entry.serial];
            ASSERT_TRUE(entry.device && entry.device->getSettings()) << entry.serial;
        }
    }

    // The LED state, sent as a device-network message (00 06 state).
    static std::optional<uint8_t> LedState(const HostFrame& frame) {
        const auto& p = frame.payload;
        if (frame.netId != Network::NetID::Device || p.size() != 3 || p[0] != 0x00 || p[1] != 0x06)
            return std::nullopt;
        return p[2];
    }

    // The frames the device had when its link ended: after the last "network
    // on", a "network off" and then an LED state other than online's.
    static testing::AssertionResult LeftOffline(const std::vector<HostFrame>& frames,
                                                size_t atDetach) {
        std::optional<size_t> on, off, led;
        for (size_t i = 0; i < atDetach && i < frames.size(); ++i) {
            const auto command = frames[i].command();
            const auto arguments = frames[i].arguments();
            if (command == Command::EnableNetworkCommunication && !arguments.empty()) {
                (arguments[0] == 1 ? on : off) = i;
                if (arguments[0] == 1)
                    off.reset(), led.reset();
            } else if (const auto state = LedState(frames[i]); state && off && *state != 0x10) {
                led = i;
            }
        }
        if (!on)
            return testing::AssertionFailure() << "the networks were never turned on";
        if (!off)
            return testing::AssertionFailure() << "no network off after the networks went on";
        if (!led)
            return testing::AssertionFailure() << "no offline LED after network off";
        return testing::AssertionSuccess();
    }

    void closeRounds(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            auto& entry = served[static_cast<size_t>(round) % served.size()];
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << entry.serial);
            entry.simulated->clearRecords();
            ASSERT_TRUE(entry.device->open());
            ASSERT_TRUE(entry.device->getSettings()->refresh());
            ASSERT_TRUE(entry.device->goOnline());
            std::this_thread::sleep_for(Hold);
            ASSERT_TRUE(entry.device->getSettings()->refresh());
            ASSERT_TRUE(entry.device->close());
            const auto detached = entry.simulated->framesAtDetach();
            ASSERT_EQ(detached.size(), 1u);
            EXPECT_TRUE(LeftOffline(entry.simulated->frames(), detached[0]));
        }
    }

    OpenReplyWait patient{PatientReply};
    SettingsReadWait patientRead{PatientReply};
    StandInDaemon daemon;
    std::vector<Served> served;
};

// Threads that keep every core busy for their life.
class BusyCores {
public:
    BusyCores() {
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back([this] {
                while (!stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores() {
        stop = true;
        for (auto& thread : threads)
            thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

TEST_F(CloseAfterSettingsRead, EveryCloseTurnsTheNetworksOffOnAnIdleMachine) {
    closeRounds(30);
}

TEST_F(CloseAfterSettingsRead, EveryCloseTurnsTheNetworksOffWhileTheCoresAreBusy) {
    const BusyCores busy;
    closeRounds(30);
}

} // namespace
