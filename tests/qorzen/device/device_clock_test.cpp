/*
 * Checks that a time point becomes the eight-byte record of DeviceClock and comes back from it,
 * and that records of seven or nine bytes are refused. Each table row is encoded, compared with
 * the expected bytes and then decoded, so one row states both directions. The time read back is a
 * column of its own because fractions of a second and the century are lost on the way.
 */
#include "qorzen/device/device_clock.h"

#include <gtest/gtest.h>
#include <vector>

using qorzen::DeviceClock;
using namespace std::chrono;

namespace {

DeviceClock::TimePoint At(int y, unsigned mo, unsigned d, int h, int mi, int s,
                          nanoseconds extra = {}) {
    // Goes through days since the epoch, so no time zone enters and the same arguments give the
    // same instant on any machine.
    const sys_days date = year{y} / month{mo} / day{d};
    return DeviceClock::TimePoint(date.time_since_epoch() + hours{h} + minutes{mi} + seconds{s} +
                                  extra);
}

} // namespace

TEST(DeviceClock, RecordsAndRoundTrip) {
    struct Case {
        DeviceClock::TimePoint set;
        DeviceClock::Record bytes;
        DeviceClock::TimePoint readBack;
    } cases[] = {
        // A Sunday.
        {At(2025, 3, 9, 14, 5, 7),
         {0x00, 0x07, 0x05, 0x0E, 0x01, 0x09, 0x03, 0x19},
         At(2025, 3, 9, 14, 5, 7)},
        // Whole seconds only.
        {At(2025, 3, 9, 14, 5, 7, 999999999ns),
         {0x00, 0x07, 0x05, 0x0E, 0x01, 0x09, 0x03, 0x19},
         At(2025, 3, 9, 14, 5, 7)},
        // The end of a leap year (a Tuesday).
        {At(2024, 12, 31, 23, 59, 59),
         {0x00, 59, 59, 23, 0x03, 31, 12, 24},
         At(2024, 12, 31, 23, 59, 59)},
        {At(2000, 1, 1, 0, 0, 0), {0x00, 0, 0, 0, 0x07, 1, 1, 0}, At(2000, 1, 1, 0, 0, 0)},
        // The year byte only knows the century.
        {At(1999, 6, 1, 12, 0, 0), {0x00, 0, 0, 12, 0x03, 1, 6, 99}, At(2099, 6, 1, 12, 0, 0)},
        {At(2156, 6, 1, 12, 0, 0), {0x00, 0, 0, 12, 0x03, 1, 6, 0}, At(2000, 6, 1, 12, 0, 0)},
    };
    for (const auto& c : cases) {
        const auto rec = DeviceClock::Encode(c.set);
        ASSERT_TRUE(rec);
        EXPECT_EQ(*rec, c.bytes);
        const auto back = DeviceClock::Decode(*rec);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.readBack);
    }
}

TEST(DeviceClock, OnlyEightByteRecordsAreRead) {
    // One byte short and one byte long, so that both sides of the length check are tried.
    const std::vector<uint8_t> seven(7, 1), nine(9, 1);
    EXPECT_FALSE(DeviceClock::Decode(seven));
    EXPECT_FALSE(DeviceClock::Decode(nine));
}
