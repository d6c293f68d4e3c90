/*
 * Reads and sets the device's clock through the library, converting between its time type and the
 * system clock's.
 */
#include "core/device/zentra/zentra_rtc.h"

namespace qor::core {

zentra_rtc::zentra_rtc(std::shared_ptr<qorzen::Device> const& device) : device(device) {}

std::chrono::system_clock::time_point zentra_rtc::get(bool& failed) {
    auto const time = device->getRTC();
    failed = !time;
    if (!time) {
        return std::chrono::system_clock::time_point{};
    }
    // The cast is explicit because the system clock's tick may be coarser than the library's,
    // which cuts off the remainder.
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(*time);
}

bool zentra_rtc::set(std::chrono::system_clock::time_point const& time) {
    return device->setRTC(std::chrono::time_point_cast<std::chrono::nanoseconds>(time));
}

} // namespace qor::core
