#pragma once

// A communication object wired to a simulated device over the loopback
// driver, with every event its parts report recorded.

#include "qorzen/communication/communication.h"
#include "qorzen/event/api_event.h"
#include "sim/loopback_driver.h"
#include "sim/simulated_device.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qorzen::sim {

// A report function that keeps what it is given; thread-safe.
class EventRecorder {
public:
    using Entry = std::pair<APIEvent::Type, APIEvent::Severity>;

    ReportFunction reporter();
    std::vector<Entry> events() const;
    size_t count(APIEvent::Type type, APIEvent::Severity severity) const;
    void clear();

private:
    mutable std::mutex lock;
    std::vector<Entry> entries;
};

struct DeviceLink {
    // Opens the link unless told not to.
    explicit DeviceLink(bool open = true);
    ~DeviceLink();

    LoopbackDriver& driver() { return static_cast<LoopbackDriver&>(*com->driver); }

    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
    std::shared_ptr<Communication> com;
};

} // namespace qorzen::sim
