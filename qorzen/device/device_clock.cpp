/*
 * Converts between UTC time points and the device's calendar record by way of std::tm, whose
 * offsets for month and year are applied here.
 */
#include "qorzen/device/device_clock.h"

#include <ctime>

namespace qorzen {

std::optional<DeviceClock::Record> DeviceClock::Encode(const TimePoint& time) {
    // Integer division truncates toward zero, as the device expects.
    const auto seconds = static_cast<time_t>(time.time_since_epoch().count() / 1000000000);
    std::tm tm{};
    if (!gmtime_r(&seconds, &tm))
        return std::nullopt;
    Record r{};
    r[0] = 0;
    r[1] = static_cast<uint8_t>(tm.tm_sec);
    r[2] = static_cast<uint8_t>(tm.tm_min);
    r[3] = static_cast<uint8_t>(tm.tm_hour);
    r[4] = static_cast<uint8_t>(tm.tm_wday + 1);
    r[5] = static_cast<uint8_t>(tm.tm_mday);
    r[6] = static_cast<uint8_t>(tm.tm_mon + 1);
    // tm_year counts from 1900, so 2024 is 124 and goes out as 24; Decode adds the 100 back.
    r[7] = static_cast<uint8_t>(static_cast<uint8_t>(tm.tm_year) % 100);
    return r;
}

std::optional<DeviceClock::TimePoint> DeviceClock::Decode(std::span<const uint8_t> record) {
    if (record.size() != 8)
        return std::nullopt;
    std::tm tm{};
    tm.tm_sec = record[1];
    tm.tm_min = record[2];
    tm.tm_hour = record[3];
    tm.tm_wday = record[4];
    tm.tm_mday = record[5];
    tm.tm_mon = record[6] - 1;
    tm.tm_year = record[7] + 100;
    // timegm takes the fields as UTC and ignores tm_wday, so the weekday byte has no effect on the
    // result.
    const time_t seconds = timegm(&tm);
    return TimePoint(std::chrono::seconds(seconds));
}

} // namespace qorzen
