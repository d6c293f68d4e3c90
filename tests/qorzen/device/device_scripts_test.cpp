#include "qorzen/device/device.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/script_status_message.h"
#include "support/sim_model.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace pd_testing;
using namespace qorzen;
using namespace qorzen::sim;

// Errors raised on this thread are kept as its last error.
APIEvent::Type LastError() {
    return EventManager::GetInstance().getLastError().getType();
}

// The 66-byte script status reply.
DevicePacket ScriptStatusReply(bool running, uint16_t half46, uint16_t half48, uint8_t byte58) {
    std::vector<uint8_t> b(66);
    b[0] = running ? 0x04 : 0x00;
    b[46] = static_cast<uint8_t>(half46);
    b[47] = static_cast<uint8_t>(half46 >> 8);
    b[48] = static_cast<uint8_t>(half48);
    b[49] = static_cast<uint8_t>(half48 >> 8);
    b[58] = byte58;
    return DevicePacket{Network::NetID::ScriptStatus, b, DevicePacket::Form::Long};
}

class ScriptTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<SimModel> model = std::make_shared<SimModel>(DeviceType::VELPell3, sim);
};

TEST_F(ScriptTest, StatusIsRequestedAndDecoded) {
    sim->answer(Command::ScriptStatus, {ScriptStatusReply(true, 0x0102, 512, 3)});
    ASSERT_TRUE(model->open());
    auto status = model->getScriptStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isRuneletRunning);
    EXPECT_EQ(status->recordHalf46, 0x0102);
    EXPECT_EQ(status->recordHalf48, 512);
    EXPECT_EQ(status->recordByte58, 3);
}

TEST_F(ScriptTest, StartNamesTheMemoryAndStopNeedsAnAnswer) {
    const DevicePacket ack{Network::NetID::Device, {0x00}};
    sim->answer(Command::StartScript, {ack});
    ASSERT_TRUE(model->open());
    sim->clearRecords();

    EXPECT_TRUE(model->startScript(Disk::MemoryType::Flash));
    EXPECT_TRUE(model->startScript(Disk::MemoryType::SD));
    std::vector<std::vector<uint8_t>> args;
    for (const auto& f : sim->frames())
        if (f.command() == Command::StartScript)
            args.push_back(f.arguments());
    EXPECT_EQ(args, (std::vector<std::vector<uint8_t>>{{0}, {1}}));

    EXPECT_FALSE(model->stopScript());
    EXPECT_EQ(LastError(), APIEvent::Type::NoDeviceResponse);
    sim->answer(Command::ClearScript, {ack});
    EXPECT_TRUE(model->stopScript());
}

TEST_F(ScriptTest, ClosedDeviceAndMissingServicesFail) {
    EXPECT_FALSE(model->startScript(Disk::MemoryType::Flash));
    EXPECT_EQ(LastError(), APIEvent::Type::DeviceCurrentlyClosed);
    EXPECT_FALSE(model->stopScript());
    EXPECT_EQ(LastError(), APIEvent::Type::DeviceCurrentlyClosed);

    // Clearing and uploading are not there yet.
    ASSERT_TRUE(model->open());
    std::istringstream script("script");
    EXPECT_FALSE(model->clearScript(Disk::MemoryType::Flash));
    EXPECT_EQ(LastError(), APIEvent::Type::NotSupported);
    EXPECT_FALSE(model->uploadRunelet(script, Disk::MemoryType::SD));
    EXPECT_EQ(LastError(), APIEvent::Type::NotSupported);
    // A model without disks has no layout to read, write or format.
    EXPECT_EQ(model->getDiskDetails(std::chrono::milliseconds(100)), nullptr);
    EXPECT_EQ(LastError(), APIEvent::Type::DiskFormatNotSupported);
    EXPECT_FALSE(model->forceDiskConfigUpdate(DiskDetails{}));
    EXPECT_EQ(LastError(), APIEvent::Type::DiskFormatNotSupported);
    EXPECT_FALSE(model->formatDisk(
        DiskDetails{}, [](uint64_t, uint64_t) { return Device::DiskFormatDirective::Continue; },
        std::chrono::milliseconds(500)));
    EXPECT_EQ(LastError(), APIEvent::Type::DiskFormatNotSupported);
}

} // namespace
