#pragma once

// A simulated device behind a pseudo-terminal, as a CDC-ACM device is
// behind its terminal: the host opens `terminal()`, the device reads and
// writes the master side.

#include "sim/simulated_device.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace qorzen::sim {

class PtyDevice {
public:
    // Unless `attached`, the device is put behind the terminal by attach().
    explicit PtyDevice(std::shared_ptr<SimulatedDevice> device, bool attached = true);
    ~PtyDevice();

    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // The terminal's node, e.g. /dev/pts/3.
    const std::string& terminal() const { return node; }
    void attach();
    // The device goes: the master closes and the terminal hangs up.
    void unplug();
    // The device stops taking bytes; the terminal's buffer fills.
    void stopReading();
    // The device takes bytes again, those the terminal held first.
    void resumeReading();

private:
    void readLoop();

    std::shared_ptr<SimulatedDevice> sim;
    int master = -1;
    std::string node;
    bool linked = false;
    std::atomic<bool> stopping{false};
    std::thread reader;
};

} // namespace qorzen::sim
