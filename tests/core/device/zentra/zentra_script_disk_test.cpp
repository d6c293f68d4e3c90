/*
 * Drives the script and disk formatter components against simulated devices and compares what
 * reaches the device, or its simulated disks, with what the caller asked for. The ScriptDiskTest
 * cases use a bare TestDevice with canned or served answers, while the upload test builds a full
 * ZentraONYX2 model with a script engine behind it. Records are cleared just before the calls of
 * interest, so that the traffic of opening does not count.
 */
#include "core/device/zentra/zentra_disk_formatter.h"
#include "core/device/zentra/zentra_runelet_script.h"
#include "qorzen/models/zentra_models.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_model.h"
#include "sim/simulated_script_engine.h"
#include "sim/test_device.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using memory = qor::core::runelet_script::memory_type;

class ScriptDiskTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<TestDevice> model = std::make_shared<TestDevice>(DeviceType::VELPell3, sim);
};

// The location travels as one argument byte, 0 for flash and 1 for the SD card. The cast value 7
// is no named location and must still go out as 1.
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
    // Only the StartScript frames are collected, because stop() also sends a request to the
    // device.
    std::vector<std::vector<uint8_t>> starts;
    for (const auto& f : sim->frames())
        if (f.command() == Command::StartScript)
            starts.push_back(f.arguments());
    EXPECT_EQ(starts, (std::vector<std::vector<uint8_t>>{{0}, {1}, {1}}));
}

TEST(ScriptComponentTest, UploadsClearsStartsAndStopsOnAModel) {
    // A Zentra ONYX 2 keeps its script at 0x240000 of flash.
    auto sim = std::make_shared<SimulatedDevice>();
    BehaveAsAttached(*sim);
    sim->serveDisks();
    SimulatedScriptEngine engine{*sim};
    // The value 0x0203 matches the third and fourth bytes of the image below, 03 02, read low byte
    // first.
    engine.set(10, 0x0203);
    auto model = MakeModelOver<ZentraONYX2>(sim, "ZentraONYX2");
    ASSERT_TRUE(model->open());
    qor::core::zentra_runelet_script script{model};

    // The image is 704 bytes, the four leading bytes and 700 of body, so it does not end on a
    // 512-byte boundary.
    const std::string bytes = std::string("\x07\x09\x03\x02", 4) + std::string(700, 'r');
    std::istringstream image(bytes);
    ASSERT_TRUE(script.upload(image, memory::flash));
    const auto stored = sim->disk(0).read(0x240000, bytes.size());
    EXPECT_EQ(std::string(stored.begin(), stored.end()), bytes);
    // Uploading alone must not run the script; the engine starts only with start().
    EXPECT_FALSE(engine.running());
    EXPECT_TRUE(script.start(memory::flash));
    EXPECT_TRUE(engine.running());
    EXPECT_TRUE(script.stop());
    EXPECT_FALSE(engine.running());
    EXPECT_EQ(engine.starts(), 1u);

    ASSERT_TRUE(script.clear(memory::flash));
    // Cleared flash reads back as 0xCD. The refused upload below is held against the same pattern,
    // so a write into these first 512 bytes would show.
    EXPECT_EQ(sim->disk(0).read(0x240000, 512), std::vector<uint8_t>(512, 0xCD));

    // An image for another engine is refused and leaves the flash alone.
    std::istringstream other(std::string("\x07\x09\x04\x02", 4) + std::string(700, 'x'));
    EXPECT_FALSE(script.upload(other, memory::flash));
    EXPECT_EQ(sim->disk(0).read(0x240000, 512), std::vector<uint8_t>(512, 0xCD));
    model->close();
}

// The device form of a two-disk layout: disk 0 present and in the layout.
std::vector<uint8_t> TwoDiskLayout() {
    DiskDetails layout;
    layout.layout = 2;
    layout.disks = {{true, true, true, 0x10000, 512}, {false, false, false, 0, 0}};
    return DiskDetails::Encode(layout);
}

