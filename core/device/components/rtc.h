#pragma once

#include "core/device/components/device_component.h"

#include <chrono>

namespace qor::core {

// The device clock.
class rtc : public device_component {
public:
    type get_type() const override { return type::rtc; }

    // `failed` is set when the device gave no time.
    virtual std::chrono::system_clock::time_point get(bool& failed) = 0;
    virtual bool set(std::chrono::system_clock::time_point const& time) = 0;
};

} // namespace qor::core
