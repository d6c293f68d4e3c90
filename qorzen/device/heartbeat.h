#pragma once

#include "qorzen/device/liveness_timing.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qorzen {

class Device;

// Watches an open device: reset-status reports are its only signs of life,
// and a window without one (two seconds as shipped) declares the device
// disconnected. While the device is offline it asks for the reports every
// cycle.
class Heartbeat {
public:
    explicit Heartbeat(Device& device);
    ~Heartbeat();

    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    bool runsOnThisThread() const { return thread.get_id() == std::this_thread::get_id(); }

private:
    void run();

    Device& device;
    uint32_t keepAliveMode;
    std::chrono::milliseconds window;
    std::chrono::milliseconds offlineCheck;
    bool stop = false;
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
};

} // namespace qorzen
