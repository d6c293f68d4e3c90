#include "core/device/zentra/zentra_disk_formatter.h"
#include "core/device/zentra/zentra_runelet_script.h"
#include "support/sim_model.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace pd_testing;
using namespace qorzen;
using namespace qorzen::sim;
using memory = qor::core::runelet_script::memory_type;

class ScriptDiskTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<SimModel> model = std::make_shared<SimModel>(DeviceType::VELPell3, sim);
};

TEST_F(ScriptDiskTest, ScriptMemoryOneIsTheFlashEverythingElseTheSDCard) {
    sim->answer(Command::StartScript, {DevicePacket{Network::NetID::Device, {0}}});
    sim->answer(Command::ClearScript, {DevicePacket{Network::NetID::Device, {0}}});
    ASSERT_TRUE(model->open());
    sim->clearRecords();
    qor::core::zentra_runelet_script script{model};

    EXPECT_TRUE(script.start(memory::flash));
    EXPECT_TRUE(script.start(memory::sd_card));
    EXPECT_TRUE(script.start(static_cast<memory>(7)));
    EXPECT_TRUE(script.stop());
    std::vector<std::vector<uint8_t>> starts;
    for (const auto& f : sim->frames())
        if (f.command() == Command::StartScript)
            starts.push_back(f.arguments());
    EXPECT_EQ(starts, (std::vector<std::vector<uint8_t>>{{0}, {1}, {1}}));

    // Clearing and uploading need disk services this build lacks: they fail.
    std::istringstream image("\x07\x09\x00\x00");
    EXPECT_FALSE(script.clear(memory::flash));
    EXPECT_FALSE(script.upload(image, memory::sd_card));
}

TEST_F(ScriptDiskTest, DiskFormatterReportsFailureAndLeavesTheRecord) {
    model->disks = 2;
    ASSERT_TRUE(model->open());
    qor::core::zentra_disk_formatter formatter{model};
    EXPECT_EQ(formatter.get_disk_count(), 2u);

    qor::core::disk_details details;
    details.layout = 1;
    details.disks.resize(3);
    details.disks[2].sectors = 99;
    EXPECT_FALSE(formatter.get_details(details));
    EXPECT_EQ(details.layout, 1);
    ASSERT_EQ(details.disks.size(), 3u);
    EXPECT_EQ(details.disks[2].sectors, 99u);

    bool asked = false;
    EXPECT_FALSE(formatter.update_config(details));
    EXPECT_FALSE(formatter.format(details, [&](uint64_t, uint64_t) { return asked = true; }));
    EXPECT_FALSE(asked);
}

} // namespace