TEST_F(ScriptDiskTest, DiskFormatterReadsWritesAndFormatsTheDisks) {
    model->answers.disks = 2;
    sim->serveDisks();
    sim->configure([](DeviceState& state) {
        state.diskDetails = TwoDiskLayout();
        // Each pair is a busy mark and the sectors still to do. The formatter turns the second
        // into sectors done: 0x10000 - 0x1000 = 0xF000. The final {0, 0} ends the format and is
        // reported as complete.
        state.formatProgress = {{1, 0x10000}, {1, 0x8000}, {1, 0x1000}, {0, 0}};
    });
    ASSERT_TRUE(model->open());
    qor::core::zentra_disk_formatter formatter{model};
    // A short interval keeps the test from waiting between the progress polls.
    formatter.poll_interval = std::chrono::milliseconds(1);
    EXPECT_EQ(formatter.get_disk_count(), 2u);

    qor::core::disk_details details;
    ASSERT_TRUE(formatter.get_details(details));
    EXPECT_EQ(details.layout, 2);
    EXPECT_EQ(details.format_options, 0);
    ASSERT_EQ(details.disks.size(), 2u);
    EXPECT_TRUE(details.disks[0].present && details.disks[0].initialized);
    EXPECT_TRUE(details.disks[0].in_mask);
    EXPECT_EQ(details.disks[0].sectors, 0x10000u);
    EXPECT_EQ(details.disks[0].bytes_per_sector, 512u);
    EXPECT_FALSE(details.disks[1].present || details.disks[1].in_mask);

    // Both disks in the layout, a full format (bit 0 of the options).
    details.disks[1].in_mask = true;
    details.format_options = 0x01;
    ASSERT_TRUE(formatter.update_config(details));
    // The device takes the layout a moment after it went out.
    EXPECT_TRUE(Eventually([&] {
        const auto written = sim->state().diskDetails;
        // Byte 2 is the disk mask, one bit for each disk: disk 0 gives 0x01 and disk 1 gives 0x02,
        // together 0x03. Byte 14 carries the format options.
        return written.size() == 184 && written[2] == 0x03 && written[14] == 0x01;
    }));

    std::vector<std::pair<uint64_t, uint64_t>> progress;
    EXPECT_TRUE(formatter.format(details, [&](uint64_t done, uint64_t total) {
        progress.emplace_back(done, total);
        return true;
    }));
    // Three reports come from four progress records: the first, with all 0x10000 sectors left,
    // produces no report of zero done.
    EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{
                            {0x8000, 0x10000}, {0xF000, 0x10000}, {0x10000, 0x10000}}));

    // Stopping sends the cancel request and counts as done.
    sim->clearRecords();
    // Returning false from the callback asks for the stop.
    EXPECT_TRUE(formatter.format(details, [](uint64_t, uint64_t) { return false; }));
    EXPECT_TRUE(Eventually([&] {
        size_t cancels = 0;
        for (const auto& frame : sim->frames())
            cancels += frame.extendedCommand() == ExtendedCommand::DiskFormatCancel;
        return cancels == 1;
    }));
}

TEST_F(ScriptDiskTest, DiskFormatterReportsFailureAndLeavesTheRecord) {
    model->answers.disks = 2;
    // A layout record cut short.
    sim->answer(ExtendedCommand::GetDiskDetails,
                {reply::Extended(ExtendedCommand::GetDiskDetails, std::vector<uint8_t>(40))});
    ASSERT_TRUE(model->open());
    qor::core::zentra_disk_formatter formatter{model};

    qor::core::disk_details details;
    // Marker values that a failed get_details must leave as they are, so a caller never sees a
    // half-filled record.
    details.layout = 1;
    details.disks.resize(3);
    details.disks[2].sectors = 99;
    EXPECT_FALSE(formatter.get_details(details));
    EXPECT_EQ(details.layout, 1);
    ASSERT_EQ(details.disks.size(), 3u);
    EXPECT_EQ(details.disks[2].sectors, 99u);

    // Three disks on a two-disk device: nothing goes out.
    sim->clearRecords();
    bool asked = false;
    EXPECT_FALSE(formatter.update_config(details));
    // The callback would set the flag if it were called at all; the disk count has to be rejected
    // before any progress is reported.
    EXPECT_FALSE(formatter.format(details, [&](uint64_t, uint64_t) { return asked = true; }));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(sim->frames().empty());
}

} // namespace
