/*
 * Checks reading and setting a device clock through zentra_rtc against a simulated device. Both
 * directions use the same eight-byte record, so SundayRecord is the canned answer in one test and
 * the expected request in the other. Each test opens the model before it uses the clock.
 */
#include "core/device/zentra/zentra_rtc.h"
#include "sim/test_device.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace pd_testing;
using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;

// 2025-03-09 14:05:07 UTC, a Sunday.
constexpr auto Sunday = std::chrono::sys_days{std::chrono::year{2025} / 3 / 9} + 14h + 5min + 7s;
// After a leading zero come seconds, minutes, hours, weekday, day, month and year: 0x0E is 14
// hours, Sunday counts as 1, and 0x19 is 25 for 2025.
const std::vector<uint8_t> SundayRecord{0x00, 0x07, 0x05, 0x0E, 0x01, 0x09, 0x03, 0x19};

class ClockTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<TestDevice> model = std::make_shared<TestDevice>(DeviceType::VELPell3, sim);
    qor::core::zentra_rtc clock{model};
};

TEST_F(ClockTest, ReadsTheDeviceTimeAndFlagsASilentDevice) {
    ASSERT_TRUE(model->open());
    sim->inject(Command::GetRTC, Fault::NoAnswer());
    sim->answer(Command::GetRTC, {DevicePacket{Network::NetID::TEALGetRTC, SundayRecord}});

    bool failed = false;
    // A failed read returns the epoch, so only the flag tells it from a real time.
    EXPECT_EQ(clock.get(failed), std::chrono::system_clock::time_point{});
    EXPECT_TRUE(failed);
    // A later answer clears the flag.
    EXPECT_EQ(clock.get(failed), std::chrono::system_clock::time_point{Sunday});
    EXPECT_FALSE(failed);
}

TEST_F(ClockTest, SetsTheDeviceTimeInWholeSeconds) {
    sim->answer(Command::SetRTC, {reply::Main51(Command::SetRTC, {1})});
    ASSERT_TRUE(model->open());
    sim->clearRecords();

    // The extra 999 ms must be cut off; rounding up would put 8 in the seconds byte.
    EXPECT_TRUE(clock.set(std::chrono::system_clock::time_point{Sunday} + 999ms));
    std::vector<uint8_t> sent;
    for (const auto& frame : sim->frames())
        if (frame.command() == Command::SetRTC)
            sent = frame.arguments();
    EXPECT_EQ(sent, SundayRecord);

    // The single reply byte decides the result: 1 means the time was taken, 0 that it was refused.
    sim->answer(Command::SetRTC, {reply::Main51(Command::SetRTC, {0})});
    EXPECT_FALSE(clock.set(std::chrono::system_clock::time_point{Sunday}));
}

} // namespace
