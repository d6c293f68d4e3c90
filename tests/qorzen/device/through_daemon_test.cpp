// A simulated device reached the way a real one is: found through the
// daemon, opened over the stream the daemon names, its settings block read
// and written back.

#include "qorzen/communication/communication.h"
#include "qorzen/device/device_finder.h"
#include "qorzen/device/idevice_settings.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/version_message.h"
#include "qorzen/models/model_factory.h"
#include "support/simd/private_network.h"
#include "support/simd/served_simulation.h"
#include "support/waiting.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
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

} // namespace
