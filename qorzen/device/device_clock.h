#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace qorzen {

// The device's eight-byte calendar record in UTC, whole seconds:
// 0, seconds, minutes, hours, weekday + 1 (Sunday 1), day, month (1-12),
// year within the century.
class DeviceClock {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
    using Record = std::array<uint8_t, 8>;

    // Empty when the time cannot be broken down.
    static std::optional<Record> Encode(const TimePoint& time);
    // The device reports years 2000 to 2099. Empty unless exactly 8 bytes.
    static std::optional<TimePoint> Decode(std::span<const uint8_t> record);
};

} // namespace qorzen
