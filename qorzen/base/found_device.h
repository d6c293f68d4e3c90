#pragma once

#include "qorzen/base/zendevice.h"
#include "qorzen/event/api_event.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace qorzen {

class Driver;

// What a transport's Find reports for one device it sees.
struct FoundDevice {
    using DriverFactory =
        std::function<std::unique_ptr<Driver>(const ReportFunction&, zendevice_t&)>;

    int32_t handle = 0;
    char serial[7] = {}; // six serial characters and a NUL
    uint16_t productId = 0;
    // Captures what the transport needs to reach the device again.
    DriverFactory makeDriver;
};

} // namespace qorzen
